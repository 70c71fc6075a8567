#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Private to the log and crash code.
namespace quorvel::client::log_state {

/// What a rotation did with a full log.
enum class Rotation {
  kMoved,    // moved to kEarlierLogName; a fresh client.log follows
  kEmptied,  // could not be moved, or no fresh file opens again: emptied, its lines dropped
  kKept,     // no fresh client.log could be opened: the lines go on at the end of the full file
  kLost,     // nothing could be opened: the lines go nowhere until the next rotation
};

/// Where the log's bytes go: client.log through standard output on Windows.
class LogOutput {
 public:
  virtual ~LogOutput() = default;
  /// Appends the bytes as they are.
  virtual void Write(std::string_view bytes) = 0;
  /// The size in bytes of the part being written, with what other code
  /// printed into it.
  virtual std::uint64_t Size() = 0;
  /// Moves the full file aside (see kEarlierLogName) and starts an empty one.
  virtual Rotation Rotate() = 0;
};

/// Where a full client.log goes.
inline constexpr char kEarlierLogName[] = "client.earlier.log";

/// Milliseconds of a clock.
using Clock = std::int64_t (*)();

/// The log's clocks: the wall clock (milliseconds since 1970, UTC) stamps the
/// lines; the steady one, which never goes back, times the holds and the
/// seconds of the limits, so that a wall clock set back or forward holds no
/// line and opens no limit. Null: the system's.
struct LogClocks {
  Clock wall = nullptr;
  Clock steady = nullptr;
};

/// One moment on both clocks.
struct LogTime {
  std::int64_t steady_ms = 0;
  std::int64_t wall_ms = 0;
};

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
  void Post(std::string_view text, LogTime now);
  /// Sums past seconds, writes lines held for hold_ms and rotates a file that
  /// other prints filled; called a few times a second.
  void Tick(LogTime now);
  /// Writes the held lines (before other code prints into the file).
  void WriteHeld();
  /// Sums the current second, writes every held line and then `text` when it
  /// is not empty; from then on every line is written at once (the end of the
  /// run, a crash).
  void Finish(LogTime now, std::string_view text = {});
  /// Writes one line at once without touching the writer's state, for a
  /// thread that could not take the log mutex.
  void WriteUnguarded(std::string_view text, LogTime now);

  const LogCounts& Counts() const { return counts_; }

 private:
  struct Kind {
    int lines = 0;
    std::uint64_t more = 0;
    std::string example;
  };

  /// `stamp_second`: the wall clock's second the line is stamped with.
  void Emit(std::string_view text, std::int64_t stamp_second);
  void WriteOut(std::string_view bytes);
  void SumSecond();
  void RotateIfFull();
  const std::string& TimeText(std::int64_t second);

  std::unique_ptr<LogOutput> output_;
  LogLimits limits_;
  LogCounts counts_;
  bool holding_ = true;
  LogTime now_;

  std::int64_t second_ = 0;        // of the kinds below, on the steady clock
  std::int64_t second_stamp_ = 0;  // the wall clock's second when it began
  std::unordered_map<std::uint64_t, std::size_t> kind_index_;
  std::vector<Kind> kinds_;  // in the order they first came this second
  int lines_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t other_more_ = 0;

  std::int64_t written_second_ = 0;  // steady
  int written_lines_ = 0;
  std::string held_;
  std::int64_t held_since_ms_ = 0;  // steady

  std::uint64_t file_bytes_ = 0;  // as last asked, and the writer's bytes since
  bool kept_full_file_ = false;   // the lines go on in a full file (Rotation::kKept)

  std::int64_t time_second_ = 0;
  std::string time_text_;
};

/// Switches logging on for the rest of the process, writing to `output`;
/// tests give their own output and clocks.
void TurnOn(std::wstring log_file_path, std::unique_ptr<LogOutput> output, LogClocks clocks = {},
            LogLimits limits = {});

/// What tests put in the way of the Windows log's file calls.
struct LogFileHooks {
  /// Runs just before a rotation opens the fresh client.log.
  void (*before_fresh_log)(const std::filesystem::path& fresh) = nullptr;
};

/// InitLogging (Windows build only) with hooks.
void InitLogging(const std::filesystem::path& player_folder, LogFileHooks hooks);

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
