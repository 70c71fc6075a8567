/*
 * Turns posted text into time-stamped lines and limits how many of them reach the log's output.
 * The free functions lock one process-wide state and pass the text, with a reading of two clocks,
 * to its LogWriter. There Post counts the line by kind, Emit stamps it and holds it or passes it
 * on, and WriteOut writes it and rotates a full file. Lines over a second's limits are only
 * counted, until a Post or Tick in another second turns the counts into "... more" lines. Nothing
 * is written before TurnOn supplies an output.
 */
#include "app/client_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "app/client_log_state.h"

namespace quorvel::client {
namespace {

using log_state::LogCounts;
using log_state::LogWriter;

constexpr char kLineTimeFormat[] = "%Y-%m-%dT%H:%M:%SZ";
// How much of a summed kind's first line its "... more" line shows.
constexpr std::size_t kExampleBytes = 60;
// How long a crash report waits for a thread that holds the log mutex.
constexpr int kCrashWaitMs = 100;

// The mutex guards the other fields. While it is held, `on` being true means that `writer` is set.
struct LogState {
  std::mutex mutex;
  bool on = false;
  std::wstring path;
  std::unique_ptr<LogWriter> writer;
  log_state::LogClocks clocks;
};

// Never destroyed: crash handlers and other threads may log during exit.
LogState& State() {
  // A static local is initialised once, even when two threads log their first line at the same
  // moment.
  static LogState* const state = new LogState;
  return *state;
}

std::int64_t SystemMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

log_state::LogTime Now(const LogState& state) {
  const log_state::LogClocks& clocks = state.clocks;
  return {clocks.steady != nullptr ? clocks.steady() : SteadyMilliseconds(),
          clocks.wall != nullptr ? clocks.wall() : SystemMilliseconds()};
}

// Rounds down for negative times too: -1 gives -1, where plain division would give 0 and make the
// second around zero twice as long.
std::int64_t SecondOf(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

// The kind of a line: its text with each run of digits as one '#', so that
// lines differing only in numbers count together.
std::uint64_t KindOf(std::string_view text) {
  // 64-bit FNV-1a. "took 5 ms" and "took 1234 ms" are both hashed as "took # ms" and so share one
  // kind.
  std::uint64_t hash = 14695981039346656037ull;
  bool in_digits = false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && in_digits) continue;
    in_digits = digit;
    hash ^= static_cast<unsigned char>(digit ? '#' : c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The start of a line, cut at a character's start.
std::string Example(std::string_view text) {
  if (text.size() <= kExampleBytes) return std::string(text);
  // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts at
  // byte 59, byte 60 is such a byte, so the cut moves back to 59 and the character is left out
  // whole.
  std::size_t cut = kExampleBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

namespace log_state {

LogWriter::LogWriter(std::unique_ptr<LogOutput> output, LogLimits limits)
    : output_(std::move(output)), limits_(limits) {}

// The order matters: the past second is summed and overdue held lines are written before this line
// is counted, so the summaries come ahead of the new second's first line.
void LogWriter::Post(std::string_view text, LogTime now) {
  now_ = now;
  const std::int64_t second = SecondOf(now.steady_ms);
  if (second != second_) {
    SumSecond();
    second_ = second;
    second_stamp_ = SecondOf(now.wall_ms);
  }
  if (!held_.empty() && now.steady_ms - held_since_ms_ >= limits_.hold_ms) WriteHeld();
  const std::uint64_t kind = KindOf(text);
  const auto found = kind_index_.find(kind);
  if (found != kind_index_.end() && kinds_[found->second].lines >= limits_.lines_per_kind) {
    // Only the count grows; the text is dropped. With a limit of 10, 25 like lines in one second
    // give 10 lines and later "... 15 more lines like".
    ++kinds_[found->second].more;
    ++counts_.summed_lines;
    return;
  }
  // Kinds never seen this second count together once the second is full.
  if (lines_ >= limits_.lines_per_second || (lines_ > 0 && bytes_ + text.size() > limits_.bytes_per_second)) {
    // The byte limit asks for an earlier line in the second, so a single line larger than the
    // whole limit still passes. A kind already written this second but below its own limit is
    // counted here too.
    ++other_more_;
    ++counts_.summed_lines;
    return;
  }
  if (found == kind_index_.end()) {
    // The index is the position the push_back below will fill, so it has to be taken first.
    kind_index_.emplace(kind, kinds_.size());
    kinds_.push_back({1, 0, Example(text)});
  } else {
    ++kinds_[found->second].lines;
  }
  ++lines_;
  bytes_ += text.size();
  Emit(text, SecondOf(now.wall_ms));
}

// Covers the time when nobody posts. `second_` stays as it is: further ticks sum empty counts,
// which writes nothing, and the next Post starts the new second.
void LogWriter::Tick(LogTime now) {
  now_ = now;
  if (SecondOf(now.steady_ms) != second_) SumSecond();
  if (!held_.empty() && now.steady_ms - held_since_ms_ >= limits_.hold_ms) WriteHeld();
  // Other code's prints count too.
  file_bytes_ = output_->Size();
  RotateIfFull();
}

void LogWriter::WriteHeld() {
  if (held_.empty()) return;
  const std::string bytes = std::exchange(held_, {});
  WriteOut(bytes);
}

void LogWriter::Finish(LogTime now, std::string_view text) {
  now_ = now;
  // The summaries may join the held lines, so they are made first and written with them. Turning
  // holding off any earlier would let them overtake lines still held.
  SumSecond();
  WriteHeld();
  holding_ = false;
  if (!text.empty()) Emit(text, SecondOf(now.wall_ms));
}

// Formats the time afresh instead of using TimeText, whose cached string the thread holding the
// mutex may be changing.
void LogWriter::WriteUnguarded(std::string_view text, LogTime now) {
  output_->Write(FormatLogLine(FormatUtcTime(kLineTimeFormat, SecondOf(now.wall_ms)), text));
}

void LogWriter::Emit(std::string_view text, std::int64_t stamp_second) {
  const std::string line = FormatLogLine(TimeText(stamp_second), text);
  const std::int64_t now_second = SecondOf(now_.steady_ms);
  if (now_second != written_second_) {
    written_second_ = now_second;
    written_lines_ = 0;
  }
  // A line is written directly only while nothing is held, or it would overtake older lines. With
  // a limit of 16, the 17th line of a second starts the buffer and later ones join it.
  if (!holding_ || (held_.empty() && written_lines_ < limits_.lines_written_at_once)) {
    ++written_lines_;
    WriteOut(line);
    return;
  }
  // The hold is timed from the first held line, so a steady stream cannot keep putting off the
  // write.
  if (held_.empty()) held_since_ms_ = now_.steady_ms;
  held_ += line;
  if (held_.size() >= limits_.held_bytes) WriteHeld();
}

// Takes one line or the whole held batch. The size is checked after the write, so a batch is not
// split between two files.
void LogWriter::WriteOut(std::string_view bytes) {
  output_->Write(bytes);
  // The file's own size is asked for only when the lines alone would fill it.
  file_bytes_ += bytes.size();
  if (file_bytes_ >= limits_.file_bytes) file_bytes_ = output_->Size();
  RotateIfFull();
}

// Goes straight to Emit, so the summaries are not themselves counted or limited. They carry the
// stamp of the second they sum up, not of the moment they are written.
void LogWriter::SumSecond() {
  for (const Kind& kind : kinds_) {
    if (kind.more == 0) continue;
    Emit("... " + std::to_string(kind.more) + " more lines like \"" + kind.example + "\"", second_stamp_);
  }
  if (other_more_ != 0) Emit("... " + std::to_string(other_more_) + " more lines of other kinds", second_stamp_);
  // The index holds positions in `kinds_`, so the two are cleared together.
  kinds_.clear();
  kind_index_.clear();
  lines_ = 0;
  bytes_ = 0;
  other_more_ = 0;
}

void LogWriter::RotateIfFull() {
  const std::uint64_t size = file_bytes_;
  if (size < limits_.file_bytes) return;
  const Rotation rotation = output_->Rotate();
  ++counts_.rotations;
  const std::string earlier = kEarlierLogName;
  // A log that goes on in the earlier file fills that file, not client.log.
  std::string text =
      (kept_full_file_ ? "The log reached " : "client.log reached ") + std::to_string(size) + " bytes and ";
  switch (rotation) {
    case Rotation::kMoved:
      text += "was moved to " + earlier + "; the log goes on here";
      break;
    case Rotation::kEmptied:
      text += kept_full_file_ ? "still no fresh client.log can be opened; " + earlier +
                                    ", where the log goes on, was emptied and its lines dropped"
                              : "could not be moved to " + earlier + "; its lines were dropped";
      break;
    case Rotation::kKept:
      text += "was moved to " + earlier + ", but no fresh client.log can be opened; the log goes on at the end of " +
              earlier;
      break;
    case Rotation::kLost:
      text += "neither a fresh client.log nor " + earlier + " can be opened; these lines go nowhere";
      break;
  }
  text += " (rotation " + std::to_string(counts_.rotations) + ")";
  // Changed only after the text is built, because its wording depends on which file had filled up.
  // The other two results leave the flag alone.
  if (rotation == Rotation::kKept) kept_full_file_ = true;
  if (rotation == Rotation::kMoved) kept_full_file_ = false;
  const std::string line = FormatLogLine(TimeText(SecondOf(now_.wall_ms)), text);
  // Written straight to the output: WriteOut would come back into this method.
  output_->Write(line);
  file_bytes_ = line.size();
}

const std::string& LogWriter::TimeText(std::int64_t second) {
  // The empty check covers the first call, when second 0 would otherwise match the initial
  // `time_second_` and return no text.
  if (time_text_.empty() || second != time_second_) {
    time_second_ = second;
    time_text_ = FormatUtcTime(kLineTimeFormat, second);
  }
  return time_text_;
}

}  // namespace log_state

// The clocks are read with the mutex held, so times reach the writer in the same order as the
// lines.
void WriteLogLine(std::string_view text) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.on) state.writer->Post(text, Now(state));
}

void TickLog() { log_state::Tick(); }

// Leaves the running second's counts alone; their "... more" lines still come when that second is
// over.
void FlushLog() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.on) state.writer->WriteHeld();
}

std::wstring LogFilePath() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  return state.path;
}

