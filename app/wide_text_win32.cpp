/*
 * Converts between UTF-8 and UTF-16 through the Win32 calls, asking for the length first and then
 * filling a string of exactly that size, and overwrites wide strings that are done with.
 */
#include <windows.h>

#include <climits>
#include <stdexcept>

#include "app/wide_text.h"

namespace quorvel::client {

std::wstring Utf8ToWide(const std::string& text) {
  // The API takes an int length, so longer text yields an empty result rather than a truncated
  // size.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), count);
  return wide;
}

std::vector<std::string> ArgumentsToUtf8(const std::vector<std::wstring>& arguments) {
  std::vector<std::string> utf8;
  // With room for every argument up front the vector does not reallocate, so converted strings are
  // not moved and leave no bytes in freed memory.
  utf8.reserve(arguments.size());
  for (const std::wstring& argument : arguments) {
    if (argument.empty()) {
      utf8.emplace_back();
      continue;
    }
    const int length = argument.size() > INT_MAX ? 0 : static_cast<int>(argument.size());
    const int count = length == 0 ? 0
                                  : WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument.data(), length, nullptr,
                                                        0, nullptr, nullptr);
    if (count <= 0) throw std::runtime_error("Invalid Unicode argument");
    // Converted in place: an argument may be the password, and no temporary keeps a copy.
    std::string& text = utf8.emplace_back(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument.data(), length, text.data(), count, nullptr, nullptr);
  }
  return utf8;
}

void WipeWide(std::wstring& text) noexcept {
  // Writes through a volatile pointer may not be optimised away, though the text is cleared right
  // after.
  volatile wchar_t* characters = text.data();
  for (std::size_t i = 0; i < text.capacity(); ++i) characters[i] = L'\0';
  text.clear();
}

}  // namespace quorvel::client
