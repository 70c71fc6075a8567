#pragma once

// Where a typed chat line goes: "/word message" sends one line elsewhere,
// "//word message" also makes that destination the remembered one.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "net/session/session_records.h"

namespace quorvel::client {

enum ChatDestination : int {
  kChatToServer = 1,
  kChatToUplink = 2,
  kChatToAll = 3,
  kChatToTeam = 4,
  kChatToPlayer = 5,
  kChatToTarget = 6,
};

struct ChatRoute {
  int destination = kChatToAll;
  int value = 0;  // the player id for kChatToPlayer
  std::string message;
  bool remember = false;  // "//": the route becomes the remembered destination
  std::string error;      // non-empty: nothing is sent, the text is shown
};

/// Routes a non-empty typed line; the remembered destination serves a line without a prefix.
ChatRoute RouteChatLine(std::string_view text, int remembered_destination, int remembered_player,
                        const std::map<std::int32_t, PlayerRecord>& players);

}  // namespace quorvel::client
