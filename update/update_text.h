#pragma once

// Text rules shared by update.ini, the update feed and the installed-state
// file. Feed and state text are bytes; failures are thrown as std::wstring
// messages (fixed English), which the update worker swallows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osk::update {

/// Throws the message itself (a std::wstring), the library's only failure type.
[[noreturn]] void ThrowUpdateError(const std::wstring& message);

/// Each byte widened to one wide character, for bytes inside messages.
std::wstring WidenBytes(std::string_view bytes);

/// Lines split at LF; one CR before each LF or at the end is dropped; a final
/// LF makes no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

/// Takes n fields, each ended by exactly one blank; rest is what follows the
/// n-th blank. Fails on an empty field or a missing blank.
bool SplitFields(std::string_view line, std::size_t n, std::vector<std::string>& fields, std::string& rest);

/// Blank, tab, CR and LF removed from both ends.
std::wstring TrimWhitespace(std::wstring_view text);

/// 1 to 19 decimal digits, nothing else (19 digits cannot overflow).
bool ParseDecimal(std::string_view text, std::uint64_t& out);

/// Exactly 2n lowercase hex digits; out (when given) receives the n bytes.
bool DecodeHex(std::string_view text, std::size_t n, std::vector<std::uint8_t>* out = nullptr);

/// 1 to 64 bytes of a-z, 0-9, '.', '_' and '-'.
bool IsFeedToken(std::string_view text);

/// At most max bytes, none below 32 and no 127 (UTF-8 passes).
bool IsPrintableText(std::string_view text, std::size_t max);

/// A name that can be a folder under "versions": 1 to 128 bytes, starts with
/// a letter or digit, only letters, digits, blank, '-', '.', '_', does not end
/// in '.' or blank, and its stem is not a device name (con, com1, ...).
bool IsValidVersionFolderName(std::string_view text);

/// 1 to 400 bytes of '/'-separated segments, each a valid folder name.
bool ValidateFeedPath(std::string_view text);

/// Only 'A'..'Z' become lower case.
std::string ToLowerAscii(std::string_view text);

/// Every character through towlower.
std::wstring ToLowerWide(std::wstring_view text);

}  // namespace osk::update
