/*
 * Checks viewport arithmetic directly, and the presenter's drawing by what it asks of a backend
 * that logs calls instead of showing pixels. The fixture owns that backend plus an opaque and a
 * see-through canvas; a test presents them, then picks calls out of the log by operation name and
 * inspects textures, vertices and state. The log keeps growing through a test, so counts are
 * cumulative unless ClearCalls comes first. Each test makes its own presenter, as the aspect mode
 * and the record of what has been uploaded live there.
 */
#include "ui/ui_presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "renderer/frame_profiler.h"
#include "tests/support/recording_backend.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/ui_viewport.h"

namespace quorvel::client::ui {
namespace {

using osk::renderer::testing::RecordingBackend;
using Call = RecordingBackend::Call;

// First of six consecutive ids the presenter takes. The tests pin the offsets: 0 screen, 1
// overlay, 2 world view and its black band, 3 backdrop, 4 wide overlay, 5 wide HUD.
constexpr osk::renderer::TextureId kFirst = UiPresenter::kDefaultFirstTexture;

TEST(FitUiViewport, CentredAspectRectangles) {
  struct Case {
    std::uint32_t w;
    std::uint32_t h;
    std::int32_t mode;
    UiViewport expected;
  };
  // Mode 0 is 4:3, 1 is 16:9. Sizes round down: 854 x 480 in 16:9 gives 480 * 16 / 9 = 853 wide,
  // and the odd pixel left over halves to an offset of 0. A side never drops below 1, which is why
  // 1 x 1 in 16:9 stays 1 x 1 although 9 / 16 rounds to 0.
  const Case cases[] = {
      {1920, 1080, 0, {240, 0, 1440, 1080}},
      {1920, 1080, 1, {0, 0, 1920, 1080}},
      {1920, 1200, 1, {0, 60, 1920, 1080}},
      {1280, 1024, 0, {0, 32, 1280, 960}},
      {1, 1, 1, {0, 0, 1, 1}},
      {640, 480, 0, {0, 0, 640, 480}},
      {768, 480, 0, {64, 0, 640, 480}},
      {854, 480, 0, {107, 0, 640, 480}},
      {854, 480, 1, {0, 0, 853, 480}},
      {768, 480, 2, {0, 0, 768, 480}},
      {640, 480, 1, {0, 60, 640, 360}},
      {640, 480, 2, {0, 40, 640, 400}},
      {854, 480, 7, {43, 0, 768, 480}},  // any other mode is 16:10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(FitUiViewport(c.w, c.h, c.mode), c.expected);
  }
  // A zero width or height is refused rather than giving an empty rectangle, which ToLogical could
  // not divide by. The catch block is there to compare the message as well as the type.
  for (const auto& [w, h] : {std::pair{0u, 480u}, {640u, 0u}}) {
    try {
      FitUiViewport(w, h, 0);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Empty UI viewport");
    }
  }
}

TEST(ToLogical, MapsTargetPixelsBack) {
  struct Case {
    UiViewport v;
    float px;
    float py;
    UiPoint expected;
  };
  // Results are floored, not truncated: 239.9 lies 0.1 left of the viewport and must give -1,
  // since truncation would give 0 and count as inside. The far edge is exclusive: pixel 1679 gives
  // 1439 * 640 / 1440 = 639, while 1680 gives 640, outside the canvas.
  const Case cases[] = {
      {{240, 0, 1440, 1080}, 240.0f, 0.0f, {0, 0}},     {{240, 0, 1440, 1080}, 1679.0f, 1079.0f, {639, 479}},
      {{240, 0, 1440, 1080}, 239.9f, -0.1f, {-1, -1}},  {{240, 0, 1440, 1080}, 1680.0f, 1080.0f, {640, 480}},
      {{64, 0, 640, 480}, 64.0f, 10.5f, {0, 10}},        // 768 x 480 window in 4:3
      {{107, 0, 640, 480}, 746.0f, 479.0f, {639, 479}},  // 854 x 480 window in 4:3
      {{0, 60, 640, 360}, 320.0f, 60.0f, {320, 0}},      // 640 x 480 window in 16:9
      {{0, 60, 640, 360}, 639.0f, 419.0f, {639, 478}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.px) + ", " + std::to_string(c.py));
    EXPECT_EQ(ToLogical(c.v, c.px, c.py), c.expected);
  }
}

class UiPresenterTest : public ::testing::Test {
 protected:
  explicit UiPresenterTest(std::uint32_t width = 640, std::uint32_t height = 480)
      : screen_(testing::SampleUiPalette(), 640, 480, false), overlay_(testing::SampleUiPalette(), 640, 480, true) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(backend_.Initialize(width, height));
  }

