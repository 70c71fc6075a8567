#pragma once

#include <string>
#include <vector>

namespace quorvel::client {

/// UTF-8 to UTF-16 without rejecting malformed input; empty when the
/// conversion yields nothing.
std::wstring Utf8ToWide(const std::string& text);

/// Each argument as strict UTF-8; throws std::runtime_error "Invalid Unicode
/// argument" for a non-empty argument that does not convert (an unpaired
/// surrogate, for example). Empty arguments stay empty.
std::vector<std::string> ArgumentsToUtf8(const std::vector<std::wstring>& arguments);

/// Overwrites every character the string holds, spare capacity included, then clears it.
void WipeWide(std::wstring& text) noexcept;

}  // namespace quorvel::client
