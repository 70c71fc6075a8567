// The build-time byte-code compiler, run as the build runs it: a separate
// process given the sources, the target, macros and entry points.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/unique_temp_path.h"

namespace {

// The default exit code is neither 0 nor 1, the two values the tests accept, so a run whose file
// or process could not be created fails its checks.
struct ToolRun {
  DWORD exit_code = 0xFFFFFFFF;
  std::string errors;  // what the tool wrote to its error stream
};

// Binary mode keeps line ends as the tool wrote them, which the "{\n" comparison below depends on.
// A file that cannot be opened reads as an empty string.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class ShaderBytecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = quorvel::test_support::UniqueTempPath("quorvel_shader_bytecode");
    std::filesystem::create_directories(folder_);
    output_ = folder_ / "programs.inc";
  }
  void TearDown() override {
    std::error_code ignored;  // a finished child's handles may close late
    std::filesystem::remove_all(folder_, ignored);
  }

  // Puts the output path first on the command line, then `arguments` unquoted, so its spaces
  // separate the tool's arguments. Blocks until the child ends or the wait runs out.
  ToolRun Tool(const std::string& arguments) {
    // A file per run: the last run's child may still hold its file.
    const std::filesystem::path errors_path =
        folder_ / ("errors_" + std::to_string(++runs_) + ".txt");
    // The child can write to the file only if the handle is inheritable, set here, and
    // CreateProcessA is told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errors = CreateFileW(errors_path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ToolRun run;
    if (errors == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Both streams share one file, so `errors` also holds whatever the tool prints to standard
    // output.
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    std::string command = std::string("\"") + QUORVEL_SHADER_BYTECODE_TOOL + "\" \"" +
                          output_.string() + "\" " + arguments;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
      // After two minutes the wait gives up; the exit code then reads STILL_ACTIVE (259), which no
      // test accepts.
      WaitForSingleObject(process.hProcess, 120000);
      GetExitCodeProcess(process.hProcess, &run.exit_code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    CloseHandle(errors);
    run.errors = FileText(errors_path);
    return run;
  }

  std::filesystem::path folder_;
  std::filesystem::path output_;
  // GoogleTest builds a new fixture for each test, so the counter is static to keep counting
  // across them.
  static inline int runs_ = 0;
};

const std::string kStandIns = QUORVEL_STAND_IN_PROGRAMS;
const std::string kShaders = QUORVEL_SHADER_DIR;

// Arguments run in the order target, macros ("-" for none), comma-separated entry points, sources.
// Each entry point gives one array: PSPalette0 becomes kPSPalette0Bytes.
TEST_F(ShaderBytecodeTest, ProgramsBecomeArraysOfByteCode) {
  struct Case {
    const char* name;
    std::string arguments;
    std::vector<std::string> arrays;
  };
  const Case cases[] = {
      {"pixel programs",
       "ps_5_0 WIDESCREEN=1 PSPalette0,PSPalette1,PSPalette2,PSPalette3 " + kStandIns +
           "/stand_in_palette.hlsl",
       {"kPSPalette0Bytes", "kPSPalette1Bytes", "kPSPalette2Bytes", "kPSPalette3Bytes"}},
      {"vertex program", "vs_5_0 - VSMain " + kStandIns + "/stand_in_main.hlsl",
       {"kVSMainBytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Tool(c.arguments);
    ASSERT_EQ(run.exit_code, 0u) << run.errors;
    const std::string text = FileText(output_);
    for (const std::string& array : c.arrays) {
      // Every program starts with the container's magic "DXBC".
      const std::string start = "constexpr std::uint8_t " + array;
      const std::size_t at = text.find(start);
      // This has to stop the test: with `at` at npos, the substr below would throw.
      ASSERT_NE(at, std::string::npos) << text.substr(0, 200);
      // The 21 characters are the brace, the newline, four spaces and "68, 88, 66, 67,", the
      // decimal codes of D, X, B and C.
      EXPECT_EQ(text.substr(text.find("{", at), 21), "{\n    68, 88, 66, 67,");
    }
  }
}

TEST_F(ShaderBytecodeTest, AnyFailureLeavesNoOutput) {
  std::ofstream(folder_ / "broken.hlsl") << "float4 PS(float4 p : SV_POSITION) : SV_TARGET {\n"
                                             "  return undefined_name * p;\n}\n";
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
  };
  // In the second case PSPalette0 is a valid entry point, so one good program must not leave a
  // partial output behind.
  const Case cases[] = {
      {"refused program", "ps_5_0 - PS " + (folder_ / "broken.hlsl").string(),
       "PS: compilation failed"},
      {"missing entry point",
       "ps_5_0 - PSPalette0,NoSuchEntry " + kStandIns + "/stand_in_palette.hlsl",
       "NoSuchEntry: compilation failed"},
      {"missing source", "ps_5_0 - PS " + (folder_ / "absent.hlsl").string(), "cannot read"},
      {"too few arguments", "ps_5_0 -", "usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted before each run, so the final check shows that the tool removes an old output, not
    // just that it wrote none. The temporary stream closes the file before the tool starts.
    std::ofstream(output_) << "earlier output";
    const ToolRun run = Tool(c.arguments);
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(output_));
  }
}

// The real palette terrain programs on this platform's compiler: all four
// arrays, or a failure that names the first refused program.
TEST_F(ShaderBytecodeTest, RealPaletteProgramsOrTheRefusal) {
  const ToolRun run = Tool("ps_5_0 WIDESCREEN=1 PSPalette0,PSPalette1,PSPalette2,PSPalette3 " +
                       kShaders + "/main.hlsl " + kShaders + "/palette.hlsl");
  if (run.exit_code == 0) {
    const std::string text = FileText(output_);
    for (const char* array : {"kPSPalette0Bytes", "kPSPalette1Bytes", "kPSPalette2Bytes",
                              "kPSPalette3Bytes"}) {
      EXPECT_NE(text.find(array), std::string::npos);
    }
  } else {
    // A refusal passes only if it names PSPalette0, the first entry point asked for; one that
    // names only a later program fails the test.
    EXPECT_EQ(run.exit_code, 1u);
    EXPECT_NE(run.errors.find("PSPalette0: compilation failed"), std::string::npos)
        << run.errors;
    EXPECT_FALSE(std::filesystem::exists(output_));
  }
}

}  // namespace
