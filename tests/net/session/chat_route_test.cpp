/*
 * Checks how a chat line becomes a destination, value, message and remember flag. A word after a
 * slash is tried as a command first and then against player names, while a line without a slash
 * goes to the destination passed in.
 */
#include "net/session/chat_route.h"

#include <gtest/gtest.h>

#include "tests/net/session/session_test_support.h"

namespace quorvel::client {
namespace {

using testing::Roster;

TEST(ChatRouteTest, PrefixTable) {
  const std::map<std::int32_t, PlayerRecord> players = {
      {1, Roster(1, "Alpha")}, {2, Roster(2, "Alfred")}, {3, Roster(3, "Bravo")}};
  struct Case {
    // Commands win over names: "/a" gives 3 although Alpha and Alfred both start with it, whereas
    // "/al" is no command and is ambiguous.
    const char* text;
    int destination;
    int value;
    const char* message;
    bool remember;
    const char* error;
  };
  // The remembered destination is 5 (player 2) throughout.
  const Case cases[] = {
      {"hello", 5, 2, "hello", false, ""},
      {"/team hi there", 4, 0, "hi there", false, ""},
      {"//team hi", 4, 0, "hi", true, ""},
      {"/T hi", 4, 0, "hi", false, ""},
      {"/a x", 3, 0, "x", false, ""},
      {"/ALL x", 3, 0, "x", false, ""},
      {"/s x", 1, 0, "x", false, ""},
      {"/server", 1, 0, "", false, ""},
      {"/ta x", 6, 0, "x", false, ""},
      {"/target x", 6, 0, "x", false, ""},
      {"/uplink x", 2, 0, "x", false, ""},
      {"/bra hi", 5, 3, "hi", false, ""},  // part of one name
      {"/BRAVO hi", 5, 3, "hi", false, ""},
      {"//alpha", 5, 1, "", true, ""},                         // only changes the remembered destination
      {"/al hi", 3, 0, "hi", false, "Ambiguous player name"},  // Alpha and Alfred
      {"/ hi", 3, 0, "hi", false, "Ambiguous player name"},    // an empty word matches everyone
      {"/zulu hi", 3, 0, "hi", false, "Invalid message destination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ChatRoute route = RouteChatLine(c.text, 5, 2, players);
    EXPECT_EQ(route.error, c.error);
    EXPECT_EQ(route.remember, c.remember);
    // The destination, value and message in the error rows are never compared; only the error and
    // the remember flag are.
    if (route.error.empty()) {
      EXPECT_EQ(route.destination, c.destination);
      EXPECT_EQ(route.value, c.value);
      EXPECT_EQ(route.message, c.message);
    }
  }
}

TEST(ChatRouteTest, LoneSlashWithFewerThanTwoPlayersIsInvalid) {
  const std::map<std::int32_t, PlayerRecord> one = {{1, Roster(1, "Alpha")}};
  // The empty word would fit Alpha alone, yet a single match is not accepted here, and the error
  // differs from the ambiguous one two players give.
  EXPECT_EQ(RouteChatLine("/ hi", 3, 0, one).error, "Invalid message destination");
  EXPECT_EQ(RouteChatLine("/", 3, 0, {}).error, "Invalid message destination");
}

}  // namespace
}  // namespace quorvel::client
