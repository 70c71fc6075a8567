#include "app/client_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "app/client_log_state.h"

namespace quorvel::client {
namespace {

struct LogState {
  std::mutex mutex;
  bool on = false;
  std::wstring path;
};

// Never destroyed: crash handlers and other threads may log during exit.
LogState& State() {
  static LogState* const state = new LogState;
  return *state;
}

void PrintLine(std::string_view text) {
  const std::string line = FormatLogLine(FormatUtcTime("%Y-%m-%dT%H:%M:%SZ"), text);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

void WriteLogLine(std::string_view text) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.on) PrintLine(text);
}

std::wstring LogFilePath() {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  return state.path;
}

namespace log_state {

void TurnOn(std::wstring log_file_path) {
  LogState& state = State();
  std::lock_guard lock(state.mutex);
  state.on = true;
  state.path = std::move(log_file_path);
}

void WriteLineWithoutWaiting(std::string_view text) {
  LogState& state = State();
  std::unique_lock lock(state.mutex, std::try_to_lock);
  // "on" only ever goes from false to true, so reading it unlocked is safe
  // enough for a process that is going down.
  if (state.on) PrintLine(text);
}

std::mutex& Mutex() { return State().mutex; }

}  // namespace log_state

std::string FormatUtcTime(const char* format) {
  return FormatUtcTime(format, static_cast<std::int64_t>(std::time(nullptr)));
}

std::string FormatUtcTime(const char* format, std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds{unix_seconds}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  std::tm broken{};
  broken.tm_year = static_cast<int>(date.year()) - 1900;
  broken.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  broken.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  broken.tm_hour = static_cast<int>(clock.hours().count());
  broken.tm_min = static_cast<int>(clock.minutes().count());
  broken.tm_sec = static_cast<int>(clock.seconds().count());
  broken.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  broken.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof(buffer), format, &broken);
  return std::string(buffer, length);
}

std::string EscapeLogText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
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
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0xF]);
    }
  }
  return escaped;
}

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
