#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Crash reports: one minidump in the "crashes" folder of the player folder
// and one "Crashed: " log line per crashed process.
namespace quorvel::client {

/// Removes all but the `keep` ".dmp" files of the folder that sort last
/// (their names hold the version and the UTC time). A missing folder is
/// fine; a failure while listing it throws std::filesystem::filesystem_error.
void PruneCrashDumps(const std::filesystem::path& folder, std::size_t keep);

/// "QuorvelClient-VERSION-STAMP.dmp", VERSION "dev" for a development build.
std::wstring CrashDumpFileName(std::string_view build_version, std::string_view utc_stamp);

/// "exception 0xCODE", then " at MODULE+0xOFFSET" when the module is known;
/// at most 159 bytes.
std::string CrashReasonText(std::uint32_t exception_code, const std::optional<std::string>& module_name,
                            std::uint64_t module_offset);

/// The "Crashed: " log line text; no dump path means the dump failed.
std::string CrashLogText(std::string_view reason, const std::optional<std::string>& dump_path);

/// The message shown to a launcher-started player after a crash.
std::wstring CrashMessageText(const std::filesystem::path& crash_folder);

// Windows services (present in the Windows build only).

/// Sets the crash folder and installs the unhandled-exception filter, the
/// terminate handler and the SIGABRT handler.
void InstallCrashHandlers(const std::filesystem::path& crash_folder);

/// Writes the dump and the log line; only the first call of a process does
/// anything. `exception_pointers` is the platform's exception record or null.
void WriteCrashReport(void* exception_pointers, const char* reason);

}  // namespace quorvel::client
