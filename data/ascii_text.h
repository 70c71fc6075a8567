#pragma once

// Case folding of names, keys and commands: ASCII letters only, so UTF-8
// bytes and other characters pass unchanged.

#include <string>

namespace quorvel::client::data {

template <typename Text>
Text AsciiLower(Text text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<typename Text::value_type>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace quorvel::client::data
