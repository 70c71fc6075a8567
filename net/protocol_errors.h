#pragma once

// The codec's exception types, reachable as protocol:: from the net layer.
#include "net/protocol/protocol_errors.h"

namespace quorvel::client::net {
namespace protocol = ::quorvel::server::protocol;
}  // namespace quorvel::client::net
