#pragma once

// Login secrets (passwords, launcher tickets) are overwritten wherever they
// were copied before their memory is given back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::server::protocol {

/// Overwrites every byte the string holds, spare capacity included, then clears it.
void WipeString(std::string& text) noexcept;
/// Overwrites the bytes (spare capacity included), then clears the vector.
void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept;
/// Overwrites the bytes in use, then clears: for a buffer whose spare
/// capacity is wiped whenever it was used.
void WipeUsedBytes(std::vector<std::uint8_t>& bytes) noexcept;
/// Appends count bytes; a buffer too small is copied into a larger one and
/// wiped before it is freed.
void AppendWiping(std::vector<std::uint8_t>& to, const std::uint8_t* data, std::size_t count);

}  // namespace quorvel::server::protocol
