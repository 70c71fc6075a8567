// The message log through the real path: chat messages handled by the session,
// the HUD snapshot built from it and the HUD drawn from the snapshot.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "net/session/game_session.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/hud/hud.h"
#include "ui/hud/hud_snapshot.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

namespace protocol = server::protocol;

net::Packet Packet(std::uint8_t opcode, protocol::ServerMessage message) {
  net::Packet packet;
  packet.opcode = opcode;
  packet.message = std::move(message);
  return packet;
}

net::Packet RosterPacket(std::uint32_t id, std::uint32_t team, std::string name, std::string tag) {
  protocol::AddToRosterMessage m;
  m.player_id = id;
  m.team = team;
  m.name = std::move(name);
  m.second_text = std::move(tag);
  return Packet(26, m);
}

net::Packet ChatPacket(std::int32_t kind, std::uint32_t sender, std::int32_t value, std::string text) {
  protocol::CommMessage m;
  m.kind = kind;
  m.sender_player_id = sender;
  m.value = value;
  m.text = std::move(text);
  return Packet(31, m);
}

// FNV-1a over the canvas rows around the message log (the radars left out).
std::uint64_t PanelHash(const UiCanvas& canvas) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint32_t y = 350; y < 472; ++y) {
    for (std::uint32_t x = 120; x + 120 < canvas.Width(); ++x) {
      h = (h ^ canvas.Indices()[y * canvas.Width() + x]) * 1099511628211ull;
    }
  }
  return h;
}

class HudChat : public ::testing::Test {
 protected:
  HudChat() : assets_(folder_.Root()), session_("no_data_folder") {
    session_.local_player_id = 2;
    session_.HandlePacket(RosterPacket(2, 1, "Me", ""), 0);
  }

  HudSnapshot Snapshot() const {
    const HudActions actions{};
    return BuildHudSnapshotWithRules(session_, &rules_, actions, 0.5f, 1000, true, false, nullptr);
  }

  std::uint64_t Frame(std::uint32_t width, bool dock_open = false) {
    UiCanvas canvas(assets_.Palette(), width, 480, true);
    HudSnapshot s = Snapshot();
    s.dock_open = dock_open;
    DrawHud(hud_, canvas, assets_, s, 1000, false);
    return PanelHash(canvas);
  }

  testing::UiTestFolder folder_;
  UiAssets assets_;
  GameSession session_;
  HudRules rules_;
  Hud hud_;
};

// Chat as players type it (at most 220 bytes of 32..126), notices with line
// feeds, words longer than a row, lines from both teams and from strangers.
void SendValidChat(GameSession& session, std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
  for (int i = 0; i < count; ++i) {
    std::string text;
    const int length = 1 + pick(220);
    const bool one_word = pick(6) == 0;
    while (static_cast<int>(text.size()) < length) {
      const int c = pick(40);
      text.push_back(!one_word && c < 6 ? ' ' : static_cast<char>(33 + (c * 7 + pick(90)) % 94));
    }
    switch (pick(4)) {
      case 0:
        text.insert(text.size() / 3, "\n");
        session.HandlePacket(ChatPacket(2, 0, 0, text), 0);
        break;
      case 1:
        session.HandlePacket(ChatPacket(5, 9, 5, text), 0);  // a stranger
        break;
      default:
        session.HandlePacket(ChatPacket(5, static_cast<std::uint32_t>(3 + pick(3)), 4 + pick(2), text), 0);
    }
  }
}

