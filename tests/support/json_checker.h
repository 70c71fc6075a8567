#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osk::testing {

/// A parsed JSON value, for tests that check what a writer produced.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;  // string value, or the number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;  // in written order

  // Defined where the type is complete: inline ones make clang check the
  // member pairs of this very type while it is still being defined.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  /// The member named `key`, or null when absent (or not an object).
  const JsonValue* Find(std::string_view key) const;
  bool IsNull() const { return kind == Kind::kNull; }
};

/// Parses one strict JSON text (RFC 8259: no trailing commas, no bare control
/// bytes or invalid UTF-8 in strings, nothing after the value). On failure
/// returns empty and puts a reason with its byte offset into `error`.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* error = nullptr);

}  // namespace osk::testing
