#pragma once

#include <stdexcept>

namespace quorvel::server::protocol {

/// Malformed server data: the message is dropped whole.
class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const char* text) : std::runtime_error(text) {}
};

/// A payload, datagram or request outside the size limits.
class PacketSizeError : public std::length_error {
 public:
  explicit PacketSizeError(const char* text) : std::length_error(text) {}
};

}  // namespace quorvel::server::protocol
