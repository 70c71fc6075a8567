/*
 * Wraps outgoing TCP messages in length-prefixed frames, cuts received bytes back into messages,
 * and checks datagram sizes. A reader appends what it receives to a buffer and extracts until
 * false comes back, which means that more bytes are needed.
 */
#include "net/framing.h"

#include "net/protocol_errors.h"

namespace quorvel::client::net {

std::vector<std::uint8_t> FrameTcpPayload(const std::vector<std::uint8_t>& payload) {
  if (payload.empty() || payload.size() > kMaxTcpPayload) {
    throw protocol::PacketSizeError("TCP payload exceeds original client receive limit (10240 bytes) or is empty");
  }
  // The length includes its own two bytes: a payload of 300 gives 302, sent as 0x01 0x2E.
  const std::size_t length = payload.size() + 2;
  std::vector<std::uint8_t> frame;
  frame.reserve(length);
  frame.push_back(static_cast<std::uint8_t>(length >> 8));
  frame.push_back(static_cast<std::uint8_t>(length & 0xFF));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

bool ExtractTcpFrameAt(const std::vector<std::uint8_t>& buffer, std::size_t& offset, std::vector<std::uint8_t>& out) {
  // The offset is compared first because the unsigned subtraction would wrap if it lay past the
  // end. On false, offset and out stay unchanged.
  if (offset > buffer.size() || buffer.size() - offset < 2) return false;
  const std::size_t length = (std::size_t{buffer[offset]} << 8) | buffer[offset + 1];
  if (length < 3 || length > kMaxTcpFrame) {
    throw protocol::DecodeError("TCP frame length is outside the original receive limit");
  }
  if (buffer.size() - offset < length) return false;
  const auto frame = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
  out.assign(frame + 2, frame + static_cast<std::ptrdiff_t>(length));
  offset += length;
  return true;
}

bool ExtractTcpFrame(std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>& out) {
  std::size_t offset = 0;
  if (!ExtractTcpFrameAt(buffer, offset, out)) return false;
  // Erases only after a whole frame was copied out, so a partial frame stays buffered.
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

void CheckDatagramSize(std::size_t size) {
  if (size < 1 || size > kMaxDatagramSize) {
    throw protocol::PacketSizeError("UDP datagram exceeds original client receive limit (3072 bytes) or is empty");
  }
}

}  // namespace quorvel::client::net
