#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::client::ui {

/// Lists and panels: lines of at most `columns` bytes, broken after the last blank that
/// fits (the blank stays on its line); `max_lines` 0 means no limit.
std::vector<std::string> WrapTextColumns(std::string_view text, std::int32_t columns, std::int32_t max_lines);

/// Documents and the message log: a blank where a line breaks is dropped, a word longer
/// than a line is cut hard.
std::vector<std::string> WrapDocumentColumns(std::string_view text, std::int32_t columns);

}  // namespace quorvel::client::ui
