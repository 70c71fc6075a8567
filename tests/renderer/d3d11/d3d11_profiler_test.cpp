// One short profile of the Direct3D 11 backend drawing a few frames.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d11/d3d11_profiler.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"
#include "tests/support/json_checker.h"

namespace osk::renderer {
namespace {

using D3d11ProfilerTest = testing::D3d11Test;
using osk::testing::JsonValue;

// Parses the file one line at a time. A line that isn't valid JSON fails the test but is left out
// of the result, so the caller still gets the remaining records, in file order.
std::vector<JsonValue> ReadJsonLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<JsonValue> lines;
  std::string line;
  while (std::getline(all, line)) {
    std::string error;
    auto value = osk::testing::ParseJson(line, &error);
    EXPECT_TRUE(value.has_value()) << error << ": " << line;
    if (value) lines.push_back(std::move(*value));
  }
  return lines;
}

// A folder of its own for one profile file, removed at the end.
struct ProfileFolder {
  // The clock's tick count goes into the folder name, so that successive profiles do not share a
  // folder.
  ProfileFolder()
      : dir(std::filesystem::temp_directory_path() /
            ("quorvel_d3d11_profile_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))),
        path(dir / "profile.jsonl") {
    std::filesystem::create_directories(dir);
  }
  ~ProfileFolder() {
    // The overload with an error code reports a failed removal instead of throwing, and an
    // exception leaving a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  // Must stay declared before path: members are initialised in declaration order, and path is
  // built from dir.
  std::filesystem::path dir;
  std::filesystem::path path;
};

// Recording at once, every record detailed.
ProfileOptions EveryFrame() {
  ProfileOptions options;
  options.enabled = true;
  options.delay_ms = 0;
  options.sample_every = 1;
  return options;
}

TEST_F(D3d11ProfilerTest, ProfilesAFewFramesOfTheBackend) {
  auto backend = std::make_unique<D3d11Backend>();
  ASSERT_TRUE(backend->Initialize(8, 8, true, nullptr, 1, 0, nullptr, false)) << backend->LastError();
  // Declared before the profiler and so destroyed after it: the folder is removed only once the
  // profiler is gone.
  const ProfileFolder folder;
  const std::filesystem::path& path = folder.path;
  const ProfileOptions options = EveryFrame();
  FrameProfiler profiler;
  // Without a device the open is refused, and the same profiler can still be opened afterwards.
  EXPECT_FALSE(OpenD3d11Profile(profiler, path, nullptr, nullptr, options, 8, 8, {}));
  // The same device is passed twice, which the header must report as a shared presentation device.
  // The password setting is there to check that its value is withheld from the file.
  ASSERT_TRUE(OpenD3d11Profile(profiler, path, backend->Device(), backend->Device(), options, 8, 8,
                               {{"renderer", "d3d11"}, {"password", "hunter2"}}));
  // The backend's calls reach the profiler through this global pointer. Close must reset it to
  // null, as checked below, because the profiler is a local of this test.
  g_frameProfiler = &profiler;

  const Vertex a{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  const Vertex b{6, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0};
  const Vertex c{1, 6, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1};
  const Vertex quad[6] = {a, b, c, c, b, a};
  std::vector<std::uint32_t> pixels;
  for (int frame = 0; frame < 4; ++frame) {
    // Called at the top of each pass and once more after the loop: five calls bound the four
    // frames that the file must hold.
    profiler.EndFrame(true);
    {
      // The inner block ends the world marker before the readback and before EndGpuFrame.
      GpuMarkerScope world(g_frameProfiler, kMarkerWorld);
      backend->Clear(0xFF000000u, 1.0f, true, true);
      ASSERT_TRUE(backend->UploadTexture(7, {Image{2, 2, {1, 2, 3, 4}}})) << backend->LastError();
      ASSERT_TRUE(backend->Draw(quad, 6, 7, BackendDrawState{}, 4)) << backend->LastError();
      ASSERT_TRUE(backend->Draw(quad, 3, 7, BackendDrawState{}, 4)) << backend->LastError();
    }
    ASSERT_TRUE(backend->ReadPixels(pixels)) << backend->LastError();
    profiler.EndGpuFrame();
  }
  profiler.EndFrame(true);
  profiler.Close("session_end");
  EXPECT_EQ(g_frameProfiler, nullptr);
  // Opening again with the used profiler and the existing file is refused. The null presentation
  // device is not the reason, since the next test opens with one. The records read below must
  // still be those of the first session.
  EXPECT_FALSE(OpenD3d11Profile(profiler, path, backend->Device(), nullptr, options, 8, 8, {}));

  const std::vector<JsonValue> lines = ReadJsonLines(path);
  // Stops the test here if records are missing, before front and back are used on the list.
  ASSERT_GE(lines.size(), 3u);
  const JsonValue& header = lines.front();
  EXPECT_EQ(header.Find("event")->text, "header");
  EXPECT_TRUE(header.Find("adapter_known")->boolean);
  EXPECT_TRUE(header.Find("shared_presentation_device")->boolean);
  EXPECT_EQ(header.Find("settings")->Find("password")->text, "(withheld)");
  int frames = 0;
  int adapters = 0;
  for (const JsonValue& line : lines) {
    const std::string& event = line.Find("event")->text;
    if (event == "adapter") ++adapters;
    if (event != "frame") continue;
    SCOPED_TRACE(frames);
    ++frames;
    // Each frame makes one draw of 6 vertices and one of 3, so 9 vertices and 2 + 1 = 3 triangles,
    // with only the second draw being a single triangle. The 2 x 2 texture is 4 texels of 4 bytes,
    // so 16 upload bytes.
    EXPECT_EQ(line.Find("draws")->number, 2);
    EXPECT_EQ(line.Find("vertices")->number, 9);
    EXPECT_EQ(line.Find("uploads")->number, 1);
    EXPECT_EQ(line.Find("upload_bytes")->number, 16);
    EXPECT_EQ(line.Find("readbacks")->number, 1);
    EXPECT_EQ(line.Find("vertex_upload_bytes")->number, 9.0 * sizeof(Vertex));
    const JsonValue& batch = *line.Find("batch");
    EXPECT_EQ(batch.Find("triangles")->number, 3);
    EXPECT_EQ(batch.Find("single_triangle_draws")->number, 1);
    EXPECT_EQ(batch.Find("readback_barriers")->number, 1);
    // A null time is accepted as well, so the test does not depend on the device delivering
    // timestamps.
    const JsonValue* world = line.Find("gpu_ms")->Find("world");
    EXPECT_TRUE(world->IsNull() || world->number >= 0.0);
  }
  EXPECT_EQ(frames, 4);
  EXPECT_GE(adapters, 1);
  const JsonValue& end = lines.back();
  EXPECT_EQ(end.Find("reason")->text, "session_end");
  EXPECT_EQ(end.Find("gpu_skipped")->number, 0);
}

// Every resource transition of the backend counts once in a detailed record,
// when a triangle batch is open; SetEnvironmentLighting is timed and marked.
TEST_F(D3d11ProfilerTest, CountsBarriersAndTimesTheEnvironment) {
  environment::Settings settings;
  settings.enabled = true;
  settings.shadows = false;
  settings.terrain_normals = false;
  auto backend = std::make_unique<D3d11Backend>();
  ASSERT_TRUE(backend->Initialize(8, 8, true, nullptr, 1, 0, &settings, false)) << backend->LastError();
  ASSERT_TRUE(backend->SetRetainedBuffer(true)) << backend->LastError();
  // Uploaded before the profile is opened, so the one texture upload expected in each frame is
  // that of texture 8.
  ASSERT_TRUE(backend->UploadTexture(7, {Image{2, 2, {1, 2, 3, 4}}})) << backend->LastError();
  const ProfileFolder folder;
  FrameProfiler profiler;
  ASSERT_TRUE(OpenD3d11Profile(profiler, folder.path, backend->Device(), nullptr, EveryFrame(), 8, 8, {}));
  g_frameProfiler = &profiler;
  const EnvironmentCamera camera = testing::GroundCamera();
  const Vertex a{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  const Vertex b{6, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0};
  const Vertex c{1, 6, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1};
  const Vertex triangle[3] = {a, b, c};
  // A failed ASSERT_TRUE in here returns from the lambda only; the test is marked as failed but
  // goes on.
  const auto draw = [&] { ASSERT_TRUE(backend->Draw(triangle, 3, 7, BackendDrawState{}, 4)) << backend->LastError(); };
  std::vector<std::uint32_t> pixels;
  for (int frame = 0; frame < 2; ++frame) {
    profiler.EndFrame(true);
    backend->Clear(0xFF000000u, 1.0f, true, true);  // no batch open yet: not counted
    // Each draw opens a batch for the transition that follows it to close. Leaving one out would
    // lose that transition's barrier from the counts below as well as lowering the draw count.
    draw();
    backend->Clear(0xFF000000u, 1.0f, true, true);
    draw();
    ASSERT_TRUE(backend->UploadTexture(8, {Image{1, 1, {5}}})) << backend->LastError();
    draw();
    backend->ReleaseTexture(8);
    draw();
    backend->SwapRetainedBuffers();
    draw();
    ASSERT_TRUE(backend->TintFrame({0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f})) << backend->LastError();
    draw();
    ASSERT_TRUE(backend->SetEnvironmentLighting(camera, EnvironmentLightingInput{})) << backend->LastError();
    draw();
    ASSERT_TRUE(backend->ReadPixels(pixels)) << backend->LastError();
    profiler.EndGpuFrame();
  }
  profiler.EndFrame(true);
  profiler.Close("session_end");

  int frames = 0;
  for (const JsonValue& line : ReadJsonLines(folder.path)) {
    if (line.Find("event")->text != "frame") continue;
    SCOPED_TRACE(frames);
    ++frames;
    const JsonValue& batch = *line.Find("batch");
    // The counts follow from the loop: the second Clear; the upload and the release of texture 8;
    // the buffer swap; the tint and the environment lighting; the readback. That makes 7 barriers,
    // each with a draw before it, and so 7 draws.
    EXPECT_EQ(batch.Find("clear_barriers")->number, 1);
    EXPECT_EQ(batch.Find("resource_barriers")->number, 2);
    EXPECT_EQ(batch.Find("target_barriers")->number, 1);
    EXPECT_EQ(batch.Find("special_barriers")->number, 2);
    EXPECT_EQ(batch.Find("readback_barriers")->number, 1);
    const JsonValue& calls = *line.Find("calls");
    EXPECT_EQ(calls.Find("environment_submit")->number, 1);
    EXPECT_EQ(calls.Find("texture_gpu_upload")->number, 1);
    EXPECT_EQ(calls.Find("draw_backend")->number, 7);
    // Where the device gives timestamps, the environment is timed within the frame.
    const JsonValue* frame_ms = line.Find("gpu_ms")->Find("frame");
    const JsonValue* environment_ms = line.Find("gpu_ms")->Find("environment");
    EXPECT_TRUE(frame_ms->IsNull() || frame_ms->number >= 0.0);
    // Both times come or neither does: an environment time missing beside a known frame time is a
    // failure.
    EXPECT_EQ(environment_ms->IsNull(), frame_ms->IsNull());
    if (!frame_ms->IsNull()) {
      EXPECT_GE(environment_ms->number, 0.0);
      EXPECT_LE(environment_ms->number, frame_ms->number);
    }
  }
  EXPECT_EQ(frames, 2);
}

// Records which timestamps were issued; nothing is ever read back.
class TimestampLog final : public ProfileDevice {
 public:
  explicit TimestampLog(std::vector<std::uint32_t>& issued) : issued_(issued) {}
  bool CreateQueries(std::uint32_t) override { return true; }
  void BeginDisjoint(std::uint32_t) override {}
  void EndDisjoint(std::uint32_t) override {}
  void IssueTimestamp(std::uint32_t, std::uint32_t index) override { issued_.push_back(index); }
  Read ReadDisjoint(std::uint32_t, std::uint64_t&, bool&) override { return Read::kNotReady; }
  Read ReadTimestamp(std::uint32_t, std::uint32_t, std::uint64_t&) override { return Read::kNotReady; }
  bool QueryVideoMemory(bool, VideoMemoryInfo&) override { return false; }

 private:
  // Refers to the test's own vector, which must outlive this object. The test declares it before
  // the target and the profiler that own the device in turn.
  std::vector<std::uint32_t>& issued_;
};

// A clear and a readback are counted, and the clear begins the frame's GPU
// time, before the backend finds it has no targets.
TEST_F(D3d11ProfilerTest, ClearAndReadbackAreCountedBeforeTheTargetsAreChecked) {
  const ProfileFolder folder;
  std::vector<std::uint32_t> issued;
  ProfileTarget target;
  target.device = std::make_unique<TimestampLog>(issued);
  FrameProfiler profiler;
  // Opened with a ready-made target rather than through OpenD3d11Profile, so no Direct3D device is
  // needed.
  ASSERT_TRUE(profiler.Open(folder.path, std::move(target), EveryFrame(), 8, 8, {}));
  g_frameProfiler = &profiler;
  // Begins the first frame; profiler.current is read further down, so the test stops if there is
  // none.
  profiler.EndFrame(true);
  ASSERT_NE(profiler.current, nullptr);

  D3d11Backend backend;                             // never initialised: no targets
  // Counted by hand because the backend has no targets to draw to. Without an open batch the clear
  // would not count as a barrier.
  profiler.CountDraw(3, 1, BackendDrawState{}, 4);  // opens a batch
  backend.Clear(0xFF000000u, 1.0f, true, true);
  EXPECT_EQ(issued, std::vector<std::uint32_t>{0});  // the "frame" marker began
  // The clear closed the first batch, so the readback needs another one to be counted against.
  profiler.CountDraw(3, 1, BackendDrawState{}, 4);
  std::vector<std::uint32_t> pixels;
  EXPECT_FALSE(backend.ReadPixels(pixels));
  EXPECT_STREQ(backend.LastError(), "readback before initialization (0x80070057)");
  EXPECT_EQ(profiler.current->readbacks, 1u);
  EXPECT_EQ(profiler.batch.counters[kBatchClearBarriers], 1u);
  EXPECT_EQ(profiler.batch.counters[kBatchReadbackBarriers], 1u);
  // Detached before the profiler, a local, goes out of scope.
  g_frameProfiler = nullptr;
  profiler.Close("session_end");
}

}  // namespace
}  // namespace osk::renderer
