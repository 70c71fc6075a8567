/*
 * Wraps a failure text in std::runtime_error, which ModelLookup::Find catches as std::exception.
 */
#include "data/asset_error.h"

#include <stdexcept>

namespace quorvel::client::data {

void ThrowAssetError(const std::string& text) { throw std::runtime_error(text); }

}  // namespace quorvel::client::data