  // Returns copies in the order recorded, so a result stays valid after ClearCalls or further
  // drawing.
  std::vector<Call> CallsOf(const std::string& operation) const {
    std::vector<Call> found;
    for (const Call& c : backend_.Calls()) {
      if (c.operation == operation) found.push_back(c);
    }
    return found;
  }

  RecordingBackend backend_;
  UiCanvas screen_;
  UiCanvas overlay_;
};

TEST_F(UiPresenterTest, AnUnchangedCanvasUploadsOnce) {
  UiPresenter presenter(backend_, kFirst);
  screen_.Clear(18);
  presenter.PresentScreen(screen_);
  presenter.PresentScreen(screen_);
  // The second present finds the canvas unchanged and reuses the texture, yet still clears and
  // draws, as every frame needs its quad.
  EXPECT_EQ(CallsOf("UpdateImage").size(), 1u);
  EXPECT_EQ(CallsOf("Clear").size(), 2u);
  ASSERT_EQ(CallsOf("Draw").size(), 2u);
  // One changed pixel is enough to upload again. The overlay's first present adds the third upload
  // and its second adds none, so each layer tracks its own changes.
  screen_.PutPixel(639, 479, 17);
  presenter.PresentScreen(screen_);
  presenter.PresentOverlay(overlay_);
  presenter.PresentOverlay(overlay_);
  const std::vector<Call> uploads = CallsOf("UpdateImage");
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[1].texture, kFirst);
  EXPECT_EQ(uploads[2].texture, kFirst + 1);
}

TEST_F(UiPresenterTest, ProfilerTimesConversionAndSubmission) {
  namespace r = osk::renderer;
  std::filesystem::path path = std::filesystem::temp_directory_path() / "quorvel_ui_profile_";
  // The clock count gives each run its own file name.
  path += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  r::FrameProfiler profiler;
  r::ProfileOptions options;
  options.enabled = true;
  options.delay_ms = 0;
  ASSERT_TRUE(profiler.Open(path, {}, options, 640, 480, {}));
  // The presenter's constructor takes no profiler, so this global has to be set before the
  // presents that are to be timed.
  r::g_frameProfiler = &profiler;
  profiler.EndFrame(true);
  UiPresenter presenter(backend_, kFirst);
  presenter.PresentScreen(screen_);
  presenter.PresentOverlay(overlay_);
  ASSERT_NE(profiler.current, nullptr);
  EXPECT_EQ(profiler.current->cpu_calls[r::kTimerUiConvert], 2u);
  EXPECT_EQ(profiler.current->cpu_calls[r::kTimerUiSubmit], 2u);
  EXPECT_EQ(profiler.current->draws, 0u);  // the recording backend reports no draws
  // Closed before the removal, as Windows will not normally delete a file that is still open.
  profiler.Close("session_end");
  std::filesystem::remove(path);
}

TEST_F(UiPresenterTest, QuadsCoverTheViewportWithTheLayerState) {
  UiPresenter presenter(backend_, kFirst);
  presenter.PresentScreen(screen_);
  presenter.PresentOverlay(overlay_);
  const std::vector<Call> draws = CallsOf("Draw");
  ASSERT_EQ(draws.size(), 2u);
  for (const Call& draw : draws) {
    EXPECT_EQ(draw.primitive, 4u);
    ASSERT_EQ(draw.vertices.size(), 6u);
    EXPECT_EQ(draw.state.depth_test, 0);
    EXPECT_EQ(draw.state.depth_write, 0);
    EXPECT_EQ(draw.state.address_u, 3u);
    EXPECT_EQ(draw.state.address_v, 3u);
    EXPECT_EQ(draw.state.mipmaps, 0);
    // Two triangles share the diagonal from top left to bottom right. The edges run from -0.5 to
    // 639.5, 640 units wide, which puts whole coordinates on pixel centres and maps each texel to
    // one pixel. These values are exact in a float, so plain equality works.
    const float expected[6][4] = {{-0.5f, -0.5f, 0, 0}, {639.5f, -0.5f, 1, 0},  {639.5f, 479.5f, 1, 1},
                                  {-0.5f, -0.5f, 0, 0}, {639.5f, 479.5f, 1, 1}, {-0.5f, 479.5f, 0, 1}};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const osk::renderer::Vertex& v = draw.vertices[i];
      EXPECT_EQ(v.x, expected[i][0]);
      EXPECT_EQ(v.y, expected[i][1]);
      EXPECT_EQ(v.u, expected[i][2]);
      EXPECT_EQ(v.v, expected[i][3]);
      EXPECT_EQ(v.z, 0.0f);
      EXPECT_EQ(v.rhw, 1.0f);
      EXPECT_EQ(v.color, 0xFFFFFFFFu);
      EXPECT_EQ(v.specular, 0u);
    }
  }
  // The screen replaces what is beneath it, while the overlay blends so that its transparent parts
  // let the screen through.
  EXPECT_EQ(draws[0].state.blend, 0);
  EXPECT_EQ(draws[0].texture, kFirst);
  EXPECT_EQ(draws[1].state.blend, 1);
  EXPECT_EQ(draws[1].texture, kFirst + 1);
}

