#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Private to the log and crash code.
namespace quorvel::client::log_state {

/// Where the log's bytes go: client.log through standard output on Windows.
class LogOutput {
 public:
  virtual ~LogOutput() = default;
  /// Appends the bytes as they are.
  virtual void Write(std::string_view bytes) = 0;
  /// The file's size in bytes, with what other code printed into it.
  virtual std::uint64_t Size() = 0;
  /// Moves the file aside (see kEarlierLogName) and starts an empty one;
  /// false when it could not be moved and was emptied instead.
  virtual bool Rotate() = 0;
};

/// Where a full client.log goes.
inline constexpr char kEarlierLogName[] = "client.earlier.log";

/// Milliseconds since 1970, UTC.
using Clock = std::int64_t (*)();

/// The log's bounds, far above what play posts (a handful of lines a second,
/// none of one kind more than a few times).
struct LogLimits {
  int lines_per_kind = 10;  // a second; the rest are summed into one "... more" line
  // Of all kinds a second; beyond either, lines of kinds not yet written that
  // second are summed into one "... more lines of other kinds".
  int lines_per_second = 100;
  std::size_t bytes_per_second = std::size_t{64} * 1024;
  int lines_written_at_once = 16;  // a second; later lines wait in the buffer
  std::size_t held_bytes = std::size_t{64} * 1024;
  std::int64_t hold_ms = 500;
  std::uint64_t file_bytes = std::uint64_t{4} * 1024 * 1024;
};

struct LogCounts {
  std::uint64_t summed_lines = 0;
  std::uint64_t rotations = 0;
};

/// The log's lines on their way to the file: lines of one kind (the text with
/// its digits left out) beyond the limits of a second are counted and summed
/// into "... N more" lines when the second is over; a busy second's lines are
/// held and written together; a file past its size is rotated. Not locked:
/// the log mutex guards it.
class LogWriter {
 public:
  explicit LogWriter(std::unique_ptr<LogOutput> output, LogLimits limits = {});

  /// A posted line, within the limits.
  void Post(std::string_view text, std::int64_t now_ms);
  /// Sums past seconds, writes lines held for hold_ms and rotates a file that
  /// other prints filled; called a few times a second.
  void Tick(std::int64_t now_ms);
  /// Writes the held lines (before other code prints into the file).
  void WriteHeld();
  /// Sums the current second, writes every held line and then `text` when it
  /// is not empty; from then on every line is written at once (the end of the
  /// run, a crash).
  void Finish(std::int64_t now_ms, std::string_view text = {});
  /// Writes one line at once without touching the writer's state, for a
  /// thread that could not take the log mutex.
  void WriteUnguarded(std::string_view text, std::int64_t now_ms);

  const LogCounts& Counts() const { return counts_; }

 private:
  struct Kind {
    int lines = 0;
    std::uint64_t more = 0;
    std::string example;
  };

  void Emit(std::string_view text, std::int64_t second);
  void WriteOut(std::string_view bytes);
  void SumSecond();
  void RotateIfFull();
  const std::string& TimeText(std::int64_t second);

  std::unique_ptr<LogOutput> output_;
  LogLimits limits_;
  LogCounts counts_;
  bool holding_ = true;
  std::int64_t now_ms_ = 0;

  std::int64_t second_ = 0;  // of the kinds below
  std::unordered_map<std::uint64_t, std::size_t> kind_index_;
  std::vector<Kind> kinds_;  // in the order they first came this second
  int lines_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t other_more_ = 0;

  std::int64_t written_second_ = 0;
  int written_lines_ = 0;
  std::string held_;
  std::int64_t held_since_ms_ = 0;

  std::uint64_t file_bytes_ = 0;  // as last asked, and the writer's bytes since

  std::int64_t time_second_ = 0;
  std::string time_text_;
};

/// Switches logging on for the rest of the process, writing to `output`;
/// tests give their own output and clock (null: the system's).
void TurnOn(std::wstring log_file_path, std::unique_ptr<LogOutput> output, Clock clock = nullptr,
            LogLimits limits = {});

/// Switches logging off again (tests only).
void TurnOff();

/// Writes a line at once, past the limits, after every held line: the crash
/// report's. Waits a little for the log mutex; when another thread keeps it
/// (perhaps the thread that crashed), the line alone is written without it.
void WriteLineWithoutWaiting(std::string_view text);

/// The writer's Tick with the log's clock.
void Tick();

/// The end of the run: stops the ticking, sums the current second, writes
/// the held lines and a line with the counts when anything was summed or
/// rotated; later lines are written at once.
void Finish();

/// The counts of the writer (zero while logging is off).
LogCounts Counts();

/// The log mutex itself (tests hold it to stand for a thread caught mid-line).
std::mutex& Mutex();

}  // namespace quorvel::client::log_state
