// hlslc, the build-time compiler of the renderer's programs: byte code for a
// good program, and for a bad one a failure that names the file and line the
// fault is in, also behind the main source and its skipped #if blocks.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::string kSource = QUORVEL_SOURCE_DIR;

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult Execute(const std::string& command) {
  CommandResult run;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  run.status = pclose(pipe);
  return run;
}

class HlslCompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CommandResult built = Execute("bash " + kSource + "/tools/hlsl_compiler/build_hlslc.sh 2>/dev/null");
    ASSERT_EQ(built.status, 0) << "run scripts/setup: " << built.output;
    hlslc_ = built.output.substr(0, built.output.find('\n'));
    folder_ = std::filesystem::path(::testing::TempDir()) / ("quorvel_hlslc_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (folder_ / name).string();
    std::ofstream(path) << text;
    return path;
  }

  std::string hlslc_;
  std::filesystem::path folder_;
};

TEST_F(HlslCompilerTest, GoodProgramGivesAContainer) {
  const std::string output = (folder_ / "tint.dxbc").string();
  const CommandResult run =
      Execute(hlslc_ + " --profile ps_5_0 --entry PSAdd -o " + output + " " + kSource + "/renderer/shaders/tint.hlsl");
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream file(output, std::ios::binary);
  std::string magic(4, '\0');
  file.read(magic.data(), 4);
  EXPECT_EQ(magic, "DXBC");
}

TEST_F(HlslCompilerTest, FaultNamesItsFileAndLine) {
  const std::string broken = Write("broken.hlsl",
                                   "float4 PS(float4 p : SV_POSITION) : SV_TARGET {\n"
                                   "  return undefined_name * p;\n}\n");
  const std::string output = (folder_ / "broken.dxbc").string();
  struct Case {
    const char* name;
    std::string files;
    std::string macros;
  };
  const std::string main = kSource + "/renderer/shaders/main.hlsl";
  const Case cases[] = {
      {"alone", broken, ""},
      // Joined after the main source: without WIDESCREEN and ENVIRONMENT
      // their blocks are left out, which the compiler does not count.
      {"behind skipped blocks", main + " " + broken, ""},
      {"behind kept blocks", main + " " + broken, "-D WIDESCREEN=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run =
        Execute(hlslc_ + " --profile ps_5_0 --entry PS " + c.macros + " -o " + output + " " + c.files);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(broken + ":2:"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

}  // namespace
