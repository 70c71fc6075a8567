#pragma once

#include <string>
#include <string_view>

namespace osk::renderer {

/// Appends `text` as one JSON string, quotes included. Control bytes and the
/// characters `"` and `\` are escaped; bytes that are not valid UTF-8 become
/// U+FFFD, so the result is always valid JSON whatever the input holds.
void AppendJsonString(std::string& out, std::string_view text);

/// The same as a new string.
std::string JsonString(std::string_view text);

/// The same quoting with every control byte written as \u00XX (no short
/// forms such as \t): the one quoting of the session trace, the session
/// report and the profile settings.
void AppendJsonQuote(std::string& out, std::string_view text);
std::string JsonQuote(std::string_view text);

/// The quoting of the scene report: control bytes as \u00XX, `"` and `\`
/// escaped, every other byte copied as it is (UTF-8 passes through, and so
/// does a name that is not UTF-8).
void AppendJsonBytes(std::string& out, std::string_view text);

/// Fixed notation with exactly `precision` digits after the point (none and
/// no point for 0); at most 40 digits.
std::string FormatFixed(double value, unsigned precision);

/// Appends `value` in fixed point with `decimals` decimals (0 to 9), or
/// `null` when it is not finite (JSON has no infinity or NaN).
void AppendJsonFixed(std::string& out, double value, int decimals);

}  // namespace osk::renderer
