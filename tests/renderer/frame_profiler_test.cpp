/*
 * Drives the frame profiler with a hand-moved clock and a fake GPU device, then parses the JSON
 * lines it wrote. A test opens the profiler, calls EndFrame at each frame boundary with timers,
 * counters and markers in between, and reads the file after Close. EndFrame completes one record
 * and starts the next, so the first call yields no record and the one still running at Close is
 * dropped. The clock and the fake's state live in the fixture, which lets a test change time and
 * GPU results between calls.
 */
#include "renderer/frame_profiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/json_checker.h"

namespace osk::renderer {
namespace {

using osk::testing::JsonValue;

class ManualClock final : public ProfileClock {
 public:
  std::int64_t Now() override { return now; }
  std::int64_t Frequency() override { return 1000; }  // one tick per millisecond
  // Starting away from zero means that times in the file come out right only if the start is
  // subtracted.
  std::int64_t now = 5000;
};

// Timestamps are taken from `gpu_ticks` when issued; results are ready when `ready` says so.
class FakeDevice final : public ProfileDevice {
 public:
  // The profiler's target owns the device, so the state a test wants to change or inspect
  // afterwards is kept outside it. It must outlive the device, which refers to it.
  struct Shared {
    bool create_ok = true;
    bool ready = true;
    bool disjoint = false;
    bool memory = false;
    std::uint64_t gpu_ticks = 0;
    std::uint64_t local_usage = 100;
    // Indexed by slot, then by timestamp within the slot, of which there is room for 16.
    std::array<std::array<std::uint64_t, 16>, kGpuQuerySlotCount> stamps{};
    std::array<int, kGpuQuerySlotCount> begins{};
  };
  explicit FakeDevice(Shared& shared) : s_(shared) {}
  bool CreateQueries(std::uint32_t) override { return s_.create_ok; }
  void BeginDisjoint(std::uint32_t slot) override { s_.begins[slot] += 1; }
  void EndDisjoint(std::uint32_t) override {}
  // The tick is stored at issue time, so moving gpu_ticks later leaves earlier timestamps alone.
  void IssueTimestamp(std::uint32_t slot, std::uint32_t index) override { s_.stamps[slot][index] = s_.gpu_ticks; }
  Read ReadDisjoint(std::uint32_t, std::uint64_t& frequency, bool& disjoint) override {
    // The outputs stay unset while results are pending, so a caller may use them only after
    // kReady.
    if (!s_.ready) return Read::kNotReady;
    frequency = 1000000;  // one tick per microsecond
    disjoint = s_.disjoint;
    return Read::kReady;
  }
  Read ReadTimestamp(std::uint32_t slot, std::uint32_t index, std::uint64_t& ticks) override {
    if (!s_.ready) return Read::kNotReady;
    ticks = s_.stamps[slot][index];
    return Read::kReady;
  }
  bool QueryVideoMemory(bool local, VideoMemoryInfo& info) override {
    if (!s_.memory) return false;
    // Local usage can be set by a test, whereas the other pool reports fixed numbers, so swapping
    // the two shows in the output.
    info.usage = local ? s_.local_usage : 7;
    info.budget = local ? 1000 : 70;
    return true;
  }

 private:
  Shared& s_;
};

class FrameProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name and the clock count keep the directories of repeated or parallel runs apart.
    // That matters because Open refuses a file that already exists.
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvel_profile_" + std::string(info->name()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "profile.jsonl";
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // The names hold quotes, a line break, a backslash and control characters, which have to survive
  // the trip through JSON. Without a device the pointer stays null, and the profiler must still
  // record.
  ProfileTarget Target(bool with_device = true) {
    ProfileTarget target;
    if (with_device) target.device = std::make_unique<FakeDevice>(gpu_);
    target.adapter_known = true;
    target.adapter.name = "Card \"X\"\n\\";
    target.processor = "CPU\t\x01";
    target.adapters.push_back(target.adapter);
    // Marks the copy in the list; target.adapter itself is left as it was.
    target.adapters.back().selected = true;
    return target;
  }

  static ProfileOptions Options(std::uint32_t delay_ms, std::uint32_t seconds, std::uint32_t every) {
    ProfileOptions options;
    options.enabled = true;
    options.delay_ms = delay_ms;
    options.duration_seconds = seconds;
    options.sample_every = every;
    return options;
  }

