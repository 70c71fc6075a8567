#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace quorvel::client {

/// Section name to key to value, as client-mods.ini and mod.ini hold them.
using ModIni = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr std::size_t kModIniMaxBytes = 65536;

/// Trims blanks, tabs, CR and LF at both ends.
std::string_view TrimModIniText(std::string_view text);

/// Parses INI text; throws std::runtime_error naming the first bad line.
ModIni ParseModIni(std::string_view text);

/// Reads and parses a mod INI file of at most 64 KiB. A missing file gives an
/// empty result when missing_allowed is set.
ModIni ReadModIni(const std::filesystem::path& path, bool missing_allowed);

/// 1 to 64 bytes of [a-z0-9][a-z0-9_.-]*.
bool IsValidModId(std::string_view id);

}  // namespace quorvel::client
