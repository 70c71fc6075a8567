#pragma once

#include <cstddef>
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

/// One line of WrapDocumentColumns: its first `length` bytes of what remains, `consumed`
/// bytes used up (a newline or blank it breaks at included), `scanned` bytes looked at.
struct DocumentRow {
  std::size_t length = 0;
  std::size_t consumed = 0;
  std::size_t scanned = 0;
};

/// The next line of a non-empty `rest` at `columns` (at least 1); it looks at no more than
/// columns + 1 bytes, so wrapping a text is linear in its length.
DocumentRow NextDocumentRow(std::string_view rest, std::size_t columns);

}  // namespace quorvel::client::ui
