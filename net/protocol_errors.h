#pragma once

// The net layer's exception types: the codec's, reachable as protocol::, and
// the server's own end of an attempt.

#include <stdexcept>
#include <string>

#include "net/protocol/protocol_errors.h"

namespace quorvel::client::net {
namespace protocol = ::quorvel::server::protocol;

/// The server ended the attempt: a session end, a refused client version or a
/// refused login. The text is what the player reads.
class ServerEndedSession : public std::runtime_error {
 public:
  explicit ServerEndedSession(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace quorvel::client::net