TEST_F(HudChat, ValidChatDrawsAsItAlwaysHas) {
  session_.HandlePacket(RosterPacket(3, 1, "Wingman", "[ACE]"), 0);
  session_.HandlePacket(RosterPacket(4, 2, "Opponent_with_a_long_nm", "[RED]"), 0);
  session_.HandlePacket(RosterPacket(5, 0, "Watcher", ""), 0);
  SendValidChat(session_, 7, 120);
  const std::uint64_t cut = CutMessageLines();

  // Expected: the canvases the panel drew when it wrapped every line every frame.
  const std::vector<std::uint64_t> expected = {0x93befa23db725996ull, 0xbe93bcfd08c3501dull, 0x56c43819cf776e38ull,
                                               0xf417a2ee7f6bc798ull, 0x14d000d9fa8020d7ull, 0x6f4e4136825eca2cull,
                                               0x6f4e4136825eca2cull};
  std::vector<std::uint64_t> hashes;
  hashes.push_back(Frame(640));
  hud_.message_panel.follow = false;
  hud_.message_panel.scroll_bar.ScrollBy(-7);
  hashes.push_back(Frame(640));
  hashes.push_back(Frame(854));
  hud_.message_panel.entry_active = true;
  hud_.message_panel.entry = std::string(150, 'e');
  hashes.push_back(Frame(640));
  hud_.message_panel.entry_active = false;
  hashes.push_back(Frame(768, true));
  SendValidChat(session_, 8, 9);
  hud_.message_panel.Reset();
  hashes.push_back(Frame(640));
  hashes.push_back(Frame(640));
  EXPECT_EQ(hashes, expected);
  EXPECT_EQ(CutMessageLines(), cut);
}

// A roster player whose name and tag are 4095 bytes each, then lines of 4094 line
// feeds or of 4095 letters (16 of them: the benchmark has the full log of 100): each
// line is wrapped once, in bytes looked at linear in its length, and keeps no more
// rows than the panel shows.
TEST_F(HudChat, TheLongestChatIsWrappedOnceIntoThePanelsRows) {
  std::string logged;
  SetUiFaultLog([&](const std::string& text) { logged += text + "\n"; });
  session_.HandlePacket(RosterPacket(3, 2, std::string(4095, 'n'), std::string(4095, 't')), 0);
  const std::string texts[] = {std::string(4094, '\n'), std::string(4095, 'x')};
  constexpr std::uint64_t kColumns = (501 - 142 - 5) / 6;
  constexpr std::size_t kPanelRows = (458 - 358 - 5) / 10;
  constexpr std::size_t kLines = 16;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.front() == '\n' ? "line feeds" : "letters");
    hud_.message_panel = MessagePanel{};
    session_.chat_log.clear();
    for (std::size_t i = 0; i < kLines; ++i) session_.HandlePacket(ChatPacket(5, 3, 4, text), 0);
    const std::uint64_t cut = CutMessageLines();
    Frame(640);
    const MessagePanel& panel = hud_.message_panel;
    const MessageWrapWork first = panel.wrap_work;
    EXPECT_EQ(first.lines, kLines);
    EXPECT_GT(first.rows, kLines * kPanelRows);
    EXPECT_LE(first.scanned_bytes, first.rows * (kColumns + 1));
    EXPECT_EQ(CutMessageLines(), cut + kLines);
    EXPECT_EQ(panel.scroll_bar.total, kLines * kPanelRows);
    ASSERT_EQ(panel.wrapped.size(), kLines);
    for (const WrappedMessageLine& line : panel.wrapped) {
      ASSERT_EQ(line.rows.size(), kPanelRows);
      EXPECT_EQ(line.rows.back().offset + line.rows.back().length, line.line.text.size() - (text.front() == '\n'));
    }

    Frame(640, true);  // the dock draws the panel twice
    EXPECT_EQ(panel.wrap_work.lines, first.lines);
    EXPECT_EQ(panel.wrap_work.rows, first.rows);
    EXPECT_EQ(panel.wrap_work.scanned_bytes, first.scanned_bytes);

    session_.HandlePacket(ChatPacket(5, 3, 4, "y" + text.substr(1)), 0);  // a line unlike the others
    Frame(640);
    EXPECT_EQ(panel.wrap_work.lines, first.lines + 1);
    EXPECT_LE(panel.wrap_work.scanned_bytes - first.scanned_bytes,
              (panel.wrap_work.rows - first.rows) * (kColumns + 1));
  }
  EXPECT_NE(logged.find("Message log kept the last 9 of a line's "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Message log kept", logged.find("Message log kept") + 1), std::string::npos) << logged;
  SetUiFaultLog(nullptr);
}

}  // namespace
}  // namespace quorvel::client::ui
