#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::client::data {

/// CRC-32 of ISO-HDLC: reflected polynomial 0xEDB88320, initial 0xFFFFFFFF, final XOR 0xFFFFFFFF.
std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length);

}  // namespace quorvel::client::data
