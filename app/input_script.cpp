/*
 * Turns a text script of timed control rows into physics inputs. ReadInputScript checks the file's
 * size, loads it whole and hands the text to ParseInputScript, which walks it line by line,
 * validates each row and numbers it. The first bad row throws, so a caller gets the complete list
 * or nothing.
 */
#include "app/input_script.h"

#include <cmath>
#include <fstream>
#include <ios>
#include <sstream>
#include <stdexcept>

#include "data/asset_file.h"

namespace quorvel::client {
namespace {

constexpr const char* kTimestampError = "Input script timestamps must increase within one hour";

[[noreturn]] void FailRow(const std::string& reason, const std::string& source, std::size_t line) {
  throw std::runtime_error(reason + " (" + source + ", line " + std::to_string(line) + ")");
}

// '\r' counts as blank, so an empty line of a file with CRLF line ends is skipped too.
bool IsSkipped(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r\v\f");
  return first == std::string_view::npos || line[first] == '#';
}

}  // namespace

std::vector<physics::ControlInput> ParseInputScript(std::string_view text, const std::string& source) {
  std::vector<physics::ControlInput> rows;
  std::uint64_t previous_ms = 0;
  std::size_t line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before the skip, so an error names the line as an editor shows it.
    ++line_number;
    if (IsSkipped(line)) continue;
    // Checked before parsing: row 100000 is still stored, the next one fails. Skipped lines do not
    // count.
    if (rows.size() >= kMaxInputScriptRows) FailRow("Input script too large", source, line_number);

    std::istringstream in{std::string(line)};
    physics::ControlInput input;
    physics::ControlState& c = input.controls;
    if (!(in >> input.time_ms >> c.turn >> c.move >> c.strafe >> c.jet >> c.tilt >> c.roll >> c.jump)) {
      FailRow("Invalid input script row", source, line_number);
    }
    in >> std::ws;
    if (!in.eof()) FailRow(kTimestampError, source, line_number);
    if (input.time_ms > kMaxInputScriptTimeMs || input.time_ms < previous_ms) {
      FailRow(kTimestampError, source, line_number);
    }
    for (const float value : {c.turn, c.move, c.strafe, c.jet, c.tilt, c.roll, c.jump}) {
      // NaN compares false against both bounds, so only the isfinite test can refuse it.
      if (!std::isfinite(value) || value < -1.0f || value > 1.0f) {
        FailRow("Input script controls must be finite normalized values", source, line_number);
      }
    }
    if (c.jet < 0.0f || c.jump < 0.0f) FailRow("Jet and jump must be nonnegative", source, line_number);
    previous_ms = input.time_ms;
    // Taken before the push: the first row gets 1, and skipped lines leave no gap.
    input.sequence = rows.size() + 1;
    rows.push_back(input);
  }
  return rows;
}

std::vector<physics::ControlInput> ReadInputScript(const std::filesystem::path& file) {
  if (file.empty()) return {};
  const std::string source = data::PathToUtf8(file);
  // Binary mode keeps the measured length equal to the bytes read where text mode would translate
  // line ends.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read input script (" + source + ")");
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0) throw std::runtime_error("Cannot read input script (" + source + ")");
  // Refused before a buffer of that size is allocated.
  if (static_cast<std::uint64_t>(length) > kMaxInputScriptBytes) {
    throw std::runtime_error("Input script too large (" + source + ")");
  }
  in.seekg(0, std::ios::beg);
  std::string text(static_cast<std::size_t>(length), '\0');
  if (length > 0 && !in.read(text.data(), length)) {
    throw std::runtime_error("Cannot read input script (" + source + ")");
  }
  return ParseInputScript(text, source);
}

}  // namespace quorvel::client
