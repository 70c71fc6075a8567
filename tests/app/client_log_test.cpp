#include "app/client_log.h"

#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

// Expected texts from `date -u -d @SECONDS`.
TEST(FormatUtcTime, FormatsInUtc) {
  struct Case {
    std::int64_t seconds;
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {0, "%Y-%m-%dT%H:%M:%SZ", "1970-01-01T00:00:00Z"},
      {1791792309, "%Y-%m-%dT%H:%M:%SZ", "2026-10-12T08:05:09Z"},
      {1791792309, "%Y%m%d-%H%M%S", "20261012-080509"},
      {951782400, "%Y-%m-%dT%H:%M:%SZ %a %j", "2000-02-29T00:00:00Z Tue 060"},
      {4102444799, "%Y%m%d-%H%M%S %a %j", "20991231-235959 Thu 365"},
      {-1, "%Y-%m-%dT%H:%M:%SZ", "1969-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatUtcTime(c.format, c.seconds), c.text);
  }
}

TEST(FormatUtcTime, ResultMustFitA32ByteBuffer) {
  // A date is 10 bytes: 31 bytes and the terminating zero fit, 32 do not.
  EXPECT_EQ(FormatUtcTime("%Y-%m-%d%Y-%m-%d%Y-%m-%dx", 1791792309), "2026-10-122026-10-122026-10-12x");
  EXPECT_EQ(FormatUtcTime("%Y-%m-%d%Y-%m-%d%Y-%m-%dxy", 1791792309), "");
}

TEST(FormatLogLine, EscapesControlBytesSoNoLineCanBeForged) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "Connected to 127.0.0.1", "T Connected to 127.0.0.1\n"},
      {"path keeps backslashes", "C:\\Games\\x", "T C:\\Games\\x\n"},
      {"forged line", "hi\r\n2026-10-12T08:05:09Z Crashed: x", "T hi\\r\\n2026-10-12T08:05:09Z Crashed: x\n"},
      {"tab", "a\tb", "T a\\tb\n"},
      {"escape and delete", "\x1b[31m\x7f", "T \\x1B[31m\\x7F\n"},
      {"nul byte", std::string("a\0b", 3), "T a\\x00b\n"},
      {"UTF-8 kept",
       "Gr\xc3\xbc\xc3\x9f"
       "e",
       "T Gr\xc3\xbc\xc3\x9f"
       "e\n"},
      {"empty", "", "T \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogLine("T", c.text), c.line);
  }
}

TEST(StartLineText, NamesVersionInstallationAndPlayerFolder) {
  EXPECT_EQ(StartLineText("2026.10.15-dx12-present.1", "C:\\Games\\Launcher", "D:\\p"),
            "Quorvel 2026.10.15-dx12-present.1 started. Installation: C:\\Games\\Launcher. "
            "Player folder: D:\\p");
  EXPECT_EQ(StartLineText("", "", "D:\\p"), "Quorvel development build started. Installation: . Player folder: D:\\p");
}

}  // namespace
}  // namespace quorvel::client
