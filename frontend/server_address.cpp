/*
 * Turns typed text into a host and a port: outer blanks go first, the first colon splits the rest,
 * and both halves are checked before anything is returned.
 */
#include "frontend/server_address.h"

#include <stdexcept>

namespace quorvel::client::frontend {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

ServerAddress ParseServerAddress(std::string_view text, std::uint32_t default_port) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) throw std::invalid_argument("Enter a server Internet address");

  ServerAddress address;
  address.port = default_port;
  std::string_view host = text;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    // Five digits reach at most 99999, so the sum below cannot overflow 32 bits. A second colon
    // ends up in the port text and fails the digit test.
    if (port_text.empty() || port_text.size() > 5) throw std::invalid_argument("Use a server address or address:port");
    std::uint32_t port = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') throw std::invalid_argument("Use a server address or address:port");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    address.port = port;
  }
  bool blank_inside = false;
  for (const char c : host) blank_inside = blank_inside || IsBlank(c);
  // default_port has to pass this check too. A blank before the colon counts as inside: "abc :80"
  // leaves the host "abc ".
  if (host.empty() || blank_inside || address.port < 1 || address.port > 65535) {
    throw std::invalid_argument("Use a server address and a port from 1 to 65535");
  }
  address.host = std::string(host);
  return address;
}

}  // namespace quorvel::client::frontend