namespace log_state {

void TurnOn(std::wstring log_file_path, std::unique_ptr<LogOutput> output, LogClocks clocks, LogLimits limits) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.writer = std::make_unique<LogWriter>(std::move(output), limits);
  state.clocks = clocks;
  state.on = true;
  state.path = std::move(log_file_path);
}

// Lines still held and counts not yet summed are dropped with the writer.
void TurnOff() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.on = false;
  state.path.clear();
  state.writer.reset();
  state.clocks = {};
}

void WriteLineWithoutWaiting(std::string_view text) {
  LogState& state = State();
  std::unique_lock lock(state.mutex, std::try_to_lock);
  // Tries again after each sleep of a millisecond instead of blocking, since the thread that holds
  // the mutex may never let it go.
  for (int waited = 0; !lock.owns_lock() && waited < kCrashWaitMs; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    static_cast<void>(lock.try_lock());
  }
  // "on" only ever goes from false to true, so reading it unlocked is safe
  // enough for a process that is going down.
  if (!state.on) return;
  if (lock.owns_lock()) {
    // Finish also ends the holding, so lines logged after the report do not wait in a buffer.
    state.writer->Finish(Now(state), text);
  } else {
    // The held lines may be half changed: only the report's own line goes out.
    state.writer->WriteUnguarded(text, Now(state));
  }
}

