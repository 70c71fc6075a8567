#pragma once

#include <string>
#include <vector>

namespace quorvel::client::data {

/// Splits a commented text file at "\n". Leading spaces, tabs and carriage returns are
/// dropped; a line with nothing else, or whose first other character is "#", is dropped.
/// Kept lines keep their trailing characters (a carriage return included).
std::vector<std::string> SplitAssetLines(const std::string& text);

}  // namespace quorvel::client::data
