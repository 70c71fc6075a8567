/*
 * Feeds one table of address texts to ParseServerAddress with a default port of 4000. A row with a
 * host must come back as that host and port, while a row without one must throw
 * std::invalid_argument carrying exactly the row's message. The messages separate three refusals:
 * no text besides blanks, a port part that is not one to five digits, and an unusable host or a
 * port value out of range.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "frontend/server_address.h"

namespace quorvel::client::frontend {
namespace {

TEST(ParseServerAddress, AcceptsHostsAndPortsAndRefusesTheRestWithItsText) {
  struct Case {
    const char* name;
    const char* text;
    const char* host;  // nullptr: refused with `error`
    std::uint32_t port;
    const char* error;
  };
  // The digit count is judged before the value: 123456 has six digits and gets the form message,
  // while 70000 has five and gets the range message. 00001 also has five, so it passes and yields
  // 1.
  const Case cases[] = {
      {"host and default port within blanks", " \t game.example.net:2627 \r\n", "game.example.net", 2627, ""},
      {"host alone takes the default", "10.0.0.7", "10.0.0.7", 4000, ""},
      {"five-digit port", "h:65535", "h", 65535, ""},
      {"leading zeros", "h:00001", "h", 1, ""},
      {"bare colon", "host:", nullptr, 0, "Use a server address or address:port"},
      {"six digits", "host:123456", nullptr, 0, "Use a server address or address:port"},
      {"port with a letter", "host:26a7", nullptr, 0, "Use a server address or address:port"},
      {"second colon lands in the port", "host:26:27", nullptr, 0, "Use a server address or address:port"},
      {"signed port", "host:+2627", nullptr, 0, "Use a server address or address:port"},
      {"port 0", "host:0", nullptr, 0, "Use a server address and a port from 1 to 65535"},
      {"port 70000", "host:70000", nullptr, 0, "Use a server address and a port from 1 to 65535"},
      {"empty host", ":2627", nullptr, 0, "Use a server address and a port from 1 to 65535"},
      {"blank inside the host", "my host:2627", nullptr, 0, "Use a server address and a port from 1 to 65535"},
      {"tab inside the host", "my\thost", nullptr, 0, "Use a server address and a port from 1 to 65535"},
      {"blanks only", " \t\r\n ", nullptr, 0, "Enter a server Internet address"},
      {"nothing", "", nullptr, 0, "Enter a server Internet address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.host != nullptr) {
      const ServerAddress address = ParseServerAddress(c.text, 4000);
      EXPECT_EQ(address.host, c.host);
      EXPECT_EQ(address.port, c.port);
      continue;
    }
    try {
      ParseServerAddress(c.text, 4000);
      // Reached only if the call returned. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace quorvel::client::frontend
