/*
 * Checks which command lines lead to a multiplayer run, a local inspection run or a refusal, and
 * what a restart keeps of its arguments. Most tests turn a list of words into LaunchOptions with
 * ParseArgs, pass the result to the function under test, and compare the returned settings or the
 * text of the thrown error. Parsing itself lets conflicting options through; the refusal comes
 * from the later preparing or checking step, so the tests assert the parsed mode before they look
 * at the error.
 */
#include "app/run_modes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/create_backend.h"

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;

const std::string kMultiplayerConflict =
    "Multiplayer uses real-time session scripts; local scene/time options do not apply";
const std::string kModsConflict =
    "Native mods run in the multiplayer client, including its startup UI; --local/--static are "
    "separate inspection modes";

// Reports that no character was read and leaves the reference untouched, so parsing gets no input
// from it.
bool NoStdin(char&) { return false; }

LaunchOptions ParseArgs(const std::vector<std::string>& args) {
  LaunchOptions options;
  ParseOptions(options, args, NoStdin);
  return options;
}

fs::path FakeExecutableDirectory() { return fs::path("install") / "bin"; }

// Turns a refusal into a comparable string. Only runtime_error and types derived from it are
// caught; another exception type escapes to the test. The fallback text also serves as the
// expected value for accepted options, so both places must change together.
template <typename F>
std::string ErrorText(F&& action) {
  try {
    action();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no exception";
}

TEST(MultiplayerStart, RefusesLocalSceneAndTimeOptions) {
  const std::vector<std::vector<std::string>> conflicts = {
      {"--static", "--multiplayer"},
      {"--static", "--connect", "example.test"},
      {"--step-ms", "16"},
      {"--input-script", "input.txt"},
  };
  for (const auto& args : conflicts) {
    SCOPED_TRACE(args.front());
    const LaunchOptions options = ParseArgs(args);
    // Step and script options carry no mode flag, yet they must parse as multiplayer, and
    // --connect must win over --static. Otherwise the refusal below would be tested on the wrong
    // mode.
    ASSERT_TRUE(options.multiplayer);
    EXPECT_EQ(ErrorText([&] { PrepareMultiplayerOptions(options, FakeExecutableDirectory); }), kMultiplayerConflict);
  }
}

TEST(MultiplayerStart, DataFolderIsBesideTheExecutableUnlessGiven) {
  int lookups = 0;
  // Counts calls, so the test sees when the executable's folder is looked up as well as what comes
  // of it.
  const auto counting = [&lookups] {
    ++lookups;
    return FakeExecutableDirectory();
  };
  EXPECT_EQ(PrepareMultiplayerOptions(ParseArgs({}), counting).data_folder, fs::path("install") / "bin" / "data");
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(PrepareMultiplayerOptions(ParseArgs({"--data", "rel/data"}), counting).data_folder, fs::path("rel/data"));
  EXPECT_EQ(lookups, 1);  // a given folder needs no executable lookup
}

TEST(MultiplayerStart, CopiesPresentationAndOutputSettings) {
  const GameOptions game = PrepareMultiplayerOptions(
      ParseArgs({"--width", "1280", "--height", "800", "--warp", "--frames", "30", "--camera-mode", "1", "--screenshot",
                 "shot.png", "--report", "report.json", "--trace", "t.jsonl", "--name", "Ann", "--renderer", "d3d9"}),
      FakeExecutableDirectory);
  EXPECT_EQ(game.width, 1280u);
  EXPECT_EQ(game.height, 800u);
  EXPECT_TRUE(game.warp);
  // The one setting here that the command line does not give; it must keep its default while its
  // neighbours are filled in.
  EXPECT_FALSE(game.hidden);
  EXPECT_EQ(game.frame_limit, 30u);
  EXPECT_EQ(game.camera_mode, 1u);
  EXPECT_EQ(game.screenshot_file, fs::path("shot.png"));
  EXPECT_EQ(game.report_file, fs::path("report.json"));
  EXPECT_EQ(game.trace_file, fs::path("t.jsonl"));
  EXPECT_EQ(game.connection_settings.handle, "Ann");
  EXPECT_EQ(game.renderer_name, "d3d9");
}

TEST(MultiplayerStart, HiddenRunWithoutLimitsRendersOneFrame) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Zero means no frame limit: a hidden run with a duration gets 0, while --hidden alone gets 1
    // so that it ends by itself. An explicit --frames 7 stays 7.
    std::uint32_t frame_limit;
  };
  const std::vector<Case> cases = {
      {"hidden alone", {"--hidden"}, 1},
      {"hidden with a duration", {"--hidden", "--duration-ms", "5000"}, 0},
      {"hidden with frames", {"--hidden", "--frames", "7"}, 7},
      {"visible without limits", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrepareMultiplayerOptions(ParseArgs(c.args), FakeExecutableDirectory).frame_limit, c.frame_limit);
  }
}

TEST(LocalMode, RefusesMultiplayerOnlyOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"profile", {"--static", "--profile", "p.jsonl"}, "--profile requires the multiplayer frame loop"},
      {"mods folder", {"--local", "--mods-dir", "mods"}, kModsConflict},
      {"mods configuration", {"--local", "--mods-config", "m.ini"}, kModsConflict},
      {"mods log", {"--static", "--mods-log", "m.log"}, kModsConflict},
      {"session mod", {"--local", "--session-mod", "relay"}, kModsConflict},
      {"no mods alone is fine", {"--local", "--no-mods"}, "no exception"},
      {"plain static scene", {"--static"}, "no exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchOptions options = ParseArgs(c.args);
    // Confirms that --static or --local chose the local mode, since the check below concerns that
    // mode alone.
    ASSERT_FALSE(options.multiplayer);
    EXPECT_EQ(ErrorText([&] { CheckLocalModeOptions(options); }), c.error);
  }
}

TEST(Restart, DropsOnlyALeadingUserDirPair) {
  using W = std::vector<std::wstring>;
  // The flag and its value go only when they come first and together. A pair further back, a lone
  // flag and a spelling in capitals all pass through unchanged.
  EXPECT_EQ(RestartArguments({L"--user-dir", L"C:\\p", L"--connect", L"h"}), (W{L"--connect", L"h"}));
  EXPECT_EQ(RestartArguments({L"--connect", L"h", L"--user-dir", L"C:\\p"}),
            (W{L"--connect", L"h", L"--user-dir", L"C:\\p"}));
  EXPECT_EQ(RestartArguments({L"--user-dir"}), (W{L"--user-dir"}));
  EXPECT_EQ(RestartArguments({L"--USER-DIR", L"x"}), (W{L"--USER-DIR", L"x"}));
  EXPECT_EQ(RestartArguments({}), W{});
}

TEST(CreateBackend, ChecksTheNameAndWarpBeforeAnyDevice) {
  EXPECT_EQ(ErrorText([] { CreateBackend("d3d9", 640, 480, true); }), "--warp is available only for DirectX 11 and 12");
  // Names are matched with their case, so capitals are refused even though d3d11 is valid.
  EXPECT_EQ(ErrorText([] { CreateBackend("D3D11", 640, 480, false); }), "Renderer must be d3d9, d3d11 or d3d12");
  EXPECT_EQ(ErrorText([] { CreateBackend("", 640, 480, true); }), "Renderer must be d3d9, d3d11 or d3d12");
}

}  // namespace
}  // namespace quorvel::client
