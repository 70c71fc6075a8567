#pragma once

#include <cstdint>
#include <span>

namespace quorvel::client::world {

/// Checks the three Vorbis header packets at the start of an Ogg stream for what the decoder
/// trusts without checking: every comment length fits its packet, and every codebook of the setup
/// header has at least one dimension and fits its packet. False for anything else malformed.
bool HasSaneVorbisHeaders(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::client::world
