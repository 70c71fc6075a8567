/*
 * Builds the file name and texts of a crash report, and thins out old dumps in a folder. The text
 * functions only format their arguments; PruneCrashDumps alone touches the disk.
 */
#include "app/crash_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <vector>

#include "data/file_paths.h"

namespace quorvel::client {

void PruneCrashDumps(const std::filesystem::path& folder, std::size_t keep) {
  std::vector<std::filesystem::path> dumps;
  std::error_code open_error;
  std::filesystem::directory_iterator entry(folder, open_error);
  if (!open_error) {
    // Advancing throws: a folder that fails half-way is a real error.
    for (const std::filesystem::directory_iterator end; entry != end; ++entry) {
      if (entry->path().extension() == ".dmp") dumps.push_back(entry->path());
    }
  }
  if (dumps.size() <= keep) return;
  // The version comes before the stamp in a dump's name, so the stamps decide the order only among
  // dumps of one version.
  std::sort(dumps.begin(), dumps.end());
  // With 7 dumps and a keep of 5, indexes 0 and 1 go. The early return above keeps the subtraction
  // from wrapping.
  for (std::size_t i = 0; i < dumps.size() - keep; ++i) {
    std::error_code ignored;
    data::RemoveFile(dumps[i], ignored);
  }
}

std::wstring CrashDumpFileName(std::string_view build_version, std::string_view utc_stamp) {
  const std::string_view version = build_version.empty() ? std::string_view("dev") : build_version;
  std::wstring name = L"QuorvelClient-";
  name.append(version.begin(), version.end());
  name += L'-';
  name.append(utc_stamp.begin(), utc_stamp.end());
  name += L".dmp";
  return name;
}

std::string CrashReasonText(std::uint32_t exception_code, const std::optional<std::string>& module_name,
                            std::uint64_t module_offset) {
  char buffer[160];
  int length = std::snprintf(buffer, sizeof(buffer), "exception 0x%08" PRIX32, exception_code);
  // snprintf returns a negative value on error and the full wanted length when it cuts the text,
  // so both are ruled out before the length serves as an offset into the buffer. A long module
  // name is cut at the buffer's end.
  if (module_name && length > 0 && static_cast<std::size_t>(length) < sizeof(buffer)) {
    std::snprintf(buffer + length, sizeof(buffer) - static_cast<std::size_t>(length), " at %s+0x%" PRIX64,
                  module_name->c_str(), module_offset);
  }
  return buffer;
}

std::string CrashLogText(std::string_view reason, const std::optional<std::string>& dump_path) {
  std::string text = "Crashed: ";
  text += reason;
  if (dump_path) {
    text += ". Crash dump: ";
    text += *dump_path;
  } else {
    text += ". The crash dump could not be written.";
  }
  return text;
}

std::wstring CrashMessageText(const std::filesystem::path& crash_folder) {
  return L"Quorvel stopped unexpectedly.\n\nA crash report was saved in " + crash_folder.wstring() +
         L". Please send it to the developers with client.log from the folder above it.";
}

}  // namespace quorvel::client
