#pragma once

#include <string>

namespace quorvel::client::data {

/// Throws std::runtime_error with the given fixed text; every reader failure goes through here.
[[noreturn]] void ThrowAssetError(const std::string& text);

}  // namespace quorvel::client::data
