#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "data/asset_file.h"

// The client log: client.log in the player folder (the previous run's as
// client.previous.log; a log that grew past its size goes on in a fresh file,
// its earlier part in client.earlier.log), one line per entry as
// "%Y-%m-%dT%H:%M:%SZ text"; standard output and standard error go into the
// same file.
namespace quorvel::client {

/// Sets up the log and the crash handlers for a player folder (Windows build
/// only). Failures leave logging off, silently.
void InitLogging(const std::filesystem::path& player_folder);

/// Writes one time-stamped line when logging is on; any thread. Lines of one
/// kind beyond a few a second are summed into one "... more" line; a busy
/// second's lines reach the file within a second.
void WriteLogLine(std::string_view text);

/// Writes the lines held for their time and sums a past second's floods; the
/// frame loop calls it once a frame.
void TickLog();

/// Writes the lines still held, so that what other code prints next into the
/// log's file comes after them.
void FlushLog();

/// The path of client.log while logging is on, else empty.
std::wstring LogFilePath();

/// The current UTC time formatted with strftime; empty when over 31 bytes.
std::string FormatUtcTime(const char* format);
std::string FormatUtcTime(const char* format, std::int64_t unix_seconds);

/// Control bytes written as \r, \n, \t or \xHH, so that text from outside
/// (server messages, names) can never start a line of its own.
std::string EscapeLogText(std::string_view text);

/// One whole log line: the time text, a blank, the escaped text, a line feed.
std::string FormatLogLine(std::string_view time_text, std::string_view text);

/// The line written when logging starts.
std::string StartLineText(std::string_view build_version, std::string_view launcher_root,
                          std::string_view player_folder);

/// A path in UTF-8.
using data::PathToUtf8;

}  // namespace quorvel::client
