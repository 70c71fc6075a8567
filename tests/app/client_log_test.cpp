#include "app/client_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/client_log_state.h"
#include "net/session/game_session.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;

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

// client.log as the writer sees it, with the earlier part it was rotated to.
class MemoryLog final : public log_state::LogOutput {
 public:
  void Write(std::string_view bytes) override { file += bytes; }
  std::uint64_t Size() override { return file.size(); }
  log_state::Rotation Rotate() override {
    earlier = std::exchange(file, {});
    return log_state::Rotation::kMoved;
  }
  std::string file;
  std::string earlier;
};

// 2026-10-12T08:05:09Z, as the formatting test above has it.
constexpr std::int64_t kStartMs = 1791792309000;
// The wall clock and the steady one, which the tests move as they please.
std::int64_t fake_now_ms = kStartMs;
std::int64_t fake_steady_ms = 0;
std::int64_t FakeNow() { return fake_now_ms; }
std::int64_t FakeSteady() { return fake_steady_ms; }
// Time passing: both clocks move on.
void Pass(std::int64_t ms) {
  fake_now_ms += ms;
  fake_steady_ms += ms;
}
constexpr log_state::LogClocks kFakeClocks{&FakeNow, &FakeSteady};

// Distinct texts without digits: each is a kind of its own.
std::string Letters(int number) {
  std::string text;
  do {
    text.push_back(static_cast<char>('a' + number % 26));
    number /= 26;
  } while (number != 0);
  return text;
}

// The log switched on with its real limits, a memory file and a clock the test moves.
class ClientLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_now_ms = kStartMs;
    fake_steady_ms = 5000;
    auto output = std::make_unique<MemoryLog>();
    log = output.get();
    log_state::TurnOn(L"client.log", std::move(output), kFakeClocks);
  }
  void TearDown() override { log_state::TurnOff(); }

  // The texts of the file's lines, each checked for its time stamp.
  std::vector<std::string> Texts(const std::string& file, const char* stamp = "2026-10-12T08:05:09Z ") const {
    std::vector<std::string> texts;
    std::size_t start = 0;
    for (std::size_t end = file.find('\n'); end != std::string::npos; end = file.find('\n', start)) {
      const std::string line = file.substr(start, end - start);
      EXPECT_EQ(line.rfind(stamp, 0), 0u) << line;
      texts.push_back(line.substr(std::string(stamp).size()));
      start = end + 1;
    }
    EXPECT_EQ(start, file.size()) << "unterminated last line";
    return texts;
  }

  MemoryLog* log = nullptr;
};

// Valid messages sent again and again within one second, through the session
// as the run wires it to the log.
TEST_F(ClientLogTest, AFloodOfOneKindGivesAFewLinesAndOneLineWithTheRestsCount) {
  struct Case {
    const char* name;
    net::Packet (*packet)(int);
    std::vector<std::string> lines;  // then the summary
    bool many_kinds;
  };
  const auto tier = [](int i) {
    return net::Packet{78, protocol::BandwidthTierMessage{static_cast<std::uint32_t>(i % 5), true}};
  };
  const auto match = [](int) { return net::Packet{63, protocol::RawMessage{}}; };
  const auto load = [](int i) { return net::Packet{62, protocol::LoadStatusMessage{"Loading " + Letters(i)}}; };
  const auto pad = [](int i) { return net::Packet{62, protocol::LoadStatusMessage{"Pad #" + std::to_string(i)}}; };
  std::vector<std::string> tiers(10);
  std::vector<std::string> loads(100);
  std::vector<std::string> pads(10);
  for (int i = 0; i < 100; ++i) {
    if (i < 10) tiers[i] = "Bandwidth tier accepted: " + std::to_string(i % 5);
    if (i < 10) pads[i] = "Pad #" + std::to_string(i);
    loads[i] = "Loading " + Letters(i);
  }
  const Case cases[] = {
      {"bandwidth tier replies", tier, tiers, false},
      {"match changes", match, std::vector<std::string>(10, "Server is changing the match"), false},
      {"load states of ever new texts", load, loads, true},
      {"load states that differ in numbers", pad, pads, false},
  };
  constexpr int kFlood = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GameSession session("no data");
    session.log_sink = [](const std::string& text) { WriteLogLine(text); };
    for (int i = 0; i < kFlood; ++i) session.HandlePacket(c.packet(i), 0);
    Pass(1000);  // the second is over
    log_state::Tick();

    std::vector<std::string> expected = c.lines;
    const std::string more = std::to_string(kFlood - c.lines.size());
    expected.push_back(c.many_kinds ? "... " + more + " more lines of other kinds"
                                    : "... " + more + " more lines like \"" + c.lines[0] + "\"");
    EXPECT_EQ(Texts(log->file), expected);
    EXPECT_EQ(log_state::Counts().summed_lines, kFlood - c.lines.size());
    TearDown();
  }
}

