/*
 * Parses dotted IPv4 text strictly, in one pass and without the system's resolver.
 */
#include "mods/host/mod_udp_socket.h"

namespace quorvel::client {

std::optional<std::uint32_t> ParseModIpv4(std::string_view text) {
  std::uint32_t bytes[4] = {};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    std::uint32_t value = 0;
    // At most three digits are taken, so value cannot overflow; in "1234.0.0.1" the 4 then fails
    // the dot check.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
    }
    if (at == start || value > 255) return std::nullopt;
    bytes[part] = value;
  }
  if (at != text.size()) return std::nullopt;
  // Network order: the first part is the lowest byte in memory.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);
}

}  // namespace quorvel::client
