/*
 * Checks and reads a JSON text by recursive descent, in one pass without backing up. ParseJson
 * runs a Parser, whose Value picks a reader by the first byte; Array and Object call Value again
 * for what they contain. The readers share one position and one error text, and a false return
 * from any of them ends the whole parse. The result owns copies of its strings, so it may outlive
 * the input.
 */
#include "tests/support/json_checker.h"

#include <cstdint>
#include <cstdlib>

namespace osk::testing {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Run(std::string* error) {
    JsonValue value;
    bool ok = Value(value, 0);
    if (ok) {
      // Value skips blanks before a value but not after it, so trailing ones are dropped here
      // before the check for leftover text.
      Blanks();
      if (pos_ != text_.size()) ok = Fail("text after the value");
    }
    if (!ok) {
      // The offset is where reading stopped, which can be just past the byte that was refused: "[1
      // 2]" gives byte 4, although the 2 is at byte 3.
      if (error != nullptr) *error = error_ + " at byte " + std::to_string(pos_);
      return std::nullopt;
    }
    return value;
  }

 private:
  bool Fail(const char* why) {
    // The first reason wins. The result is false so that a reader can fail and return in one
    // statement.
    if (error_.empty()) error_ = why;
    return false;
  }
  void Blanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Literal(std::string_view word) {
    // substr shortens at the end of the text, so a cut word such as "tru" simply compares unequal.
    // What follows the word is left to the caller: "truex" fails in Run as text after the value.
    if (text_.substr(pos_, word.size()) != word) return Fail("bad literal");
    pos_ += word.size();
    return true;
  }
  bool Value(JsonValue& out, int depth) {
    // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 nested arrays
    // pass and a 66th fails.
    if (depth > 64) return Fail("nested too deeply");
    Blanks();
    if (pos_ >= text_.size()) return Fail("missing value");
    const char c = text_[pos_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out.kind = JsonValue::Kind::kString;
      return String(out.text);
    }
    if (c == 't') {
      out.kind = JsonValue::Kind::kBool;
      out.boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      out.kind = JsonValue::Kind::kBool;
      return Literal("false");
    }
    // The callers pass a fresh JsonValue, whose kind is already kNull.
    if (c == 'n') return Literal("null");
    // Any other first byte lands here, so a stray letter is reported as a bad number.
    return Number(out);
  }
  bool Digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool Number(JsonValue& out) {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    // A leading zero stands alone: in "01" the number ends after the 0, and the 1 then fails in
    // the caller.
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!Digits()) {
      return Fail("bad number");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!Digits()) return Fail("bad fraction");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!Digits()) return Fail("bad exponent");
    }
    out.kind = JsonValue::Kind::kNumber;
    // The text keeps the digits as written, which the double may round; it also gives strtod the
    // terminated string that a view lacks. A huge exponent such as 1e999 is accepted and becomes
    // infinity.
    out.text = std::string(text_.substr(start, pos_ - start));
    out.number = std::strtod(out.text.c_str(), nullptr);
    return true;
  }
  bool Hex4(std::uint32_t& value) {
    // pos_ never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return Fail("short \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return Fail("bad \\u escape");
    }
    return true;
  }
  // Expects a code point up to 0x10FFFF that is no surrogate, which String ensures. For 0xE9 the
  // two-byte branch gives 0xC3 0xA9.
  static void PutUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // One well-formed UTF-8 sequence starting at pos_, copied to out.
  bool Utf8(std::string& out) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text_[pos_ + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass 0x10FFFF. The
    // narrowed range of the second byte rules out the remaining overlong forms (0xE0, 0xF0),
    // surrogates (0xED) and values above the limit (0xF4).
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else
      return Fail("invalid UTF-8");
    // Has to come before byte(1), since the lambda does not check bounds.
    if (text_.size() - pos_ < length) return Fail("cut UTF-8");
    if (byte(1) < low || byte(1) > high) return Fail("invalid UTF-8");
    for (std::size_t i = 2; i < length; ++i) {
      if (byte(i) < 0x80 || byte(i) > 0xBF) return Fail("invalid UTF-8");
    }
    out.append(text_.substr(pos_, length));
    pos_ += length;
    return true;
  }
  // Appends the decoded string to out. The caller has already seen the opening quote at pos_.
  bool String(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= text_.size()) return Fail("unterminated string");
      const auto c = static_cast<std::uint8_t>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail("control byte in string");
      if (c >= 0x80) {
        if (!Utf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      if (++pos_ >= text_.size()) return Fail("cut escape");
      // Leaves pos_ after the escape letter, which is where Hex4 expects the first digit.
      const char e = text_[pos_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return Fail("lone surrogate");
            pos_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return Fail("lone surrogate");
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          return Fail("bad escape");
      }
    }
  }
  bool Array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::kArray;
    ++pos_;
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      JsonValue item;
      // After a comma another value is required, so "[1,]" fails here on the bracket.
      if (!Value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      Blanks();
      if (pos_ >= text_.size()) return Fail("unterminated array");
      if (text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      if (text_[pos_++] != ',') return Fail("expected , or ]");
    }
  }
  bool Object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::kObject;
    ++pos_;
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      Blanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("expected a key");
      std::string key;
      if (!String(key)) return false;
      Blanks();
      if (pos_ >= text_.size() || text_[pos_++] != ':') return Fail("expected :");
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      // Repeated keys are all kept, in order; Find returns the first.
      out.members.emplace_back(std::move(key), std::move(value));
      Blanks();
      if (pos_ >= text_.size()) return Fail("unterminated object");
      if (text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      if (text_[pos_++] != ',') return Fail("expected , or }");
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

// The pointer leads into members, so it is good only while this value lives and its members are
// not changed.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string* error) { return Parser(text).Run(error); }

}  // namespace osk::testing
