// Page drawings compared with reviewed index planes under tests/frontend/golden/.
// QUORVEL_WRITE_GOLDEN=1 rewrites the files instead; look at each with
// quorvel_ui_plane_png before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/team_box.h"
#include "tests/frontend/front_end_fixture.h"
#include "tests/ui/index_plane_golden.h"
#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/ui_plane_png/index_plane_file.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::frontend {
namespace {

using testing::FrontEndTest;
using testing::Player;
using testing::TeamsSnapshot;

// Pages are compared in crops: the parts each case is about.
void ExpectGoldenCrop(const ui::UiCanvas& canvas, const ui::UiRect& crop, const std::string& name) {
  // Both corners of a crop belong to it, hence the + 1: {11, 70, 310, 200} gives a plane of 300 by
  // 131 pixels.
  tools::IndexPlane plane{
      static_cast<std::uint32_t>(crop.x1 - crop.x0 + 1), static_cast<std::uint32_t>(crop.y1 - crop.y0 + 1), {}};
  for (std::int32_t y = crop.y0; y <= crop.y1; ++y) {
    for (std::int32_t x = crop.x0; x <= crop.x1; ++x) {
      // The canvas is indexed by its own width and the plane fills up row by row, so the plane's
      // pixels must later be indexed by the crop's width instead.
      plane.indices.push_back(canvas.Indices()[static_cast<std::size_t>(y) * canvas.Width() + x]);
    }
  }
  const std::filesystem::path path = std::filesystem::path(QUORVEL_FRONTEND_GOLDEN_DIR) / (name + ".plane");
  // The variable only has to exist; its value is not looked at. In this mode nothing is compared.
  // GTEST_SKIP returns from this helper alone, so the calling test goes on and writes its
  // remaining crops in the same run, and is then reported as skipped.
  if (std::getenv("QUORVEL_WRITE_GOLDEN") != nullptr) {
    const std::string text = tools::FormatIndexPlane(plane);
    tools::WriteBinaryFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    GTEST_SKIP() << "wrote " << path;
  }
  const tools::IndexPlane golden = tools::ReadIndexPlaneFile(path);
  // The sizes must agree before the loop below, because one index computed from the new plane's
  // width is used for both planes. A failed ASSERT leaves only this helper, so the caller still
  // checks its other crops.
  ASSERT_EQ(golden.width, plane.width);
  ASSERT_EQ(golden.height, plane.height);
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    for (std::uint32_t x = 0; x < plane.width; ++x) {
      const std::size_t i = std::size_t{y} * plane.width + x;
      // The indices are widened to int so that a failure prints numbers and not characters. The
      // message adds the crop's corner to give a position on the page: column 5 of a crop starting
      // at 11 is reported as 16.
      ASSERT_EQ(int{plane.indices[i]}, int{golden.indices[i]})
          << name << " differs first at " << x + crop.x0 << "," << y + crop.y0;
    }
  }
}

class FrontEndDrawing : public FrontEndTest {
 protected:
  // The palette comes from assets_, a member of the base class, which is fully built before
  // canvas_ is.
  FrontEndDrawing() : canvas_(assets_.Palette(), 640, 480, false) {}
  ui::UiCanvas canvas_;
};

// Covers a filled and an empty team column in one drawing. The snapshot goes straight to Draw
// without an Update, so the page must take the names and players from Draw's argument.
TEST_F(FrontEndDrawing, TeamsPageWithOneAndZeroPlayers) {
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  FrontEndSnapshot s = TeamsSnapshot(1, 0, 1);
  front_end_.Draw(canvas_, s, 100000, false);
  ExpectGoldenCrop(canvas_, {11, 70, 310, 200}, "teams_one_player");
  ExpectGoldenCrop(canvas_, {329, 70, 627, 260}, "teams_no_players");
  // Worked from the layout by hand: the own team's (left) box fills its header band
  // and list area with ramp 15's last index, 191 + 12; the other's stay 0. The
  // message log of team 1 is 228 with its closed entry strip in 14; the sample
  // skeleton draws rows 66, 350, 460 and columns 5, 634 in 9.
  ui::testing::ExpectPixels(canvas_, {
                                         {95, 80, 203, "left header band above the name"},
                                         {20, 330, 203, "left list area below the rows"},
                                         {430, 80, 0, "right header band"},
                                         {400, 300, 0, "right list area"},
                                         {300, 400, 228, "message log in team 1's colour"},
                                         {300, 454, 14, "its closed entry strip"},
                                         {200, 66, 9, "skeleton row"},
                                         {5, 200, 9, "skeleton column"},
                                     });
}

