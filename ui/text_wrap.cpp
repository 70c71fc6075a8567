/*
 * Breaks text into rows by byte count, under two different rules for the blank at a break.
 * WrapTextColumns keeps that blank on its row and can stop at a line limit, while
 * WrapDocumentColumns drops it. The latter repeats NextDocumentRow, which measures one row without
 * copying, until the text is used up. Empty text gives no rows, and a newline at the very end adds
 * no empty one.
 */
#include "ui/text_wrap.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel::client::ui {

std::vector<std::string> WrapTextColumns(std::string_view text, std::int32_t columns, std::int32_t max_lines) {
  if (columns <= 0) throw std::invalid_argument("Text column count must be positive");
  const std::size_t width = static_cast<std::size_t>(columns);
  std::vector<std::string> lines;
  while (!text.empty() && (max_lines == 0 || static_cast<std::int64_t>(lines.size()) < max_lines)) {
    std::size_t f = std::min(text.size(), width);
    // A newline past the line's f + 1 bytes cannot end it.
    const std::size_t n = text.substr(0, f + 1).find('\n');
    if (n != std::string_view::npos) {
      lines.emplace_back(text.substr(0, n));
      text.remove_prefix(n + 1);
      continue;
    }
    // A remainder that fits is taken whole. Otherwise "one two" at 5 columns breaks after the
    // blank into "one " and "two", and a word with no blank before the limit is cut at the limit.
    if (text.size() > width) {
      const std::size_t p = text.substr(0, f).rfind(' ');
      if (p != std::string_view::npos) f = p + 1;
    }
    lines.emplace_back(text.substr(0, f));
    text.remove_prefix(f);
  }
  return lines;
}

DocumentRow NextDocumentRow(std::string_view rest, std::size_t columns) {
  const std::size_t f = std::min(rest.size(), columns);
  // Only a newline within the line's f + 1 bytes can end it.
  const std::string_view head = rest.substr(0, f + 1);
  const std::size_t n = head.find('\n');
  DocumentRow row;
  row.scanned = n == std::string_view::npos ? head.size() : n + 1;
  if (n != std::string_view::npos && n <= f) {
    row.length = n;
    row.consumed = n + 1;
  } else if (rest.size() <= columns) {
    row.length = row.consumed = rest.size();
  } else {
    // A blank right after a full line counts: positions 0..columns.
    const std::string_view window = rest.substr(0, columns + 1);
    row.scanned = std::max(row.scanned, window.size());
    const std::size_t p = window.rfind(' ');
    // A blank at position 0 is no break, as it would give an empty row: " abcd" at 3 columns is
    // cut into " ab" and "cd". A blank just past a full row does count, so "one two" at 3 columns
    // gives "one" and "two".
    if (p != std::string_view::npos && p >= 1) {
      row.length = p;
      row.consumed = p + 1;
    } else {
      row.length = row.consumed = columns;
    }
  }
  return row;
}

std::vector<std::string> WrapDocumentColumns(std::string_view text, std::int32_t columns) {
  if (columns <= 0) throw std::invalid_argument("Document column count must be positive");
  std::vector<std::string> lines;
  while (!text.empty()) {
    const DocumentRow row = NextDocumentRow(text, static_cast<std::size_t>(columns));
    lines.emplace_back(text.substr(0, row.length));
    // At least one byte is consumed per pass, even for an empty row ended by a newline, so the
    // loop ends.
    text.remove_prefix(row.consumed);
  }
  return lines;
}

}  // namespace quorvel::client::ui
