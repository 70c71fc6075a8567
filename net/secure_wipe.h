#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::client::net {

/// Overwrites every byte the string holds, spare capacity included, then clears it.
void WipeString(std::string& text) noexcept;
/// Overwrites the bytes (spare capacity included), then clears the vector.
void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept;

}  // namespace quorvel::client::net