TEST_F(UiPresenterTest, AFailedUploadThrowsTheBackendTextAndIsRetried) {
  RecordingBackend fresh;  // not initialised: every upload fails
  UiPresenter presenter(fresh, kFirst);
  try {
    presenter.PresentScreen(screen_);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), fresh.LastError());
    EXPECT_NE(std::string(e.what()), "");
  }
  ASSERT_TRUE(fresh.Initialize(640, 480));
  // Drops whatever the failed attempt logged, leaving just the retry to count. The canvas has not
  // changed since, so an upload here proves that the failure was not remembered as a success.
  fresh.ClearCalls();
  presenter.PresentScreen(screen_);
  int uploads = 0;
  for (const Call& c : fresh.Calls()) uploads += c.operation == "UpdateImage" ? 1 : 0;
  EXPECT_EQ(uploads, 1);
}

TEST_F(UiPresenterTest, WorldViewWithTheCockpitBlackensTheBand) {
  UiPresenter presenter(backend_, kFirst);
  const auto world = backend_.CreateCompatible(640, 480);
  presenter.DrawWorldView(*world, false);
  EXPECT_EQ(CallsOf("Draw").size(), 1u);
  backend_.ClearCalls();
  presenter.DrawWorldView(*world, true);
  const std::vector<Call> draws = CallsOf("Draw");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(CallsOf("BindSharedImage").at(0).texture, kFirst + 2);
  EXPECT_EQ(draws[1].texture, kFirst + 2);
  EXPECT_EQ(draws[1].vertices[0].color, 0xFF000000u);
  // The band is the bottom quarter of the 480 rows: it starts at 360 and ends at 480, each less
  // the half pixel.
  EXPECT_EQ(draws[1].vertices[0].y, 359.5f);
  EXPECT_EQ(draws[1].vertices[2].y, 479.5f);
  EXPECT_EQ(draws[0].vertices[0].color, 0xFFFFFFFFu);

  RecordingBackend elsewhere;  // another device
  ASSERT_TRUE(elsewhere.Initialize(64, 48));
  try {
    // An image made by another backend cannot be bound here. The error text is that of the
    // presenter's own backend, not the one the image came from.
    presenter.DrawWorldView(elsewhere, false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), backend_.LastError());
  }
  EXPECT_THROW(presenter.DrawBackendImage(nullptr, {0, 0, 9, 9}, 1.0f), std::runtime_error);
  backend_.ClearCalls();
  // The rectangle's right and bottom are inclusive: 10 becomes 10 - 0.5 = 9.5 and 259 becomes 259
  // + 1 - 0.5 = 259.5. The last argument is the v coordinate at the bottom edge, so 0.5 shows the
  // upper half of the image.
  presenter.DrawBackendImage(world.get(), {10, 20, 329, 259}, 0.5f);
  const Call draw = CallsOf("Draw").at(0);
  EXPECT_EQ(draw.vertices[0].x, 9.5f);
  EXPECT_EQ(draw.vertices[2].y, 259.5f);
  EXPECT_EQ(draw.vertices[2].v, 0.5f);
}

// Leaving the inner scope destroys the presenter, which releases all six ids in order although
// just the screen was ever presented.
TEST_F(UiPresenterTest, ReleasesItsSixTextures) {
  {
    UiPresenter presenter(backend_, kFirst);
    presenter.PresentScreen(screen_);
  }
  const std::vector<Call> released = CallsOf("ReleaseTexture");
  ASSERT_EQ(released.size(), 6u);
  for (std::uint64_t i = 0; i < 6; ++i) EXPECT_EQ(released[i].texture, kFirst + i);
  EXPECT_FALSE(backend_.HasTexture(kFirst));
}

