/*
 * Feeds address and port text straight to ParseConnectTarget, without a file. Each row states
 * whether the pair is accepted and, if so, the narrow address and numeric port that must result.
 * The rows sit on both sides of the limits: 253 and 254 characters, ports 0, 1, 65535 and 65536.
 */
#include "app/connect_ini.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::client {
namespace {

TEST(ParseConnectTarget, AddressAndPortRules) {
  const std::wstring longest(253, L'a');
  const std::wstring too_long(254, L'a');
  struct Case {
    const char* name;
    std::wstring address;
    std::wstring port;
    bool valid;
    std::string expect_address;
    std::uint32_t expect_port;
  };
  // An empty port means 2627, and 080 is read as decimal 80. U+0161 has the low byte 61, the
  // letter a, so narrowing before checking would wrongly accept that host.
  const Case cases[] = {
      {"address without port", L"127.0.0.1", L"", true, "127.0.0.1", 2627},
      {"host name and port", L"game-1.example.org", L"2700", true, "game-1.example.org", 2700},
      {"lowest port", L"h", L"1", true, "h", 1},
      {"highest port", L"h", L"65535", true, "h", 65535},
      {"leading zeros", L"h", L"080", true, "h", 80},
      {"253 characters", longest, L"", true, std::string(253, 'a'), 2627},
      {"digit first", L"9host", L"", true, "9host", 2627},
      {"port 0", L"h", L"0", false, "", 0},
      {"port 65536", L"h", L"65536", false, "", 0},
      {"port with letters after", L"h", L"80x", false, "", 0},
      {"negative port", L"h", L"-1", false, "", 0},
      {"signed port", L"h", L"+80", false, "", 0},
      {"huge port", L"h", L"99999999999999", false, "", 0},
      {"empty address", L"", L"80", false, "", 0},
      {"leading dash", L"-host", L"", false, "", 0},
      {"leading dot", L".host", L"", false, "", 0},
      {"underscore", L"my_host", L"", false, "", 0},
      {"blank inside", L"my host", L"", false, "", 0},
      {"254 characters", too_long, L"", false, "", 0},
      {"non-ASCII letter", L"h\u00e9te", L"", false, "", 0},
      {"letter whose low byte is an ASCII letter", L"h\u0161", L"", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConnectTarget target = ParseConnectTarget(c.address, c.port);
    ASSERT_EQ(target.valid, c.valid);
    // A refused target is judged by its flag alone; the empty address and 0 in those rows are not
    // compared.
    if (c.valid) {
      EXPECT_EQ(target.address, c.expect_address);
      EXPECT_EQ(target.port, c.expect_port);
    }
  }
}

}  // namespace
}  // namespace quorvel::client
