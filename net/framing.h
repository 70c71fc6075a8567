#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::client::net {

// TCP frame: a 2-byte big-endian length that counts itself, then one message.
inline constexpr std::size_t kMaxTcpPayload = 10240;
inline constexpr std::size_t kMaxTcpFrame = kMaxTcpPayload + 2;
inline constexpr std::size_t kMaxDatagramSize = 3072;

/// The frame of one message; throws PacketSizeError unless 1..10240 bytes.
std::vector<std::uint8_t> FrameTcpPayload(const std::vector<std::uint8_t>& payload);

/// Takes one whole frame off the front of buffer into out. A length field outside
/// 3..10242 throws DecodeError at once, even before the frame is complete.
bool ExtractTcpFrame(std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& out);

/// The same, reading the frame that starts at offset and advancing offset past
/// it, so a run of frames costs one erase instead of one per frame.
bool ExtractTcpFrameAt(const std::vector<std::uint8_t>& buffer, std::size_t& offset, std::vector<std::uint8_t>& out);

/// Throws PacketSizeError unless 1 <= size <= 3072.
void CheckDatagramSize(std::size_t size);

}  // namespace quorvel::client::net
