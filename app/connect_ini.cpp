/*
 * Turns the text of an address and a port into a checked connect target. The address is tested and
 * narrowed one character at a time, then the port is parsed; valid is set last, so a rule broken
 * at any point leaves an invalid target.
 */
#include "app/connect_ini.h"

namespace quorvel::client {
namespace {

constexpr std::size_t kMaxAddressLength = 253;

bool IsAsciiAlphanumeric(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

}  // namespace

ConnectTarget ParseConnectTarget(std::wstring_view address, std::wstring_view port_text) {
  ConnectTarget target;
  if (address.empty() || address.size() > kMaxAddressLength) return {};
  if (!IsAsciiAlphanumeric(address.front())) return {};
  for (const wchar_t c : address) {
    if (!IsAsciiAlphanumeric(c) && c != L'-' && c != L'.') return {};
    target.address.push_back(static_cast<char>(c));
  }
  if (port_text.empty()) {
    target.port = kDefaultConnectPort;
  } else {
    // Digits only: a sign, a blank or a trailing character spoils the port.
    std::uint32_t port = 0;
    for (const wchar_t c : port_text) {
      if (c < L'0' || c > L'9') return {};
      port = port * 10 + static_cast<std::uint32_t>(c - L'0');
      // Tested after each digit, so the next step reaches at most 655359 and cannot wrap, however
      // many digits follow.
      if (port > 65535) return {};
    }
    if (port == 0) return {};
    target.port = port;
  }
  target.valid = true;
  return target;
}

}  // namespace quorvel::client
