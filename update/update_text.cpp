/*
 * Holds the parsing and validation helpers for update text. The parsers split text into lines and
 * fields and turn digits into numbers or bytes, while the validators decide whether a token, a
 * printable text, a folder name or a feed path is acceptable. ValidateFeedPath applies the folder
 * name rule to each segment, and that rule relies on ToLowerAscii and the device name set. Bad
 * input is reported by returning false; ThrowUpdateError is there for callers that need an
 * exception.
 */
#include "update/update_text.h"

#include <array>
#include <cwctype>
#include <set>

#include "data/ascii_text.h"

namespace osk::update {

void ThrowUpdateError(const std::wstring& message) { throw message; }

std::wstring WidenBytes(std::string_view bytes) {
  std::wstring wide;
  wide.reserve(bytes.size());
  // Going through unsigned char keeps byte 0xE9 as 0x00E9; where char is signed, a direct cast
  // would extend the sign.
  for (char ch : bytes) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
  return wide;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // For "a\r\nb" the first round has end 2 and next 3: the line "a\r" loses its CR, and the
    // second round yields "b".
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = next;
  }
  return lines;
}

bool SplitFields(std::string_view line, std::size_t n, std::vector<std::string>& fields, std::string& rest) {
  fields.clear();
  std::size_t p = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p >= line.size()) return false;
    const std::size_t blank = line.find(' ', p);
    // Two blanks in a row put blank at p, which is an empty field and fails. The fields taken so
    // far stay in the vector, and rest is left as it was.
    if (blank == std::string_view::npos || blank == p) return false;
    fields.emplace_back(line.substr(p, blank - p));
    p = blank + 1;
  }
  // When the line ends right after the n-th blank, p equals the size, which substr allows, and
  // rest becomes empty.
  rest.assign(line.substr(p));
  return true;
}

std::wstring TrimWhitespace(std::wstring_view text) {
  constexpr std::wstring_view kBlanks = L" \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return std::wstring(text.substr(first, last - first + 1));
}

bool ParseDecimal(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  // Written only after every character has passed, so a failed parse leaves the caller's value
  // alone.
  out = value;
  return true;
}

namespace {

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

bool IsAsciiAlnum(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

const std::set<std::string, std::less<>>& ReservedDeviceNames() {
  // Kept in lower case because the caller lowers the stem before looking it up.
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> set = {"con", "prn", "aux", "nul"};
    for (char digit = '1'; digit <= '9'; ++digit) {
      set.insert(std::string("com") + digit);
      set.insert(std::string("lpt") + digit);
    }
    return set;
  }();
  return names;
}

}  // namespace

bool DecodeHex(std::string_view text, std::size_t n, std::vector<std::uint8_t>* out) {
  // This also makes the length even, so text[i + 1] below stays in range.
  if (text.size() != 2 * n) return false;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(n);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "4f" this is 4 << 4 | 15, which is 79.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  if (out != nullptr) *out = std::move(bytes);
  return true;
}

bool IsFeedToken(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char ch : text) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

bool IsPrintableText(std::string_view text, std::size_t max) {
  if (text.size() > max) return false;
  for (char ch : text) {
    // Without the unsigned step, UTF-8 bytes from 128 up would be negative where char is signed
    // and fail the test below.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

bool IsValidVersionFolderName(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  if (text.back() == '.' || text.back() == ' ') return false;
  if (!IsAsciiAlnum(text.front())) return false;
  for (char ch : text) {
    if (!IsAsciiAlnum(ch) && ch != ' ' && ch != '-' && ch != '.' && ch != '_') return false;
  }
  // "Con.txt" gives the stem "con" and is refused; without a dot the whole name is the stem.
  const std::string stem = ToLowerAscii(text.substr(0, text.find('.')));
  return !ReservedDeviceNames().contains(stem);
}

bool ValidateFeedPath(std::string_view text) {
  if (text.empty() || text.size() > 400) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    const std::string_view segment =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty segment fails here, so a leading, trailing or doubled slash is refused. So is "..",
    // since a segment must start with a letter or digit.
    if (!IsValidVersionFolderName(segment)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string ToLowerAscii(std::string_view text) { return quorvel::client::data::AsciiLower(std::string(text)); }

std::wstring ToLowerWide(std::wstring_view text) {
  std::wstring lower(text);
  // towlower follows the C locale in force, so the result for letters beyond ASCII can vary with
  // it.
  for (wchar_t& ch : lower) ch = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(ch)));
  return lower;
}

}  // namespace osk::update
