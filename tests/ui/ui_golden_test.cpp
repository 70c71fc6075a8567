// Small drawings compared with reviewed index planes under tests/ui/golden/.
// QUORVEL_WRITE_GOLDEN=1 rewrites the files instead; look at each with
// quorvel_ui_plane_png before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/ui_plane_png/index_plane_file.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

void ExpectGolden(const UiCanvas& canvas, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(QUORVEL_UI_GOLDEN_DIR) / (name + ".plane");
  tools::IndexPlane plane{canvas.Width(), canvas.Height(), canvas.Indices()};
  if (std::getenv("QUORVEL_WRITE_GOLDEN") != nullptr) {
    const std::string text = tools::FormatIndexPlane(plane);
    tools::WriteBinaryFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    GTEST_SKIP() << "wrote " << path;
  }
  const tools::IndexPlane golden = tools::ReadIndexPlaneFile(path);
  ASSERT_EQ(golden.width, plane.width);
  ASSERT_EQ(golden.height, plane.height);
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    for (std::uint32_t x = 0; x < plane.width; ++x) {
      const std::size_t i = std::size_t{y} * plane.width + x;
      ASSERT_EQ(int{plane.indices[i]}, int{golden.indices[i]}) << name << " differs first at " << x << "," << y;
    }
  }
}

class UiGolden : public ::testing::Test {
 protected:
  UiGolden() : assets_(folder_.Root()) {}
  testing::UiTestFolder folder_;
  UiAssets assets_;
};

TEST_F(UiGolden, PanelOfFillsBevelsAndShades) {
  UiCanvas canvas(assets_.Palette(), 32, 20, true);
  canvas.Clear(1);
  canvas.FillRect({2, 2, 29, 17}, 143);
  canvas.DrawBevel({2, 2, 29, 17}, 11, false);
  canvas.FillRect({5, 5, 14, 14}, 10);
  canvas.DrawBevel({5, 5, 14, 14}, 1, true);
  canvas.ShadeRect({17, 5, 26, 14}, 0.5f);
  canvas.FillRectAlpha({20, 8, 23, 11}, 232, 166);
  canvas.ClearOutsideEllipse({0, 0, 31, 19});
  ExpectGolden(canvas, "panel");
}

TEST_F(UiGolden, TextOnATiledBox) {
  UiCanvas canvas(assets_.Palette(), 48, 24, false);
  canvas.TileImage(assets_.Image("brown/12"), {0, 0, 47, 23}, 1.0f, 3, 0);
  canvas.DrawColoredText(assets_, 1, 2, 1, "Hi 42!", 18);
  canvas.DrawShadedText(assets_, 0, 2, 12, "OK?\nabc", 0.6f);
  ExpectGolden(canvas, "text");
}

TEST_F(UiGolden, StripMapsClipped) {
  UiCanvas canvas(assets_.Palette(), 30, 30, false);
  canvas.Clear(2);
  canvas.DrawStripMap(assets_.StripMap("radar_ring"), 2, 2);
  canvas.SetClip({0, 0, 29, 24});
  canvas.DrawStripMap(assets_.StripMap("marker_arrow"), 12, 13);
  canvas.DrawStripMap(assets_.StripMap("marker_arrow"), 12, 23);
  ExpectGolden(canvas, "strip_maps");
}

}  // namespace
}  // namespace quorvel::client::ui
