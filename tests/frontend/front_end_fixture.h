/*
 * Sets up a front end over a folder of sample interface data and supplies short makers for
 * everything the tests feed into it. The event makers fill in the fields that belong to one kind
 * of event and leave the others at their defaults; tests pass the result to HandleInput and look
 * at the action returned. Player and TeamsSnapshot build the state that goes to Update or Draw.
 * The tests report the connection's phases themselves through OnConnectionPhase, so pages can be
 * reached without a server.
 */
#pragma once

// A front end over the sample interface data, and the interface events a player makes.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frontend/front_end.h"
#include "tests/ui/ui_test_folder.h"
#include "tools/sample_data/asset_encoders.h"
#include "ui/ui_assets.h"

namespace quorvel::client::frontend::testing {

inline std::map<std::string, std::vector<std::uint8_t>> PointerPicture() {
  std::vector<std::uint8_t> arrow(std::size_t{8} * 8, 0);
  // i * 8 + i moves one right and one down each time, so cells 0, 9, 18 and so on to 63 form a
  // diagonal of index 18 on a ground of 0.
  for (std::size_t i = 0; i < 8; ++i) arrow[i * 8 + i] = 18;
  return {{"mousepointer", tools::EncodeFlatBitmap(8, 8, arrow, true, 1, 1)}};
}

class FrontEndTest : public ::testing::Test {
 protected:
  FrontEndTest() : folder_(PointerPicture()), assets_(folder_.Root()), front_end_(assets_, "game.example.net", "") {}

  // The order of these three members matters: the assets read the folder's root and the front end
  // is built on the assets. Members are constructed in declaration order and destroyed in reverse.
  ui::testing::UiTestFolder folder_;
  ui::UiAssets assets_;
  FrontEnd front_end_;
};

inline ui::UiEvent KeyPress(std::int32_t key, std::int32_t x = 0, std::int32_t y = 0) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kKey;
  event.key = key;
  // Only the press is produced; no matching release follows.
  event.down = true;
  event.x = x;
  event.y = y;
  return event;
}

// A mouse click is an ordinary key event that carries a position, so it shares the key path.
inline ui::UiEvent Click(std::int32_t x, std::int32_t y) { return KeyPress(ui::kUiKeyMouse1, x, y); }

inline ui::UiEvent Typed(std::string text) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kText;
  // The whole string travels in one text event, not one event per character.
  event.text = std::move(text);
  return event;
}

inline ui::UiEvent PointerAt(std::int32_t x, std::int32_t y) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kPointerMove;
  event.x = x;
  event.y = y;
  return event;
}

inline ui::UiEvent Focus(bool gained) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kFocus;
  event.focus = gained;
  return event;
}

inline ui::UiEvent Wheel(std::int32_t notches, std::int32_t x, std::int32_t y) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kWheel;
  event.wheel = notches;
  event.x = x;
  event.y = y;
  return event;
}

inline RosterRow Player(std::string name, std::int32_t team, std::uint32_t first = 0, std::uint32_t second = 0,
                        std::uint32_t third = 0) {
  RosterRow row;
  row.name = std::move(name);
  // Tag, rank and kudos are fixed, so the expected row texts depend only on the name and the
  // counts passed in.
  row.tag = "TG";
  row.rank = "Cpl";
  row.kudos = 12;
  row.first_count = first;
  row.second_count = second;
  row.third_count = third;
  row.team = team;
  return row;
}

/// Two teams (1 red, 2 blue) with `red` and `blue` players; own team as given.
inline FrontEndSnapshot TeamsSnapshot(int red, int blue, std::int32_t own_team) {
  FrontEndSnapshot s;
  s.columns[0].name = "Red Legion";
  s.columns[0].team_id = 1;
  s.columns[1].name = "Blue Guard";
  s.columns[1].team_id = 2;
  // Red's counts give a ratio of 7 / 2, while blue's second count is 0 and so has no ratio.
  for (int i = 0; i < red; ++i) s.columns[0].players.push_back(Player("red" + std::to_string(i), 1, 7, 2, 4));
  for (int i = 0; i < blue; ++i) s.columns[1].players.push_back(Player("blue" + std::to_string(i), 2, 3, 0, 1));
  // The roster is the two columns joined, red first, so this has to run after both are filled.
  for (const auto& column : s.columns) s.roster.insert(s.roster.end(), column.players.begin(), column.players.end());
  s.own_team = own_team;
  return s;
}

}  // namespace quorvel::client::frontend::testing