class WidePresenterTest : public UiPresenterTest {
 protected:
  WidePresenterTest() : UiPresenterTest(1920, 1080) {}
};

TEST_F(WidePresenterTest, LayersFitTheirViewports) {
  UiPresenter presenter(backend_, kFirst);
  presenter.SetAspectMode(1);
  EXPECT_EQ(presenter.InterfaceViewport(), (UiViewport{240, 0, 1440, 1080}));
  EXPECT_EQ(presenter.AspectViewport(), (UiViewport{0, 0, 1920, 1080}));
  // The plain overlay keeps to the 4:3 interface viewport, 1080 * 4 / 3 = 1440 wide from x = 240.
  // The two wide layers fill the whole aspect viewport.
  presenter.PresentOverlay(overlay_);
  presenter.PresentWideHud(overlay_);
  presenter.PresentWideOverlay(overlay_);
  const std::vector<Call> draws = CallsOf("Draw");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].vertices[0].x, 239.5f);
  EXPECT_EQ(draws[0].vertices[1].x, 1679.5f);
  EXPECT_EQ(draws[1].texture, kFirst + 5);
  EXPECT_EQ(draws[1].vertices[0].x, -0.5f);
  EXPECT_EQ(draws[1].vertices[1].x, 1919.5f);
  EXPECT_EQ(draws[2].texture, kFirst + 4);
  EXPECT_EQ(draws[2].state.blend, 1);
  presenter.SetAspectMode(2);  // 16:10 on 16:9: the interface is 4:3 inside (96, 0, 1728, 1080)
  EXPECT_EQ(presenter.AspectViewport(), (UiViewport{96, 0, 1728, 1080}));
  EXPECT_EQ(presenter.InterfaceViewport(), (UiViewport{240, 0, 1440, 1080}));
}

TEST_F(WidePresenterTest, BackdropFillsTheSideBandsOnce) {
  testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  UiPresenter presenter(backend_, kFirst);
  // Each of the first two calls draws a left and a right band, giving the four draws expected
  // below; the calls with false and with zero brightness add none. Brightness 2.0 is capped at
  // white, and the picture is uploaded once for all of them.
  presenter.DrawBackdrop(assets, true, 0.5f);  // mode 0 on 16:9 still has bands
  presenter.SetAspectMode(1);
  presenter.DrawBackdrop(assets, true, 2.0f);
  presenter.DrawBackdrop(assets, false, 1.0f);
  presenter.DrawBackdrop(assets, true, 0.0f);
  EXPECT_EQ(CallsOf("UploadTexture").size(), 1u);
  const std::vector<Call> draws = CallsOf("Draw");
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(draws[0].vertices[0].color, 0xFF808080u);  // grey = trunc(0.5 x 255 + 0.5) = 128
  EXPECT_EQ(draws[2].vertices[0].color, 0xFFFFFFFFu);
  // Left band (0, 0, 240, 1080) of a 64 x 48 picture: scale = max(1080 / 48, 240 / 32) = 22.5,
  // t spans all of it, s spans 240 / (22.5 x 64) = 1/6.
  const Call& left = draws[0];
  EXPECT_EQ(left.texture, kFirst + 3);
  EXPECT_EQ(left.vertices[0].x, -0.5f);
  EXPECT_EQ(left.vertices[1].x, 239.5f);
  EXPECT_FLOAT_EQ(left.vertices[1].u, 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(left.vertices[2].v, 1.0f);
  const Call& right = draws[1];
  EXPECT_EQ(right.vertices[0].x, 1679.5f);
  // The right band takes the picture's opposite edge, from 1 - 1/6 = 5/6 to 1.
  EXPECT_FLOAT_EQ(right.vertices[0].u, 5.0f / 6.0f);
  EXPECT_EQ(right.vertices[1].u, 1.0f);
}

TEST_F(UiPresenterTest, BackdropOnAFourByThreeTargetDrawsNothing) {
  testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  UiPresenter presenter(backend_, kFirst);
  // With no side bands to fill, the call returns before the picture is even uploaded.
  presenter.DrawBackdrop(assets, true, 1.0f);
  EXPECT_TRUE(CallsOf("Draw").empty());
  EXPECT_TRUE(CallsOf("UploadTexture").empty());
}

}  // namespace
}  // namespace quorvel::client::ui
