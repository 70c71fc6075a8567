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
#include "ui/message_panel.h"
#include "ui/text_dialog.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

// Compares index by index and stops at the first differing pixel, naming it. GTEST_SKIP and the
// ASSERT macros return from this helper only, so the calling test carries on with whatever follows
// the call.
void ExpectGolden(const UiCanvas& canvas, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(QUORVEL_UI_GOLDEN_DIR) / (name + ".plane");
  tools::IndexPlane plane{canvas.Width(), canvas.Height(), canvas.Indices()};
  if (std::getenv("QUORVEL_WRITE_GOLDEN") != nullptr) {
    const std::string text = tools::FormatIndexPlane(plane);
    tools::WriteBinaryFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    GTEST_SKIP() << "wrote " << path;
  }
  const tools::IndexPlane golden = tools::ReadIndexPlaneFile(path);
  // The sizes must match before the loop, because one offset i, worked out from the drawn plane's
  // width, indexes both planes.
  ASSERT_EQ(golden.width, plane.width);
  ASSERT_EQ(golden.height, plane.height);
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    for (std::uint32_t x = 0; x < plane.width; ++x) {
      const std::size_t i = std::size_t{y} * plane.width + x;
      // Widening to int makes gtest print the indices as numbers; bare std::uint8_t values would
      // print as characters.
      ASSERT_EQ(int{plane.indices[i]}, int{golden.indices[i]}) << name << " differs first at " << x << "," << y;
    }
  }
}

// folder_ must stay declared before assets_: members are built in declaration order, and assets_
// is constructed from folder_.Root().
class UiGolden : public ::testing::Test {
 protected:
  UiGolden() : assets_(folder_.Root()) {}
  testing::UiTestFolder folder_;
  UiAssets assets_;
};

// Corners are inclusive, so {0, 0, 31, 19} spans the whole 32 x 20 canvas. The order matters: the
// alpha fill lies inside the shaded square, and the ellipse cut comes last so that it acts on the
// finished drawing.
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
  // The clip is set after the ring, so it touches only the arrows. Row 24 is the last one inside
  // it, which leaves the arrow at y = 23 two rows at most.
  canvas.SetClip({0, 0, 29, 24});
  canvas.DrawStripMap(assets_.StripMap("marker_arrow"), 12, 13);
  canvas.DrawStripMap(assets_.StripMap("marker_arrow"), 12, 23);
  ExpectGolden(canvas, "strip_maps");
}

TEST_F(UiGolden, MaskedTextDialog) {
  UiCanvas canvas(assets_.Palette(), 120, 60, false);
  canvas.Clear(2);
  TextDialog dialog;
  dialog.Open({"Password:", 4, 4, 100, 50, 12, 1}, "hunter2");
  dialog.Draw(canvas, assets_, 400);
  ExpectGolden(canvas, "text_dialog_masked");

  // The mask shows one asterisk per byte, and the caret stands after them.
  UiCanvas plain(assets_.Palette(), 120, 60, false);
  plain.Clear(2);
  // Seven asterisks stand for the seven bytes of "hunter2", and the last field is 0 instead of 1,
  // so these are drawn as ordinary text. Both draws pass the same 400, which leaves masking as the
  // only difference.
  dialog.Open({"Password:", 4, 4, 100, 50, 12, 0}, "*******");
  dialog.Draw(plain, assets_, 400);
  EXPECT_EQ(plain.Indices(), canvas.Indices());
}

TEST_F(UiGolden, MessagePanelWithOpenEntry) {
  UiCanvas canvas(assets_.Palette(), 200, 90, false);
  canvas.Clear(0);
  MessagePanel panel;
  panel.rect = {14, 4, 184, 84};
  panel.scroll_bar.rect = {175, 7, 183, 81};
  panel.side_bars = true;
  // Enter goes in first to open the entry; the text event after it then has somewhere to put "gg
  // all".
  panel.HandleInput(
      [] {
        UiEvent e;
        e.key = kUiKeyEnter;
        e.down = true;
        return e;
      }(),
      1000);
  panel.HandleInput(
      [] {
        UiEvent e;
        e.kind = UiEventKind::kText;
        e.text = "gg all";
        return e;
      }(),
      1000);
  // The second line gives one colour index per byte: 4 for "RED:" and 13 for the rest, 17 in
  // total. The other two leave that list empty and rely on their single index.
  const std::vector<HudMessageLine> lines = {
      {"Welcome to the server", 18, {}},
      {"RED: hold the pad", 18, {40, 40, 40, 40, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18}},
      {"a long line that wraps onto the next row", 10, {}},
  };
  DrawMessagePanel(panel, canvas, assets_, lines, 1, 1200, "all");
  ExpectGolden(canvas, "message_panel");
}

}  // namespace
}  // namespace quorvel::client::ui