// A smaller file than the client's, so that a few seconds fill it.
TEST_F(ClientLogTest, AFloodOfLongLinesKeepsTheFileUnderItsCapByRotatingIt) {
  log_state::LogLimits limits;
  limits.file_bytes = std::uint64_t{256} * 1024;
  auto output = std::make_unique<MemoryLog>();
  log = output.get();
  log_state::TurnOn(L"client.log", std::move(output), kFakeClocks, limits);
  // Sixteen of these fill a second's bytes (64 KiB); ten seconds pass two caps.
  const std::string filler(4000, 'x');
  int line = 0;
  for (int second = 0; second < 10; ++second) {
    for (int i = 0; i < 18; ++i) WriteLogLine(Letters(line++) + " " + filler);
    Pass(1000);
    log_state::Tick();
    ASSERT_LT(log->file.size(), limits.file_bytes + limits.bytes_per_second) << "second " << second;
  }
  ASSERT_EQ(log_state::Counts().rotations, 2u);
  EXPECT_EQ(log_state::Counts().summed_lines, 10u * 2) << "two lines a second past its bytes";
  EXPECT_GE(log->earlier.size(), limits.file_bytes);
  // The fresh file says so first.
  const std::string first_line = log->file.substr(0, log->file.find('\n'));
  EXPECT_NE(first_line.find(" client.log reached " + std::to_string(log->earlier.size()) +
                            " bytes and was moved to client.earlier.log; the log goes on here (rotation 2)"),
            std::string::npos)
      << first_line;
}

// More lines in one second than are written at once: the rest wait in the
// buffer, and come out a second later, at the end of the run or before a
// crash report's line.
TEST_F(ClientLogTest, HeldLinesReachTheFileWithinASecondAtTheEndAndOnACrash) {
  struct Case {
    const char* name;
    void (*act)();
    const char* last;  // the line after the held ones
  };
  const Case cases[] = {
      {"the clock", [] { Pass(999), log_state::Tick(); }, nullptr},
      {"the end of the run", [] { log_state::Finish(); }, nullptr},
      {"a crash report", [] { log_state::WriteLineWithoutWaiting("Crashed: abort"); }, "Crashed: abort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Pass(1);
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
      lines.push_back("line " + Letters(i));
      WriteLogLine(lines.back());
    }
    ASSERT_LT(Texts(log->file).size(), lines.size()) << "nothing was held";
    c.act();
    if (c.last != nullptr) lines.emplace_back(c.last);
    EXPECT_EQ(Texts(log->file), lines);
    TearDown();
  }
}

// The wall clock set back or forward (by the user, or by the system's time
// service) times nothing: held lines reach the file a second later on the
// steady clock, and a new second's limits start with it. The lines keep the
// stamps of the wall clock they were posted at.
TEST_F(ClientLogTest, HeldLinesAndLimitsGoByTheSteadyClockWhateverTheWallClockDoes) {
  struct Case {
    const char* name;
    std::int64_t wall_step_ms;  // once the lines are posted
  };
  const Case cases[] = {
      {"the wall clock set back 10 minutes", -600000},
      {"the wall clock set forward 10 minutes", 600000},
      {"the wall clock standing still", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) {
      lines.push_back("line " + Letters(i));
      WriteLogLine(lines.back());
    }
    ASSERT_LT(Texts(log->file).size(), lines.size()) << "nothing was held";
    fake_now_ms += c.wall_step_ms;
    fake_steady_ms += 500;
    log_state::Tick();
    EXPECT_EQ(Texts(log->file), lines) << "held lines wait half a second of the steady clock";

    // Within a steady second a kind stays at its ten lines; the next second
    // sums the rest and starts afresh, whatever second the wall clock names.
    log->file.clear();
    fake_steady_ms += 500;
    for (int i = 0; i < 12; ++i) WriteLogLine("Pad #" + std::to_string(i));
    fake_steady_ms += 999;
    log_state::Tick();
    EXPECT_EQ(log_state::Counts().summed_lines, 2u);
    fake_steady_ms += 1;
    WriteLogLine("Pad #12");
    const std::string stamp = FormatUtcTime("%Y-%m-%dT%H:%M:%SZ ", (kStartMs + c.wall_step_ms) / 1000);
    const std::vector<std::string> texts = Texts(log->file, stamp.c_str());
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[10], "... 2 more lines like \"Pad #0\"");
    EXPECT_EQ(texts[11], "Pad #12");
    TearDown();
  }
}

}  // namespace
}  // namespace quorvel::client
