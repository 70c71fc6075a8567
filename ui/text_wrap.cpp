#include "ui/text_wrap.h"

#include <algorithm>
#include <stdexcept>

namespace quorvel::client::ui {

std::vector<std::string> WrapTextColumns(std::string_view text, std::int32_t columns, std::int32_t max_lines) {
  if (columns <= 0) throw std::invalid_argument("Text column count must be positive");
  const std::size_t width = static_cast<std::size_t>(columns);
  std::vector<std::string> lines;
  while (!text.empty() && (max_lines == 0 || static_cast<std::int64_t>(lines.size()) < max_lines)) {
    const std::size_t n = text.find('\n');
    std::size_t f = std::min(text.size(), width);
    if (n != std::string_view::npos && n <= f) {
      lines.emplace_back(text.substr(0, n));
      text.remove_prefix(n + 1);
      continue;
    }
    if (text.size() > width) {
      const std::size_t p = text.substr(0, f).rfind(' ');
      if (p != std::string_view::npos) f = p + 1;
    }
    lines.emplace_back(text.substr(0, f));
    text.remove_prefix(f);
  }
  return lines;
}

std::vector<std::string> WrapDocumentColumns(std::string_view text, std::int32_t columns) {
  if (columns <= 0) throw std::invalid_argument("Document column count must be positive");
  const std::size_t width = static_cast<std::size_t>(columns);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t n = text.find('\n');
    const std::size_t f = std::min(text.size(), width);
    if (n != std::string_view::npos && n <= f) {
      lines.emplace_back(text.substr(0, n));
      text.remove_prefix(n + 1);
    } else if (text.size() <= width) {
      lines.emplace_back(text);
      break;
    } else {
      // A blank right after a full line counts: positions 0..columns.
      const std::size_t p = text.substr(0, width + 1).rfind(' ');
      if (p != std::string_view::npos && p >= 1) {
        lines.emplace_back(text.substr(0, p));
        text.remove_prefix(p + 1);
      } else {
        lines.emplace_back(text.substr(0, width));
        text.remove_prefix(width);
      }
    }
  }
  return lines;
}

}  // namespace quorvel::client::ui
