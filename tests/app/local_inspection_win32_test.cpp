// Runs the real QuorvelClient.exe in its local inspection modes over the
// generated sample data.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/wide_text.h"
#include "data/asset_file.h"
#include "data/map_loader.h"
#include "tests/app/client_child_process_win32.h"
#include "tests/support/json_checker.h"
#include "tests/support/network_share_win32.h"
#include "tests/support/png_decode_win32.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "world/world_mesh.h"

#ifndef QUORVEL_TEST_APP_DATA
#error "QUORVEL_TEST_APP_DATA names tests/app/data"
#endif

namespace quorvel::client {
namespace {

namespace fs = std::filesystem;
using osk::testing::JsonValue;

const fs::path kInspectionAppData = QUORVEL_TEST_APP_DATA;

// Binary mode keeps CR LF as written, which one test checks. A file that cannot be opened reads as
// an empty string, so a missing output shows up in the caller's checks.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Wide(std::uint32_t value) { return std::to_wstring(value); }

// Holds one sample data folder for the whole suite and one output folder per test. Tests must
// leave the data as it is, since later ones read the same files; outputs may be written freely.
class LocalInspectionProcess : public ::testing::Test {
 protected:
  // The data is generated once, because the client runs only read it.
  static void SetUpTestSuite() {
    data_ = new fs::path(test_support::UniqueTempPath("local_inspection_data"));
    tools::WriteSampleDataFolder(*data_);
  }
  static void TearDownTestSuite() {
    // The overload with an error code does not throw, so a file still in use cannot turn the
    // clean-up into a failure.
    std::error_code ignored;
    fs::remove_all(*data_, ignored);
    delete data_;
  }
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs. COM counts S_FALSE,
    // already initialised, as success too, and it needs its CoUninitialize just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    out_ = test_support::UniqueTempPath("local_inspection_out");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(out_, ignored);
    CoUninitialize();
  }

  // A hidden scripted drive at a fixed step, so its frames are reproducible.
  ProcessResult RunDrive(const std::wstring& tag, std::uint32_t frames, std::uint32_t width, std::uint32_t height) {
    // The outputs are named after the tag, so two drives in one test need different tags to keep
    // both results. The report goes into a subfolder of its own. At 40 ms a step, 60 frames are
    // 2400 ms of simulated time.
    return RunClient({L"--local",
                      L"--hidden",
                      L"--warp",
                      L"--data",
                      data_->wstring(),
                      L"--frames",
                      Wide(frames),
                      L"--step-ms",
                      L"40",
                      L"--width",
                      Wide(width),
                      L"--height",
                      Wide(height),
                      L"--input-script",
                      (kInspectionAppData / "hill_drive_script.txt").wstring(),
                      L"--screenshot",
                      (out_ / (tag + L".png")).wstring(),
                      L"--report",
                      (out_ / L"reports" / (tag + L".json")).wstring(),
                      L"--trace",
                      (out_ / (tag + L".jsonl")).wstring()});
  }

