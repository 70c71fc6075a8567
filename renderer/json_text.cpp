/*
 * Appends quoted strings and fixed-point numbers to text that is being built as JSON. The string
 * functions are thin wrappers around one quoting loop and differ only in two switches: whether
 * short escapes are used, and whether bytes of 128 and above skip the UTF-8 check. Numbers go
 * through snprintf; the JSON form turns a value that is not finite into null, while the plain form
 * prints whatever snprintf gives.
 */
#include "renderer/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace osk::renderer {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0
// (overlong forms, surrogates and values past U+10FFFF are not well formed).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // Reads the first byte unconditionally, so `text` must not be empty; the quoting loop calls this
  // only while a byte is left.
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  // Only the second byte's range depends on the lead byte. For example ED A0 80 would encode the
  // surrogate U+D800 and fails because A0 is above the narrowed limit 9F.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Short escapes (\n, \r, \t) and DEL escaped, or only control bytes, each as \u00XX.
// Bytes of 128 and above are checked as UTF-8 unless `keep_bytes`.
void AppendQuoted(std::string& out, std::string_view text, bool short_escapes, bool keep_bytes = false) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c >= 0x80 && !keep_bytes) {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        // One replacement per bad byte, then scanning resumes at the very next byte. E2 82
        // followed by "A" gives two replacements and keeps the "A".
        out += kReplacement;
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
      case '\r':
      case '\t':
        if (short_escapes) {
          out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
          break;
        }
        [[fallthrough]];
      default:
        if (c < 0x20 || (short_escapes && c == 0x7F)) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) { AppendQuoted(out, text, true); }

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(out, text);
  return out;
}

void AppendJsonQuote(std::string& out, std::string_view text) { AppendQuoted(out, text, false); }

void AppendJsonBytes(std::string& out, std::string_view text) { AppendQuoted(out, text, false, true); }

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonQuote(out, text);
  return out;
}

std::string FormatFixed(double value, unsigned precision) {
  precision = std::min(precision, 40u);
  // The first call only measures. The buffer then needs one extra byte for the terminator snprintf
  // writes, which is dropped again before returning.
  const int length = std::snprintf(nullptr, 0, "%.*f", static_cast<int>(precision), value);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", static_cast<int>(precision), value);
  text.pop_back();
  return text;
}

void AppendJsonFixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (decimals < 0) decimals = 0;
  // With at most 9 decimals the longest result is a sign, 309 digits, the point and 9 decimals:
  // 320 characters, which fits the buffer below.
  if (decimals > 9) decimals = 9;
  // Finite doubles need at most 309 digits before the point.
  char text[352];
  const int length = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
    out += "null";
    return;
  }
  out.append(text, static_cast<std::size_t>(length));
}

}  // namespace osk::renderer
