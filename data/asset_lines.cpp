/*
 * Collects the meaningful lines of a text in one forward pass, so that "x", "# y" and "z" on three
 * lines give "x" and "z".
 */
#include "data/asset_lines.h"

namespace quorvel::client::data {

std::vector<std::string> SplitAssetLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t first = text.find_first_not_of(" \t\r", start);
    // A blank line stops the search at its own newline, and blanks at the end of the text give
    // npos; both fail first < end.
    if (first < end && text[first] != '#') lines.emplace_back(text, first, end - first);
    start = end + 1;
  }
  return lines;
}

}  // namespace quorvel::client::data
