/*
 * Checks how a launcher ticket is read byte by byte from a source, judged, and put in place of the
 * password. Test input is a string wrapped as a ByteSource, which hands out one character per call
 * and counts what was taken. The raw reader is tested for where it stops, the taking step for what
 * it accepts and what a refusal leaves untouched, and the option parser for the order in which
 * ticket and password apply. A last test covers the wiping of a string.
 */
#include "app/launcher_ticket.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/options.h"

namespace quorvel::client {
namespace {

// 24 characters, all URL-safe Base64, beginning with the generation's name.
const std::string kTicket = "Q3abcdefghijklmnopqrs_-9";
const std::string kRefusal = "Invalid launcher ticket handoff; relaunch from Quorvel3";

struct StringSource {
  std::shared_ptr<std::size_t> consumed = std::make_shared<std::size_t>(0);
  ByteSource source;
};

// The closure owns the bytes and shares the counter with the returned struct, so a test can see
// how much was consumed even through a copy of the source.
StringSource FromString(std::string bytes) {
  StringSource s;
  s.source = [bytes = std::move(bytes), consumed = s.consumed](char& c) {
    if (*consumed >= bytes.size()) return false;
    c = bytes[(*consumed)++];
    return true;
  };
  return s;
}

// The plus and padding cases keep the right length, 23 + 1 = 24, so the alphabet alone refuses
// them. With "\r\n" the carriage return counts as a 25th character.
TEST(LauncherTicket, AcceptsOnlyExactlyOneWellFormedTicket) {
  ASSERT_EQ(kTicket.size(), 24u);
  struct Case {
    const char* name;
    std::string input;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"line feed ends it", kTicket + "\n", true},
      {"end of input ends it", kTicket, true},
      {"input after the line feed is not read", kTicket + "\nrest", true},
      {"carriage return before the line feed", kTicket + "\r\n", false},
      {"23 characters", kTicket.substr(0, 23) + "\n", false},
      {"25 characters", kTicket + "A\n", false},
      {"far too long", kTicket + std::string(100, 'A'), false},
      {"empty input", "", false},
      {"wrong generation", "Q4" + kTicket.substr(2), false},
      {"lower-case generation", "q3" + kTicket.substr(2), false},
      {"standard Base64 plus", kTicket.substr(0, 23) + "+", false},
      {"padding", kTicket.substr(0, 23) + "=", false},
      {"blank inside", kTicket.substr(0, 10) + " " + kTicket.substr(11), false},
      {"zero byte inside", kTicket.substr(0, 10) + std::string(1, '\0') + kTicket.substr(11), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringSource input = FromString(c.input);
    std::string password = "typed";
    if (c.accepted) {
      TakeLauncherTicket(input.source, password);
      EXPECT_EQ(password, kTicket);
    } else {
      try {
        TakeLauncherTicket(input.source, password);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), kRefusal);
      }
      // A refusal leaves the earlier password as it was.
      EXPECT_EQ(password, "typed");
    }
  }
}

TEST(LauncherTicket, ReadsNoMoreThanOneByteBeyondATicket) {
  StringSource input = FromString(kTicket + "ABCDEFGH");
  EXPECT_EQ(ReadLauncherTicket(input.source), kTicket + "A");
  EXPECT_EQ(*input.consumed, 25u);

  StringSource line = FromString(kTicket + "\nnext");
  EXPECT_EQ(ReadLauncherTicket(line.source), kTicket);
  EXPECT_EQ(*line.consumed, 25u);  // the line feed, not the next line
}

TEST(LauncherTicket, StopsAtAReadFailure) {
  int calls = 0;
  const ByteSource failing = [&calls](char& c) {
    // Three bytes succeed and the fourth call fails; calls ends at 4 only if the reader does not
    // try again.
    if (++calls > 3) return false;
    c = 'Q';
    return true;
  };
  EXPECT_EQ(ReadLauncherTicket(failing), "QQQ");
  EXPECT_EQ(calls, 4);
}

// Both options write the same field in argument order, so the one given last stays.
TEST(LauncherTicket, LaterOfPasswordAndTicketWins) {
  {
    LaunchOptions options;
    ParseOptions(options, {"--password", "typed", "--launcher-ticket-stdin"}, FromString(kTicket + "\n").source);
    EXPECT_EQ(options.game.connection_settings.password, kTicket);
  }
  {
    LaunchOptions options;
    ParseOptions(options, {"--launcher-ticket-stdin", "--password", "typed"}, FromString(kTicket + "\n").source);
    EXPECT_EQ(options.game.connection_settings.password, "typed");
  }
}

TEST(LauncherTicket, InvalidTicketStopsTheParse) {
  LaunchOptions options;
  try {
    ParseOptions(options, {"--launcher-ticket-stdin", "--width", "800"}, FromString(kTicket + "\r\n").source);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), kRefusal);
  }
  // The ticket is refused before --width is reached, so the width is still 960 and not 800.
  EXPECT_EQ(options.width, 960u);
  EXPECT_EQ(options.game.connection_settings.password, "");
}

TEST(WipeSecret, ZeroesEveryByteAndKeepsTheLength) {
  std::string secret = "hunter2";
  WipeSecret(secret);
  EXPECT_EQ(secret, std::string(7, '\0'));
}

}  // namespace
}  // namespace quorvel::client