// A crest without the second level the teams page shows (a flat picture) is left
// out, counted, and the page is drawn as before around it.
TEST_F(FrontEndDrawing, AFlatCrestIsLeftOutOfTheTeamsPage) {
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  const FrontEndSnapshot s = TeamsSnapshot(1, 0, 1);
  // This drawing with the sample crest is the reference. The second one below uses the same
  // snapshot and the same time, so that the crest's picture is the only input that differs.
  front_end_.Draw(canvas_, s, 100000, false);
  std::map<std::string, std::vector<std::uint8_t>> pictures = testing::PointerPicture();
  // Only the red crest is replaced, by a 64 x 64 picture without further levels. The pointer
  // picture stays in the map, as in the fixture's own folder.
  pictures["red_crest"] = tools::EncodeFlatBitmap(64, 64, std::vector<std::uint8_t>(64 * 64, 200));
  ui::testing::UiTestFolder flat_folder(pictures);
  ui::UiAssets flat_assets(flat_folder.Root());
  FrontEnd flat(flat_assets, "game.example.net", "");
  flat.OnConnectionPhase(net::kStateReady, "", 0);
  ui::UiCanvas canvas(flat_assets.Palette(), 640, 480, false);
  // The count may already include draws made earlier, so it is read first and only its growth is
  // checked: one missing crest must add exactly one.
  const std::uint64_t before = ui::EmptyPictureDraws();
  ASSERT_NO_THROW(flat.Draw(canvas, s, 100000, false));
  EXPECT_EQ(ui::EmptyPictureDraws() - before, 1u);
  // The red crest's second level is 32 x 32 at (16, 75).
  bool differs_inside = false;
  for (std::int32_t y = 0; y < 480; ++y) {
    for (std::int32_t x = 0; x < 640; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x);
      // The bounds are inclusive: 16 + 32 - 1 = 47 and 75 + 32 - 1 = 106. Every pixel outside this
      // square must match the reference, while inside it a single different pixel is enough.
      if (x >= 16 && x <= 47 && y >= 75 && y <= 106) {
        differs_inside = differs_inside || canvas.Indices()[at] != canvas_.Indices()[at];
      } else {
        ASSERT_EQ(canvas.Indices()[at], canvas_.Indices()[at]) << x << "," << y;
      }
    }
  }
  // Without this check the test would also pass if the crest were missing from both drawings.
  EXPECT_TRUE(differs_inside) << "the crest is left out";
}