  // Every line of the file, each parsed; fails the test on any line that is not JSON.
  std::vector<JsonValue> ReadLines() {
    // Binary mode keeps line ends untranslated, so the split below sees the bytes as they were
    // written.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<JsonValue> lines;
    // A last line without its newline counts as a failure, since that is what a half-written
    // record looks like.
    EXPECT_TRUE(!text.empty() && text.back() == '\n');
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      // When no newline is left, end is npos and the count is still large enough to take the rest
      // of the text. The break below then ends the loop before npos + 1 could wrap to 0.
      const std::string line = text.substr(start, end - start);
      std::string error;
      auto value = osk::testing::ParseJson(line, &error);
      EXPECT_TRUE(value.has_value()) << error << ": " << line;
      if (value) lines.push_back(std::move(*value));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }

  // The pointers refer into the vector passed in, which must outlive them and stay unchanged.
  static std::vector<const JsonValue*> Events(const std::vector<JsonValue>& lines, const char* event) {
    std::vector<const JsonValue*> out;
    for (const JsonValue& line : lines) {
      const JsonValue* e = line.Find("event");
      if (e != nullptr && e->text == event) out.push_back(&line);
    }
    return out;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
  ManualClock clock_;
  FakeDevice::Shared gpu_;
};

TEST_F(FrameProfilerTest, ExistingFileIsRefusedAndLeftUntouched) {
  { std::ofstream(path_) << "keep me"; }
  FrameProfiler profiler(&clock_);
  EXPECT_FALSE(profiler.Open(path_, Target(), Options(0, 15, 1), 640, 480, {}));
  EXPECT_FALSE(profiler.IsOpen());
  // After a refused Open these calls must do nothing: no record starts, and Close must not write
  // to the file that was there.
  profiler.EndFrame(true);
  EXPECT_EQ(profiler.current, nullptr);
  profiler.Close("session_end");
  std::ifstream in(path_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
}

TEST_F(FrameProfilerTest, DisabledOptionsRecordNothing) {
  FrameProfiler profiler(&clock_);
  ProfileOptions options = Options(0, 15, 1);
  options.enabled = false;
  EXPECT_FALSE(profiler.Open(path_, Target(), options, 640, 480, {}));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(FrameProfilerTest, RecordsFramesEscapesTextAndDropsTheIncompleteRecord) {
  FrameProfiler profiler(&clock_);
  // Close is expected to reset this global. Otherwise it would go on pointing at a local object
  // after the test ends.
  g_frameProfiler = &profiler;
  // Entries named with password, ticket, token or secret, in either letter case, must come out
  // withheld. The lone 0xFF byte is not valid UTF-8 and has to be replaced, and NaN has no JSON
  // form, so it becomes null.
  const std::vector<ProfileSetting> settings = {
      {"renderer", "d3d11"},
      {"name\"}", "line\nbreak \xFF"},
      {"Password", "hunter2"},
      {"launcher_ticket", "T-123456"},
      {"width", std::int64_t{-640}},
      {"fraction", 0.7f},
      {"huge", 3e38f},
      {"hud", true},
      {"fog", false},
      {"broken", std::numeric_limits<float>::quiet_NaN()},
      {"token_count", std::int64_t{5}},
      {"secret_switch", true},
  };
  ASSERT_TRUE(profiler.Open(path_, Target(), Options(0, 15, 2), 800, 600, settings));
  // The fourth pass fills a record that no later EndFrame completes, so three reach the file. A
  // pass moves the clock by 3 + 1 + 12 = 16 ms.
  for (int frame = 0; frame < 4; ++frame) {
    profiler.EndFrame(true);
    ASSERT_NE(profiler.current, nullptr);
    const std::int64_t start = profiler.StartCpuTimer(kTimerPredictionSync, false);
    clock_.now += 3;
    profiler.AddCpuTime(kTimerPredictionSync, start);
    {
      // The last argument limits this timer to detailed frames. The clock moves in the others too,
      // but there the call count stays 0.
      CpuTimerScope detailed_only(&profiler, kTimerTerrainScan, true);
      clock_.now += 1;
    }
    // Six elements in one instance come out as 2 triangles. The draw count appears in each record,
    // the batch figures in detailed ones alone.
    profiler.CountDraw(6, 1, {}, 4);
    profiler.CountUpload(100);
    profiler.current->scene.entities = 7;
    profiler.current->scene.far_plane = 10000.0f;
    // The first two arguments come back as the pace and present times in milliseconds, and the
    // clock does not move for them.
    profiler.RecordScene(2, 1, 60, true, true, true);
    clock_.now += 12;
  }
  profiler.Close("session_end");
  EXPECT_EQ(g_frameProfiler, nullptr);
  profiler.Close("again");  // later calls do nothing

  const std::vector<JsonValue> lines = ReadLines();
  ASSERT_EQ(lines.size(), 1u + 1u + 3u + 1u);  // header, adapter, 3 complete frames, end
  const JsonValue& header = lines[0];
  EXPECT_EQ(header.Find("event")->text, "header");
  EXPECT_EQ(header.Find("adapter")->text, "Card \"X\"\n\\");
  EXPECT_EQ(header.Find("processor")->text, "CPU\t\x01");
  EXPECT_TRUE(header.Find("ac_power")->IsNull());
  EXPECT_EQ(header.Find("sample_every")->number, 2);
  const JsonValue* s = header.Find("settings");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Find("renderer")->text, "d3d11");
  EXPECT_EQ(s->Find("name\"}")->text, "line\nbreak \xEF\xBF\xBD");
  EXPECT_EQ(s->Find("Password")->text, "(withheld)");
  EXPECT_EQ(s->Find("launcher_ticket")->text, "(withheld)");
  // Numbers and truth values keep their types; a secret is withheld whatever its type.
  EXPECT_EQ(s->Find("width")->kind, JsonValue::Kind::kNumber);
  EXPECT_EQ(s->Find("width")->text, "-640");
  // The shortest text that reads back as the same float is expected here, not the longer digits of
  // its value widened to double.
  EXPECT_EQ(s->Find("fraction")->text, "0.7");
  EXPECT_EQ(s->Find("huge")->text, "3e+38");
  EXPECT_EQ(s->Find("hud")->kind, JsonValue::Kind::kBool);
  EXPECT_TRUE(s->Find("hud")->boolean);
  EXPECT_EQ(s->Find("fog")->kind, JsonValue::Kind::kBool);
  EXPECT_FALSE(s->Find("fog")->boolean);
  EXPECT_TRUE(s->Find("broken")->IsNull());
  EXPECT_EQ(s->Find("token_count")->text, "(withheld)");
  EXPECT_EQ(s->Find("secret_switch")->kind, JsonValue::Kind::kString);
  EXPECT_EQ(s->Find("secret_switch")->text, "(withheld)");
  EXPECT_EQ(lines[1].Find("event")->text, "adapter");
  EXPECT_TRUE(lines[1].Find("selected")->boolean);

  const auto frames = Events(lines, "frame");
  ASSERT_EQ(frames.size(), 3u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const JsonValue& f = *frames[i];
    EXPECT_EQ(f.Find("frame")->number, static_cast<double>(i + 2));  // the first is frame 2
    // With sample_every at 2, the first record is detailed and then every other one: frames 2 and
    // 4, but not 3.
    EXPECT_EQ(f.Find("detailed")->boolean, i % 2 == 0);
    EXPECT_EQ(f.Find("frame_ms")->text, "16.000000");
    // Seconds are taken at the end of a record and count from the start of the first one, hence 16
    // ms for the first record rather than 0.
    const char* seconds[] = {"0.016000", "0.032000", "0.048000"};
    EXPECT_EQ(f.Find("seconds")->text, seconds[i]);
    EXPECT_EQ(f.Find("cpu_ms")->Find("prediction_sync")->text, "3.000000");
    EXPECT_EQ(f.Find("cpu_ms")->Find("pace")->text, "2.000000");
    EXPECT_EQ(f.Find("cpu_ms")->Find("present")->text, "1.000000");
    EXPECT_EQ(f.Find("calls")->Find("terrain_scan")->number, i % 2 == 0 ? 1 : 0);
    EXPECT_EQ(f.Find("cpu_ms")->members.size(), kCpuTimerCount);
    // Pins a position as well as a name: inserting a timer before this one shifts the order of the
    // fields and fails here.
    EXPECT_EQ(f.Find("cpu_ms")->members[34].first, "input_publish");
    EXPECT_EQ(f.Find("draws")->number, 1);
    EXPECT_EQ(f.Find("upload_bytes")->number, 100);
    EXPECT_EQ(f.Find("fps_limit")->number, 60);
    EXPECT_TRUE(f.Find("presented")->boolean);
    EXPECT_EQ(f.Find("scene")->Find("entities")->number, 7);
    EXPECT_EQ(f.Find("scene")->Find("far_plane")->text, "10000.000");
    EXPECT_EQ(f.Find("batch")->members.size(), 21u);
    EXPECT_EQ(f.Find("batch")->Find("draws")->number, i % 2 == 0 ? 1 : 0);
    EXPECT_EQ(f.Find("batch")->Find("triangles")->number, i % 2 == 0 ? 2 : 0);
    EXPECT_TRUE(f.Find("gpu_ms")->Find("frame")->IsNull());  // no markers were begun
  }
  const JsonValue& end = lines.back();
  EXPECT_EQ(end.Find("event")->text, "end");
  EXPECT_EQ(end.Find("reason")->text, "session_end");
  EXPECT_EQ(end.Find("frames")->number, 3);
  // The fake refuses the memory query by default, and the whole block then becomes null instead of
  // a set of zeros.
  EXPECT_TRUE(end.Find("memory")->IsNull());
}

TEST_F(FrameProfilerTest, DelayAndLimits) {
  struct Case {
    const char* name;
    std::uint32_t delay_ms;
    std::uint32_t seconds;
    std::uint32_t frame_limit;
    std::int64_t step_ms;
    int calls;
    const char* reason;  // end reason; "session_end" when no limit stopped it
    double frames;
    double first_frame;
  };
  // First row: calls come at 0, 20, 40 and 60 ms, so recording starts with the fourth and the
  // fifth completes frame 5. Second row: calls two to five complete four records, the last at 1000
  // ms, which meets the limit of 1 s. In the third row the same call also reaches four frames, and
  // the frame limit is the reason given.
  const Case cases[] = {
      {"delay skips the first frames", 50, 15, 100, 20, 6, "session_end", 2, 5},
      {"duration limit", 0, 1, 100, 250, 10, "duration_limit", 4, 2},
      {"frame limit wins when both hold", 0, 1, 4, 250, 10, "frame_limit", 4, 2},
      {"frame limit alone", 0, 15, 3, 10, 10, "frame_limit", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Open refuses an existing file, so the previous row's output has to go first.
    std::filesystem::remove(path_);
    clock_.now = 5000;
    FrameProfiler profiler(&clock_, c.frame_limit);
    ASSERT_TRUE(profiler.Open(path_, Target(false), Options(c.delay_ms, c.seconds, 1), 1, 1, {}));
    for (int i = 0; i < c.calls; ++i) {
      profiler.EndFrame(true);
      clock_.now += c.step_ms;
    }
    profiler.Close("session_end");
    const auto lines = ReadLines();
    const auto frames = Events(lines, "frame");
    const auto ends = Events(lines, "end");
    // Once a limit has stopped the recording, the remaining EndFrame calls and the Close must not
    // add a second end line.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->Find("reason")->text, c.reason);
    EXPECT_EQ(ends[0]->Find("frames")->number, c.frames);
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
    EXPECT_EQ(frames[0]->Find("frame")->number, c.first_frame);
    EXPECT_EQ(lines.back().Find("event")->text, "end");
  }
}

TEST_F(FrameProfilerTest, GpuMarkers) {
  FrameProfiler profiler(&clock_);
  gpu_.memory = true;
  ASSERT_TRUE(profiler.Open(path_, Target(), Options(0, 15, 1), 1, 1, {}));

  // Frame 1: world measured (5 us in a 9 us frame); sky begun twice; models never ended.
  profiler.EndFrame(true);
  // The first marker also starts the frame's own measurement, so the frame runs from tick 100 to
  // 109, which is 0.009 ms at one tick per microsecond.
  gpu_.gpu_ticks = 100;
  profiler.BeginGpuMarker(kMarkerWorld);
  gpu_.gpu_ticks = 101;
  profiler.BeginGpuMarker(kMarkerSky);
  profiler.BeginGpuMarker(kMarkerSky);
  profiler.EndGpuMarker(kMarkerSky);
  gpu_.gpu_ticks = 105;
  profiler.EndGpuMarker(kMarkerWorld);
  profiler.BeginGpuMarker(kMarkerModels);
  gpu_.gpu_ticks = 109;
  profiler.EndGpuFrame();
  profiler.BeginGpuMarker(kMarkerEffects);  // after the frame's end: no second slot

  // Frame 2: disjoint.
  profiler.EndFrame(true);
  // Set after the EndFrame that collected frame 1, and cleared after the one that collects frame
  // 2, so exactly one result is spoilt. Moving either assignment changes which frames lose their
  // times.
  gpu_.disjoint = true;
  { GpuMarkerScope scope(&profiler, kMarkerTerrain); }
  profiler.EndGpuFrame();

  // Frames 3..10: results stay out, so the eight slots fill and frame 11 finds none.
  profiler.EndFrame(true);
  gpu_.disjoint = false;
  gpu_.ready = false;
  // Nine frames compete for eight slots: frames 3 to 10 take one each, and frame 11 is counted as
  // skipped.
  for (int frame = 3; frame <= 11; ++frame) {
    { GpuMarkerScope scope(&profiler, kMarkerComposition); }
    profiler.BeginGpuMarker(kMarkerWorld);  // ignored after a failed claim
    profiler.EndGpuFrame();
    profiler.EndFrame(true);
  }
  gpu_.ready = true;
  profiler.EndFrame(true);  // collects the eight late results
  { GpuMarkerScope scope(&profiler, kMarkerWorld); }
  gpu_.ready = false;
  profiler.EndFrame(true);  // this slot stays pending
  profiler.Close("session_end");

  const auto lines = ReadLines();
  const auto frames = Events(lines, "frame");
  // EndFrame was called 14 times, and the first call completes no record.
  ASSERT_EQ(frames.size(), 13u);
  const JsonValue& first = *frames[0]->Find("gpu_ms");
  EXPECT_EQ(first.Find("frame")->text, "0.009000");
  EXPECT_EQ(first.Find("world")->text, "0.005000");
  // Null stands for "not measured": sky was begun twice, models had no end, and effects began
  // after the frame was closed.
  EXPECT_TRUE(first.Find("sky")->IsNull());
  EXPECT_TRUE(first.Find("models")->IsNull());
  EXPECT_TRUE(first.Find("effects")->IsNull());
  for (const char* marker : {"frame", "terrain"}) {
    EXPECT_TRUE(frames[1]->Find("gpu_ms")->Find(marker)->IsNull()) << marker;
  }
  for (int i = 2; i < 10; ++i) {
    // Begin and end fall on the same tick, so this is a measured zero, unlike the nulls above. The
    // times also land in the records of frames 3 to 10 although they were ready much later.
    EXPECT_EQ(frames[i]->Find("gpu_ms")->Find("composition")->text, "0.000000") << i;
  }
  EXPECT_TRUE(frames[10]->Find("gpu_ms")->Find("frame")->IsNull());  // skipped
  EXPECT_EQ(gpu_.begins[0], 4);                                      // freed slots are reused: frames 1, 2, 3 and 12
  const JsonValue& end = *Events(lines, "end")[0];
  EXPECT_EQ(end.Find("gpu_skipped")->number, 1);
  EXPECT_EQ(end.Find("gpu_disjoint")->number, 1);
  // Frame 12's result was still outstanding at Close, which must finish the file without waiting
  // for it.
  EXPECT_EQ(end.Find("gpu_pending")->number, 1);
  const JsonValue* memory = end.Find("memory");
  ASSERT_FALSE(memory->IsNull());
  EXPECT_EQ(memory->Find("local_usage")->number, 100);
  EXPECT_EQ(memory->Find("nonlocal_budget")->number, 70);
}

TEST_F(FrameProfilerTest, WithoutQueriesMarkersAreIgnored) {
  gpu_.create_ok = false;
  FrameProfiler profiler(&clock_);
  // Failing to create queries does not fail Open; the CPU side is still recorded and the header
  // says that GPU queries are missing.
  ASSERT_TRUE(profiler.Open(path_, Target(), Options(0, 15, 1), 1, 1, {}));
  profiler.EndFrame(true);
  profiler.BeginGpuMarker(kMarkerWorld);
  profiler.EndGpuFrame();
  profiler.EndFrame(false);
  profiler.Close("session_end");
  EXPECT_EQ(gpu_.begins[0], 0);
  const auto lines = ReadLines();
  EXPECT_FALSE(lines[0].Find("gpu_queries")->boolean);
  // The flag comes from the EndFrame call that completes the record, here the second one with
  // false, not from the call that started it.
  EXPECT_FALSE(Events(lines, "frame")[0]->Find("presented")->boolean);
}

TEST(FrameProfilerScopeTest, NullProfilerScopesDoNothing) {
  CpuTimerScope timer(nullptr, kTimerInput);
  // With a null profiler no clock is read, so the start stays 0. Both scopes must also get through
  // their destructors without a profiler.
  EXPECT_EQ(timer.start, 0);
  GpuMarkerScope marker(nullptr, kMarkerWorld);
  EXPECT_EQ(g_frameProfiler, nullptr);
}

}  // namespace
}  // namespace osk::renderer
