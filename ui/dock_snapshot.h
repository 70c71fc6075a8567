#pragma once

#include "ui/dock_screen.h"

namespace quorvel::client {
class GameSession;
}

namespace quorvel::server::protocol {
struct BehaviorMessage;
}

namespace quorvel::client::ui {

inline constexpr std::int32_t kRefuelPadType = 26;

/// The refuel pad screen's copy of the session: docking facts always, the loadout
/// once the server's rules have arrived and the own vehicle is a Tank or Scout.
DockSnapshot BuildDockSnapshot(const GameSession& session);
/// The same from a given copy of the server's rules; none fills only the docking facts.
DockSnapshot BuildDockSnapshot(const GameSession& session, const server::protocol::BehaviorMessage* behavior);

}  // namespace quorvel::client::ui
