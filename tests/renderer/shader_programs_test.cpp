// Every entry point of the HLSL programs goes through an independent HLSL
// front end (glslangValidator), so a program that the platform's run-time
// compiler would refuse is caught on any machine.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One compiler run. The macros are ready-made -D options, split by spaces, and may be empty.
struct Case {
  const char* file;
  const char* entry;
  const char* stage;  // vert, geom, frag
  const char* macros;
};

// Returns the status from std::system: 0 means the program compiled. The tool's output is thrown
// away, so callers name the program in a trace.
int Validate(const Case& c, const std::string& folder = QUORVEL_SHADER_DIR) {
  // -D reads the source as HLSL, and -V makes SPIR-V under Vulkan rules. The parts enter the shell
  // command unquoted, so a folder or file name must hold no spaces.
  const std::string command = std::string("glslangValidator -D -V -S ") + c.stage + " -e " + c.entry + " " + c.macros +
                              " " + folder + "/" + c.file + " -o /dev/null > /dev/null 2>&1";
  return std::system(command.c_str());
}

// Per process: other checkouts may run the same test at the same time.
std::string ScratchFolder() {
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("quorvel_shaders_" + std::to_string(getpid()));
  // Succeeds when the folder is already there, so several tests in one process can share it.
  std::filesystem::create_directories(folder);
  return folder.string();
}

// A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ShaderProgramsTest, EveryEntryPointCompiles) {
  // Without the tool each program would look broken, so the test stops here with one clear
  // message.
  ASSERT_EQ(std::system("command -v glslangValidator > /dev/null 2>&1"), 0)
      << "glslangValidator is missing: scripts/setup installs glslang-tools";
  // The compiler sees only what the preprocessor leaves in, so PSMain is compiled once for each of
  // these three macro sets.
  const char* kWide = "-DWIDESCREEN=1";
  const char* kLit = "-DWIDESCREEN=1 -DENVIRONMENT=1";
  const char* kAll = "-DWIDESCREEN=1 -DENVIRONMENT=1 -DDYNAMIC_LIGHT=1";
  const Case cases[] = {
      {"main.hlsl", "VSMain", "vert", kWide},  {"main.hlsl", "PSMain", "frag", kWide},
      {"main.hlsl", "PSMain", "frag", kLit},   {"main.hlsl", "PSMain", "frag", kAll},
      {"main.hlsl", "VSMain", "vert", kAll},   {"main.hlsl", "GSPoint", "geom", kWide},
      {"main.hlsl", "GSLine", "geom", kWide},  {"main.hlsl", "VSWorld", "vert", kWide},
      {"main.hlsl", "GSWorld", "geom", kWide}, {"tint.hlsl", "VS", "vert", ""},
      {"tint.hlsl", "PS", "frag", ""},         {"tint.hlsl", "PSAdd", "frag", ""},
      {"aspect.hlsl", "VS", "vert", ""},       {"aspect.hlsl", "PS", "frag", ""},
      {"shadow.hlsl", "ShadowVS", "vert", ""}, {"sky.hlsl", "SkyVS", "vert", ""},
      {"sky.hlsl", "SkyPS", "frag", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.entry + " " + c.macros);
    EXPECT_EQ(Validate(c), 0);
  }
}

TEST(ShaderProgramsTest, PalettePrograms) {
  // The palette source follows the main source, as the backend compiles it.
  const std::string folder = ScratchFolder();
  const std::string shaders = QUORVEL_SHADER_DIR;
  // The stream is a temporary: it closes at the end of this statement, so the whole text is on
  // disk before Validate reads it.
  std::ofstream(folder + "/palette_terrain.hlsl")
      << FileText(shaders + "/main.hlsl") << FileText(shaders + "/palette.hlsl");
  for (const char* entry : {"PSPalette0", "PSPalette1", "PSPalette2", "PSPalette3"}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(Validate({"palette_terrain.hlsl", entry, "frag", "-DWIDESCREEN=1"}, folder), 0);
  }
}

// Guards the other tests: if Validate returned 0 whatever the source held, they would pass without
// checking anything.
TEST(ShaderProgramsTest, ABrokenProgramIsNoticed) {
  const std::string folder = ScratchFolder();
  std::ofstream(folder + "/broken.hlsl") << "float4 PS(float4 p : SV_POSITION) : SV_TARGET {\n"
                                            "  return undefined_name * p;\n}\n";
  EXPECT_NE(Validate({"broken.hlsl", "PS", "frag", ""}, folder), 0);
}

}  // namespace
