/*
 * Splits a typed line into a destination and a message. Without a leading slash the whole line
 * goes to the remembered destination; otherwise the word after the slash is tried as a fixed
 * keyword, then as part of a player name. Nothing is stored here: failure comes back as error
 * text, and remember is only a flag for the caller.
 */
#include "net/session/chat_route.h"

#include <string>

#include "data/ascii_text.h"

namespace quorvel::client {
namespace {

std::string Lowered(std::string_view text) { return data::AsciiLower(std::string(text)); }

int DestinationOfWord(const std::string& word) {
  if (word == "a" || word == "all") return kChatToAll;
  if (word == "t" || word == "team") return kChatToTeam;
  if (word == "s" || word == "server") return kChatToServer;
  if (word == "ta" || word == "target") return kChatToTarget;
  if (word == "uplink") return kChatToUplink;
  return 0;
}

}  // namespace

ChatRoute RouteChatLine(std::string_view text, int remembered_destination, int remembered_player,
                        const std::map<std::int32_t, PlayerRecord>& players) {
  ChatRoute route;
  if (text.empty() || text.front() != '/') {
    route.destination = remembered_destination;
    route.value = remembered_player;
    route.message = std::string(text);
    return route;
  }
  // "//t hi" sets remember and leaves "t hi", so the word is "t" and the message "hi".
  route.remember = text.size() > 1 && text[1] == '/';
  const std::string_view rest = text.substr(route.remember ? 2 : 1);
  const std::size_t blank = rest.find(' ');
  const std::string word = Lowered(rest.substr(0, blank));
  if (blank != std::string_view::npos) route.message = std::string(rest.substr(blank + 1));

  if (const int destination = DestinationOfWord(word); destination != 0) {
    route.destination = destination;
    return route;
  }
  int matches = 0;
  std::int32_t match_id = 0;
  for (const auto& [id, player] : players) {
    if (Lowered(player.name).find(word) == std::string::npos) continue;
    ++matches;
    match_id = id;
  }
  // An empty word is found in every name, so a lone player would match "/ hi" without the second
  // test.
  if (matches == 1 && !word.empty()) {
    route.destination = kChatToPlayer;
    route.value = match_id;
    return route;
  }
  route.error = matches > 1 ? "Ambiguous player name" : "Invalid message destination";
  return route;
}

}  // namespace quorvel::client
