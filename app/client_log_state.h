#pragma once

#include <mutex>
#include <string>
#include <string_view>

// Private to the log and crash code.
namespace quorvel::client::log_state {

/// Switches logging on for the rest of the process.
void TurnOn(std::wstring log_file_path);

/// Like WriteLogLine, but never waits for the log mutex: when another thread
/// holds it (perhaps the thread that crashed), the line is written without it.
void WriteLineWithoutWaiting(std::string_view text);

/// The log mutex itself (tests hold it to stand for a thread caught mid-line).
std::mutex& Mutex();

}  // namespace quorvel::client::log_state
