// One HUD frame (snapshot and raster) with 100 chat lines in the message log: a
// roster player whose name and tag are 4095 bytes each sending 4094 line feeds or
// 4095 letters, beside valid chat of 220 bytes. The second argument adds a new
// line every frame, as a flood of 20 a second at 20 frames a second would, each
// unlike the one before it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "net/session/game_session.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/hud/hud.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace {

using namespace quorvel::client;
using namespace quorvel::client::ui;
namespace protocol = quorvel::server::protocol;

net::Packet Packet(std::uint8_t opcode, protocol::ServerMessage message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

// Arg 0: 0 line feeds, 1 letters, 2 valid chat; arg 1: a new line every frame.
void BM_HudFrameWithChat(benchmark::State& state) {
  const testing::UiTestFolder folder;
  UiAssets assets(folder.Root());
  GameSession session("no_data_folder");
  session.local_player_id = 2;
  const bool valid = state.range(0) == 2;
  protocol::AddToRosterMessage roster;
  roster.player_id = 3;
  roster.team = 2;
  roster.name = valid ? "Opponent" : std::string(4095, 'n');
  roster.second_text = valid ? "[RED]" : std::string(4095, 't');
  session.HandlePacket(Packet(26, roster), 0);
  protocol::CommMessage chat;
  chat.kind = 5;
  chat.sender_player_id = 3;
  chat.value = 4;
  chat.text = state.range(0) == 0 ? std::string(4094, '\n') : std::string(valid ? 220 : 4095, 'x');
  if (valid) {
    for (std::size_t i = 5; i < chat.text.size(); i += 6) chat.text[i] = ' ';  // words of five letters
  }
  for (int i = 0; i < 100; ++i) session.HandlePacket(Packet(31, chat), 0);
  session.TakePendingPackets();
  Hud hud;
  UiCanvas canvas(assets.Palette(), 640, 480, true);
  const HudRules rules;
  const HudActions actions{};
  for (auto _ : state) {
    if (state.range(1) != 0) {
      chat.text.back() = chat.text.back() == 'x' ? 'y' : 'x';  // unlike the line before it
      session.HandlePacket(Packet(31, chat), 0);
      session.TakePendingPackets();  // as the frame does
    }
    const HudSnapshot s = BuildHudSnapshotWithRules(session, &rules, actions, 0.5f, 1000, true, false, nullptr);
    DrawHud(hud, canvas, assets, s, 1000, false);
    benchmark::DoNotOptimize(canvas.Indices().data());
  }
}
BENCHMARK(BM_HudFrameWithChat)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