  static fs::path* data_;
  fs::path out_;
};

// The static member needs this one definition outside the class; SetUpTestSuite gives it its value
// before the first test runs.
fs::path* LocalInspectionProcess::data_ = nullptr;

TEST_F(LocalInspectionProcess, ScriptedDriveWritesScreenshotReportAndTrace) {
  // The numbers here return in the checks below: 60 frames, and a picture of 480 by 360 pixels.
  const ProcessResult r = RunDrive(L"drive", 60, 480, 360);
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  // The renderer's log lines may come through; no error may.
  EXPECT_EQ(r.err.find("QuorvelClient:"), std::string::npos) << r.err;

  // The world mesh as the run builds it, from the same data.
  data::WorldAssets map;
  // The expected triangle counts are computed from the same data instead of being written down, so
  // a change to the sample map needs no change here.
  data::LoadWorldAssets(map, *data_, "melee", "tank_1", 1);
  const world::WorldMesh mesh = world::BuildWorldMesh(map, {});

  const std::string out_text = r.out;
  const std::string loaded = "Loaded melee and tank_1: " + std::to_string(mesh.terrain_triangles) +
                             " terrain triangles, " + std::to_string(mesh.vehicle_triangles) + " vehicle triangles, ";
  // A search that may match only at position 0 tests for a prefix, so the output has to start with
  // the loading line.
  EXPECT_EQ(out_text.rfind(loaded, 0), 0u) << out_text;
  EXPECT_NE(out_text.find("\nRendered 60 frame(s) in "), std::string::npos) << out_text;
  EXPECT_NE(out_text.find(" s. Clean shutdown.\n"), std::string::npos) << out_text;

  UINT width = 0;
  UINT height = 0;
  const std::vector<std::uint32_t> pixels = test_support::DecodePng(out_ / "drive.png", width, height);
  EXPECT_EQ(width, 480u);
  EXPECT_EQ(height, 360u);
  // Fatal, since a picture of the wrong size would make the colour count below meaningless.
  ASSERT_EQ(pixels.size(), 480u * 360u);
  // A set keeps one copy of each pixel value, so its size is the number of distinct colours.
  const std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
  EXPECT_GT(colours.size(), 16u) << "the screenshot is (nearly) one flat colour";

  const std::string report_bytes = ReadWholeFile(out_ / "reports" / "drive.json");
  // Text mode: every line ends with CR LF.
  EXPECT_EQ(report_bytes.substr(0, 3), "{\r\n");
  std::string report_text;
  // The line ends have been checked above, so the carriage returns are dropped before the text is
  // parsed.
  std::remove_copy(report_bytes.begin(), report_bytes.end(), std::back_inserter(report_text), '\r');
  std::string error;
  const std::optional<JsonValue> report = osk::testing::ParseJson(report_text, &error);
  ASSERT_TRUE(report.has_value()) << error;
  const auto number = [&](const char* key) {
    const JsonValue* value = report->Find(key);
    // A missing key gives -1, which no check below accepts, so it fails as a wrong number instead
    // of through a null pointer.
    return value != nullptr ? value->number : -1.0;
  };
  EXPECT_EQ(number("terrain_triangles"), static_cast<double>(mesh.terrain_triangles));
  EXPECT_EQ(number("border_triangles"), static_cast<double>(mesh.border_triangles));
  EXPECT_EQ(number("vehicle_triangles"), static_cast<double>(mesh.vehicle_triangles));
  EXPECT_GT(number("submitted_triangles"), 0.0);
  EXPECT_EQ(number("frames"), 60.0);
  EXPECT_EQ(number("physics_ticks"), 60.0);
  // 60 steps of 40 ms.
  EXPECT_EQ(number("simulation_ms"), 2400.0);
  ASSERT_NE(report->Find("movement"), nullptr);
  EXPECT_TRUE(report->Find("movement")->boolean);

  // One metadata line and one line per step.
  std::istringstream trace(ReadWholeFile(out_ / "drive.jsonl"));
  std::size_t lines = 0;
  for (std::string line; std::getline(trace, line); ++lines) {
    // getline splits at the line feed only and leaves the carriage return at the end of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ASSERT_TRUE(osk::testing::ParseJson(line, &error).has_value()) << error;
  }
  // One metadata line and 60 steps.
  EXPECT_EQ(lines, 61u);
}

// A new user's first try: the Tank dropped upside down from 50 units over the
// middle of the sample map, the controls still. Every step of its trace keeps
// its centre above the land, and it ends down on it.
TEST_F(LocalInspectionProcess, UpsideDownDropStaysAboveTheLand) {
  const fs::path script = out_ / "still.txt";
  // The script is written before the client runs, so the test makes the folder itself; the call
  // does nothing if it is already there.
  fs::create_directories(out_);
  // The script has a single line of zeros for a run of 100 frames. The temporary stream closes
  // here, so the client finds the file complete.
  std::ofstream(script) << "0 0 0 0 0 0 0 0\n";
  const ProcessResult r = RunClient({L"--local",
                                     L"--hidden",
                                     L"--warp",
                                     L"--data",
                                     data_->wstring(),
                                     L"--vehicle",
                                     L"1024",
                                     L"1024",
                                     L"150",
                                     L"--euler",
                                     L"3.1415927",
                                     L"0",
                                     L"0",
                                     L"--frames",
                                     L"100",
                                     L"--step-ms",
                                     L"40",
                                     L"--input-script",
                                     script.wstring(),
                                     L"--trace",
                                     (out_ / L"drop.jsonl").wstring()});
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  data::WorldAssets map;
  data::LoadWorldAssets(map, *data_, "melee", "tank_1", 1);
  std::istringstream trace(ReadWholeFile(out_ / "drop.jsonl"));
  std::size_t steps = 0;
  // Stays negative if the trace holds no step. That would pass the last check below, so the count
  // of 100 steps is what catches an empty trace.
  float last_height = -1.0f;
  for (std::string line; std::getline(trace, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::optional<JsonValue> step = osk::testing::ParseJson(line);
    ASSERT_TRUE(step.has_value());
    if (step->Find("post") == nullptr) continue;  // the metadata line
    ++steps;
    const JsonValue& position = *step->Find("post")->Find("position");
    const auto x = static_cast<float>(position.items[0].number);
    const auto y = static_cast<float>(position.items[1].number);
    // The land's height is taken under the Tank's present position, because it may slide away from
    // where it was dropped.
    last_height = static_cast<float>(position.items[2].number) - map.land.HeightAt(x, y);
    // Fatal, so the first step at or below the land ends the test and is the one named.
    ASSERT_GT(last_height, 0.0f) << "step " << steps;
  }
  EXPECT_EQ(steps, 100u);
  // The drop began 50 units up, so a centre less than 2.7 above the land at the last step means
  // that the Tank has come down.
  EXPECT_LT(last_height, 2.7f);
}

// Only the module list depends on the process; everything else must repeat.
TEST_F(LocalInspectionProcess, TwoHiddenDrivesGiveTheSameReport) {
  std::string reports[2];
  for (int i = 0; i < 2; ++i) {
    // The tags repeat0 and repeat1 keep the second run from overwriting the first run's files.
    const std::wstring tag = L"repeat" + std::to_wstring(i);
    const ProcessResult r = RunDrive(tag, 20, 320, 240);
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    reports[i] = ReadWholeFile(out_ / "reports" / (tag + L".json"));
    // The text from the module list up to the camera matrix is cut out. This relies on the order
    // of the keys in the report: a key added between these two would no longer be compared.
    const std::size_t begin = reports[i].find("\"loaded_modules\":");
    const std::size_t end = reports[i].find("\"camera_matrix\":");
    // Both positions must be valid before the subtraction below, or the erase would take a wrong
    // range or throw.
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    reports[i].erase(begin, end - begin);
  }
  EXPECT_EQ(reports[0], reports[1]);
}

TEST_F(LocalInspectionProcess, HiddenStaticSceneDrawsOneFrameWithoutMovement) {
  // No frame count and no screenshot are asked for, so the single frame and the missing picture
  // below are what the static mode does by itself.
  const ProcessResult r = RunClient({L"--static", L"--hidden", L"--warp", L"--data", data_->wstring(), L"--width",
                                     L"320", L"--height", L"240", L"--report", (out_ / L"static.json").wstring()});
  ASSERT_EQ(r.exit_code, 0u) << r.err;
  EXPECT_NE(r.out.find("\nRendered 1 frame(s) in "), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(out_ / "static.png"));
  std::string text = ReadWholeFile(out_ / "static.json");
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  const std::optional<JsonValue> report = osk::testing::ParseJson(text);
  ASSERT_TRUE(report.has_value());
  ASSERT_NE(report->Find("movement"), nullptr);
  EXPECT_FALSE(report->Find("movement")->boolean);
  // The fuel entry is left out altogether without movement, not written as zero.
  EXPECT_EQ(report->Find("fuel"), nullptr);
  EXPECT_EQ(report->Find("frames")->number, 1.0);
}

// Every file a local run over the sample data reads, in order, below the data
// folder: the map loader's files (the sample has both optional ones), then
// the movement tables and key maps of the local Tank.
const std::vector<std::string> kLocalRunFiles = {
    "palette0",
    "bitmaps\\load_screen.zip",
    "bitmaps\\base.zip",
    "bitmaps\\landscape.zip",
    "bitmaps\\skies.zip",
    "bitmaps\\res_640x480.zip",
    "shapes.zip",
    "maps\\melee\\land",
    "maps\\melee\\tagmap2",
    "maps\\melee\\start_script",
    "client_params",
    "tables\\tank_jet_fast_react.atbl",
    "tables\\tank_jet_slow_react.atbl",
    "tables\\tank_jet_speed.pcw",
    "tables\\tank_jet_height.pcw",
    "tables\\tank_jet_height_consider.pcw",
    "tables\\tank_jet_abate.pcw",
    "tables\\tank_speed_roll.pcw",
    "tables\\tank_jet_misc.misc",
    "keymap",
    "keymap_tank",
};

// The client installed on a network share, or its data named there or by a
// long name: each keeps its root, and reads the same files, each where it
// was named.
TEST_F(LocalInspectionProcess, ClientAndDataOnAShareOrByALongName) {
  const test_support::TestShare share;
  ASSERT_TRUE(share.IsReady()) << "no network share could be made";
  const fs::path game = share.Unc() / "Game";
  fs::create_directories(game);
  // The program is copied alone, and the sample data goes into "data" beside it, where the client
  // looks when no --data is given.
  fs::copy_file(ClientProgram(), game / "QuorvelClient.exe");
  tools::WriteSampleDataFolder(game / "data");
  // The prefix makes this a long name for the same folder; the raw string literal keeps its
  // backslashes as written.
  const std::wstring long_drive_data = LR"(\\?\)" + data_->wstring();
  struct Case {
    const char* name;
    fs::path program;
    std::wstring data;                  // empty: "data" beside the program
    std::vector<std::string> prefixes;  // the data folder as the files read are named
    bool long_outputs;                  // the report, screenshot and trace named by long names
  } const cases[] = {
      {"data by a drive name", ClientProgram(), data_->wstring(), {data::PathToUtf8(*data_)}, false},
      // The system names a program started from a share by the share,
      // plainly or by its long name.
      {"started from the share, its data beside it",
       game / "QuorvelClient.exe",
       L"",
       {data::PathToUtf8(game / "data"), data::PathToUtf8(share.LongUnc() / "Game" / "data")},
       false},
      {"data on the share", ClientProgram(), (game / "data").wstring(), {data::PathToUtf8(game / "data")}, false},
      {"data by the share's long name",
       ClientProgram(),
       (share.LongUnc() / "Game" / "data").wstring(),
       {data::PathToUtf8(share.LongUnc() / "Game" / "data")},
       false},
      {"data and outputs by long drive names",
       ClientProgram(),
       long_drive_data,
       {data::PathToUtf8(long_drive_data)},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each output in a folder of its own that the client makes.
    const fs::path outputs = out_ / "outputs";
    // Two names for one folder: the client is given this one, while the checks below use the plain
    // one and so show that the files went to the same place.
    const fs::path named = c.long_outputs ? fs::path(LR"(\\?\)" + outputs.wstring()) : outputs;
    std::vector<std::wstring> args = {L"--local",
                                      L"--hidden",
                                      L"--warp",
                                      L"--frames",
                                      L"3",
                                      L"--width",
                                      L"320",
                                      L"--height",
                                      L"240",
                                      L"--report",
                                      (named / "reports" / "share.json").wstring(),
                                      L"--screenshot",
                                      (named / "shots" / "share.png").wstring(),
                                      L"--trace",
                                      (named / "traces" / "share.jsonl").wstring()};
    // With an empty entry the option is left out, which makes the client find the data by the
    // place of its own program.
    if (!c.data.empty()) args.insert(args.end(), {L"--data", c.data});
    const ProcessResult r = RunClient(args, {}, c.program);
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("\nRendered 3 frame(s) in "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(outputs / "shots" / "share.png"));
    EXPECT_TRUE(fs::is_regular_file(outputs / "traces" / "share.jsonl"));

    std::string text = ReadWholeFile(outputs / "reports" / "share.json");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const std::optional<JsonValue> report = osk::testing::ParseJson(text);
    ASSERT_TRUE(report.has_value());
    const JsonValue* opened = report->Find("opened_files");
    ASSERT_NE(opened, nullptr);
    std::vector<std::string> below;
    for (const JsonValue& file : opened->items) {
      // A case may allow two prefixes, since the started program may see the share by either name.
      // The backslash is part of the comparison, so a folder such as "data2" would not pass for
      // "data".
      const auto prefix = std::find_if(c.prefixes.begin(), c.prefixes.end(), [&](const std::string& p) {
        return file.text.size() > p.size() && file.text.compare(0, p.size() + 1, p + "\\") == 0;
      });
      // Fatal, because the next line reads through the iterator.
      ASSERT_NE(prefix, c.prefixes.end()) << file.text;
      // The extra character removed is the backslash, so a file directly in the data folder
      // becomes just "palette0".
      below.push_back(file.text.substr(prefix->size() + 1));
      // Asked of the system itself: the C runtime would refuse a long name.
      EXPECT_NE(GetFileAttributesW(Utf8ToWide(file.text).c_str()), INVALID_FILE_ATTRIBUTES) << file.text;
    }
    // The whole list is compared, so a file read twice, left out, added or read in another order
    // fails as well.
    EXPECT_EQ(below, kLocalRunFiles);
    // The cases share this folder, and a file left by one would satisfy the next one's checks even
    // if that run wrote nothing.
    fs::remove_all(outputs);
  }
}

// A "\\?\" name is taken as written, as the system takes it: a ".." in it
// leads nowhere, so the data folder is missing for every reader alike, and
// the first to look says so.
TEST_F(LocalInspectionProcess, DotsInALongDataNameLeadNowhere) {
  // Written plainly, name\..\name would lead back to the sample data and the run would succeed.
  // Behind the prefix the dots are an ordinary name, which does not exist.
  const std::wstring dotted =
      LR"(\\?\)" + (data_->parent_path() / data_->filename() / L".." / data_->filename()).wstring();
  // The two modes look for different files first, so they stop with different messages: local mode
  // at palette0, multiplayer at the sound index.
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::string err;
  } const cases[] = {
      {"local mode",
       {L"--local", L"--hidden", L"--warp", L"--frames", L"1"},
       "QuorvelClient: Cannot open asset: " + data::PathToUtf8(dotted) + "\\palette0\n"},
      {"multiplayer", {L"--hidden", L"--warp"}, "QuorvelClient: Missing original sound index\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> args = c.args;
    args.insert(args.end(), {L"--data", dotted});
    const ProcessResult r = RunClient(args);
    EXPECT_EQ(r.exit_code, 1u);
    // Guards the subtraction in the next line, which would wrap around if the error text were
    // shorter than expected.
    ASSERT_GE(r.err.size(), c.err.size()) << r.err;
    // Only the end is compared, so other lines may come before the reason, but it must be the last
    // thing written.
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err) << r.err;
  }
}

// Set-up errors end the run before a window opens, with the reason on
// standard error and no outputs written.
TEST_F(LocalInspectionProcess, SetUpErrorsEndTheRunWithCodeOne) {
  const fs::path bad_script = out_ / "bad_script.txt";
  fs::create_directories(out_);
  std::ofstream(bad_script) << "0 0 1.5 0 0 0 0 0\n";
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    std::string err;
  };
  // The three errors come from different places: the content of a script, the value of an option,
  // and an option that does not go with the mode. The script's path is expected in UTF-8, as the
  // message prints it.
  const std::vector<Case> cases = {
      {"controls out of range",
       {L"--local", L"--input-script", bad_script.wstring()},
       std::string("QuorvelClient: Input script controls must be finite normalized values (") +
           reinterpret_cast<const char*>(bad_script.u8string().c_str()) + ", line 1)\n"},
      {"lens without depth", {L"--static", L"--near", L"0"}, "QuorvelClient: Invalid camera lens\n"},
      {"trace in the static mode",
       {L"--static", L"--trace", (out_ / L"t.jsonl").wstring()},
       "QuorvelClient: Movement trace/script requires movement mode\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A report is requested in every case, so its absence afterwards shows that the run ended
    // before writing outputs. The case's own arguments follow these.
    std::vector<std::wstring> args = {L"--hidden", L"--data", data_->wstring(), L"--report",
                                      (out_ / L"never.json").wstring()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = RunClient(args);
    EXPECT_EQ(r.exit_code, 1u);
    // The whole error text is compared here, so the reason must be the only thing written there.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out_ / "never.json"));
  }
}

}  // namespace
}  // namespace quorvel::client