void Tick() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.on) state.writer->Tick(Now(state));
}

void Finish() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.on) return;
  // Ticks before the counts are read, so that a rotation due by now is among them.
  state.writer->Tick(Now(state));
  const LogCounts counts = state.writer->Counts();
  std::string text;
  if (counts.summed_lines != 0 || counts.rotations != 0) {
    text = "This run's log summed " + std::to_string(counts.summed_lines) +
           " lines into \"... more\" lines and was "
           "rotated " +
           std::to_string(counts.rotations) + " times";
  }
  state.writer->Finish(Now(state), text);
}

LogCounts Counts() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  return state.on ? state.writer->Counts() : LogCounts{};
}

std::mutex& Mutex() { return State().mutex; }

}  // namespace log_state

std::string FormatUtcTime(const char* format) {
  return FormatUtcTime(format, static_cast<std::int64_t>(std::time(nullptr)));
}

std::string FormatUtcTime(const char* format, std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds{unix_seconds}};
  // Rounds to the earlier day, which keeps the time of day positive before 1970 as well: -1
  // becomes 23:59:59 on 31 December 1969.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  std::tm broken{};
  // A tm counts years from 1900, and months and days of the year from 0: 1 March 2024 gives 124, 2
  // and 60.
  broken.tm_year = static_cast<int>(date.year()) - 1900;
  broken.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  broken.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  broken.tm_hour = static_cast<int>(clock.hours().count());
  broken.tm_min = static_cast<int>(clock.minutes().count());
  broken.tm_sec = static_cast<int>(clock.seconds().count());
  broken.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  broken.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  char buffer[32];
  // Returns 0 when the text and its terminator do not fit, which makes the result empty. The log's
  // own format needs 20 characters.
  const std::size_t length = std::strftime(buffer, sizeof(buffer), format, &broken);
  return std::string(buffer, length);
}

std::string EscapeLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up pass the comparison below and UTF-8 text stays whole.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped.push_back(c);
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += "\\x";
      // One hex digit for each half of the byte: 0x1B becomes \x1B.
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0xF]);
    }
  }
  return escaped;
}

// Only `text` is escaped; `time_text` goes in as given and must hold no line feed of its own.
std::string FormatLogLine(std::string_view time_text, std::string_view text) {
  std::string line(time_text);
  line += ' ';
  line += EscapeLogText(text);
  line += '\n';
  return line;
}

std::string StartLineText(std::string_view build_version, std::string_view launcher_root,
                          std::string_view player_folder) {
  std::string line = "Quorvel ";
  line += build_version.empty() ? std::string_view("development build") : build_version;
  line += " started. Installation: ";
  line += launcher_root;
  line += ". Player folder: ";
  line += player_folder;
  return line;
}

}  // namespace quorvel::client
