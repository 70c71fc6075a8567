// The presenter through the Direct3D 11 backend (WARP), read back pixel for pixel.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/ui_presenter.h"

namespace quorvel::client::ui {
namespace {

TEST(UiPresenterD3d11, ScreenAndOverlayLayersReachTheTarget) {
  osk::renderer::D3d11Backend backend;
  ASSERT_TRUE(backend.Initialize(64, 48, true, nullptr, 1, 0, nullptr, false)) << backend.LastError();
  const UiPalette& palette = testing::SampleUiPalette();
  UiCanvas screen(palette, 640, 480, false);
  screen.FillRect({0, 0, 319, 479}, 18);
  screen.FillRect({320, 0, 639, 479}, 139);
  UiCanvas overlay(palette, 640, 480, true);
  overlay.FillRect({0, 240, 639, 479}, 230);  // bottom half drawn, top half transparent
  {
    UiPresenter presenter(backend, UiPresenter::kDefaultFirstTexture);
    presenter.PresentScreen(screen);
    presenter.PresentOverlay(overlay);
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    // Pixel (x, y) of the 64 x 48 target samples logical (10x + 5, 10y + 5).
    EXPECT_EQ(pixels[10 * 64 + 5], palette.colours[18]);
    EXPECT_EQ(pixels[10 * 64 + 50], palette.colours[139]);
    EXPECT_EQ(pixels[40 * 64 + 5], palette.colours[230]);
    EXPECT_EQ(pixels[40 * 64 + 50], palette.colours[230]);
  }
  EXPECT_EQ(backend.TextureCount(), 1u);  // only the built-in white texture is left
}

}  // namespace
}  // namespace quorvel::client::ui
