/*
 * Writes small ini files and reads each back through ReadConnectIni, covering what the file adds
 * to the address and port rules: sections, key case, blanks, missing entries and the fixed port
 * buffer. Each row gets its own temporary folder, so no file carries over to the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/connect_ini.h"
#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using testing::TempFolder;

TEST(ReadConnectIni, SmallFiles) {
  struct Case {
    const char* name;
    std::string content;  // "<none>": no file at all
    bool valid;
    std::string address;
    std::uint32_t port;
  };
  const std::string longest(253, 'h');
  // A port of 15 characters fills the buffer and looks the same as one that was cut off, so it is
  // refused even though its value is 2627. Otherwise the row ending in 802627 would be taken as
  // port 80.
  const Case cases[] = {
      {"address, default port", "[connect]\r\naddress=127.0.0.1\r\n", true, "127.0.0.1", 2627},
      {"address and port", "[connect]\r\naddress=game.example.org\r\nport=2700\r\n", true, "game.example.org", 2700},
      {"blanks around values", "[connect]\r\naddress = host \r\nport = 80 \r\n", true, "host", 80},
      {"empty port", "[connect]\r\naddress=h\r\nport=\r\n", true, "h", 2627},
      {"section name in other case", "[CONNECT]\r\nADDRESS=h\r\n", true, "h", 2627},
      {"253 characters", "[connect]\r\naddress=" + longest + "\r\n", true, longest, 2627},
      {"254 characters", "[connect]\r\naddress=" + longest + "h\r\n", false, "", 0},
      {"port 0", "[connect]\r\naddress=h\r\nport=0\r\n", false, "", 0},
      {"port 65535", "[connect]\r\naddress=h\r\nport=65535\r\n", true, "h", 65535},
      {"port 65536", "[connect]\r\naddress=h\r\nport=65536\r\n", false, "", 0},
      {"port 80x", "[connect]\r\naddress=h\r\nport=80x\r\n", false, "", 0},
      // The port is read into 16 characters: 15 and a terminator.
      {"port of 14 characters", "[connect]\r\naddress=h\r\nport=00000000002627\r\n", true, "h", 2627},
      {"port that fills the buffer", "[connect]\r\naddress=h\r\nport=000000000002627\r\n", false, "", 0},
      {"port cut off to 80", "[connect]\r\naddress=h\r\nport=0000000000000802627\r\n", false, "", 0},
      {"port cut off before its letter", "[connect]\r\naddress=h\r\nport=00000000000002627x\r\n", false, "", 0},
      {"leading dash", "[connect]\r\naddress=-h\r\n", false, "", 0},
      {"underscore", "[connect]\r\naddress=a_b\r\n", false, "", 0},
      {"no address", "[connect]\r\nport=80\r\n", false, "", 0},
      {"other section", "[server]\r\naddress=h\r\n", false, "", 0},
      {"empty file", "", false, "", 0},
      {"no file", "<none>", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::filesystem::path file = temp.path() / "connect.ini";
    // Binary mode keeps CR LF from becoming CR CR LF. The unnamed stream closes at the end of the
    // statement, so the content is on disk before the read. Empty content still creates a file,
    // unlike the missing-file row.
    if (c.content != "<none>") std::ofstream(file, std::ios::binary) << c.content;
    const ConnectTarget target = ReadConnectIni(file);
    EXPECT_EQ(target.valid, c.valid);
    // Requiring both flags means a wrong verdict is reported once, without further mismatches from
    // an address and port that carry no meaning.
    if (c.valid && target.valid) {
      EXPECT_EQ(target.address, c.address);
      EXPECT_EQ(target.port, c.port);
    }
  }
}

}  // namespace
}  // namespace quorvel::client
