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

TEST_F(D3d11ProfilerTest, ProfilesAFewFramesOfTheBackend) {
  auto backend = std::make_unique<D3d11Backend>();
  ASSERT_TRUE(backend->Initialize(8, 8, true, nullptr, 1, 0, nullptr, false)) << backend->LastError();
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("quorvel_d3d11_profile_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "profile.jsonl";

  ProfileOptions options;
  options.enabled = true;
  options.delay_ms = 0;
  options.sample_every = 1;
  FrameProfiler profiler;
  EXPECT_FALSE(OpenD3d11Profile(profiler, path, nullptr, nullptr, options, 8, 8, {}));
  ASSERT_TRUE(OpenD3d11Profile(profiler, path, backend->Device(), backend->Device(), options, 8, 8,
                               {{"renderer", "d3d11"}, {"password", "hunter2"}}));
  g_frameProfiler = &profiler;

  const Vertex a{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0};
  const Vertex b{6, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0};
  const Vertex c{1, 6, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1};
  const Vertex quad[6] = {a, b, c, c, b, a};
  std::vector<std::uint32_t> pixels;
  for (int frame = 0; frame < 4; ++frame) {
    profiler.EndFrame(true);
    {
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
  EXPECT_FALSE(OpenD3d11Profile(profiler, path, backend->Device(), nullptr, options, 8, 8, {}));

  const std::vector<JsonValue> lines = ReadJsonLines(path);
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
    const JsonValue* world = line.Find("gpu_ms")->Find("world");
    EXPECT_TRUE(world->IsNull() || world->number >= 0.0);
  }
  EXPECT_EQ(frames, 4);
  EXPECT_GE(adapters, 1);
  const JsonValue& end = lines.back();
  EXPECT_EQ(end.Find("reason")->text, "session_end");
  EXPECT_EQ(end.Find("gpu_skipped")->number, 0);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace osk::renderer