TEST_F(FrontEndDrawing, EntryPageWithAndWithoutAMap) {
  FrontEndSnapshot s = TeamsSnapshot(2, 1, 1);
  s.land_width = 342.0f;
  s.land_height = 343.0f;
  // One flag each for team 1, team 2 and team 0. By the mapping that FlagAt in the input tests
  // inverts, they land on page pixels (441, 146), (481, 186) and (461, 106), all within the crop
  // from (400, 100) to (519, 219).
  s.entry_points = {{40, 1, 150.5f, 200.5f, 0.0f}, {41, 2, 190.5f, 160.5f, 0.0f}, {42, 0, 170.5f, 240.5f, 0.0f}};
  front_end_.OnConnectionPhase(net::kStateReady, "", 0);
  // HandleInput takes no snapshot, so the flags have to reach the front end through Update before
  // the pointer event can find one under it.
  front_end_.Update(s, 1000);
  front_end_.EnterTeamPages(true);
  front_end_.HandleInput(testing::PointerAt(441, 146), 1000);  // over flag 40

  front_end_.Draw(canvas_, s, 100000, true);
  ExpectGoldenCrop(canvas_, {400, 100, 519, 219}, "entry_without_map");
  ExpectGoldenCrop(canvas_, {12, 100, 278, 345}, "entry_vehicle_and_roster");

  std::vector<std::uint8_t> stripes(std::size_t{16} * 16);
  // i / 16 is the row, so the map has horizontal stripes of indices 120 to 123 that repeat every
  // four rows: i = 37 is in row 2 and gets 122.
  for (std::size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<std::uint8_t>(120 + (i / 16) % 4);
  const data::Bitmap map = ui::testing::MakeBitmap(16, 16, stripes);
  // The snapshot holds only a pointer, so map has to stay alive until the Draw below is done. The
  // hover state and the crop are the same as before, which leaves the map as the one change
  // between the two golden files.
  s.map_image = &map;
  front_end_.Draw(canvas_, s, 100000, true);
  ExpectGoldenCrop(canvas_, {400, 100, 519, 219}, "entry_with_map");
}

// Two front ends get different passwords of the same length, six characters, at the same times.
// The whole pages must then be identical; passwords of unequal length could differ merely by the
// number of characters masked.
TEST_F(FrontEndDrawing, TitlePageNeverShowsTheTypedPassword) {
  front_end_.OnConnectionPhase(net::kStateEnterPassword, "", 0);
  front_end_.HandleInput(testing::Typed("secret"), 10);
  front_end_.Draw(canvas_, FrontEndSnapshot{}, 20, false);
  // Indices are copied here, so the comparison at the end does not depend on what happens to
  // canvas_ later.
  const std::vector<std::uint8_t> masked = canvas_.Indices();

  FrontEnd plain(assets_, "game.example.net", "");
  plain.OnConnectionPhase(net::kStateEnterPassword, "", 0);
  plain.HandleInput(testing::Typed("abcdef"), 10);
  ui::UiCanvas other(assets_.Palette(), 640, 480, false);
  plain.Draw(other, FrontEndSnapshot{}, 20, false);
  EXPECT_EQ(masked, other.Indices()) << "what the masked entry shows depends on the typed text";
}

TEST(FrontEndRows, TeamBoxAndEntryRosterFormats) {
  // Each row goes through both formatters, since they differ in column widths, in the count they
  // print and in how they show the ratio. The team box prints first_count and the roster
  // third_count; both divide first_count by second_count, so 7 / 2 appears as 3.50 in one and 3 in
  // the other.
  struct Case {
    const char* name;
    RosterRow row;
    const char* team_box;
    const char* entry_roster;
  };
  // Expected texts from Python's printf-style formatting of the same fields.
  RosterRow long_name = Player("ABCDEFGHIJKLMNOPQ", 2, 5, 0, 9);
  // Eight letters fill the roster's rank column exactly, while the team box cuts them to "Serg".
  long_name.rank = "Sergeant";
  long_name.tag = "XYZW";
  // Kudos are rounded, not cut off: 1234.6 prints as 1235, and the 0.4 of the next row as 0.
  long_name.kudos = 1234.6;
  RosterRow quarter = Player("x", 0, 9, 4, 0);
  // An empty rank and tag must still take up their column widths, or the numbers to their right
  // would shift.
  quarter.rank = "";
  quarter.tag = "";
  quarter.kudos = 0.4;
  const Case cases[] = {
      {"ratio 3.50 versus the integer 3", Player("red0", 1, 7, 2, 4), " Cpl red0            TG  12    7     3.50  ",
       "Cpl  red0           TG   12    4     3      "},
      {"no second count: N/A, names cut at 14 and 13", long_name, "Serg ABCDEFGHIJKLMN XYZW  1235  5     N/A",
       "Sergeant ABCDEFGHIJKLM XYZW   1235  9     N/A    "},
      {"2.25 against the whole 2", quarter, "     x                   0     9     2.25  ",
       "     x                   0     0     2      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatTeamBoxRow(c.row), c.team_box);
    EXPECT_EQ(FormatEntryRosterRow(c.row), c.entry_roster);
  }
}

}  // namespace
}  // namespace quorvel::client::frontend
