/*
 * Turns a connection state number into its interface text by table lookup.
 */
#include "net/connection_state.h"

#include <array>

namespace quorvel::client::net {

std::string ConnectionStateName(ConnectionState state) {
  // The order must follow the numbering of the ConnectionState values, because the state itself is
  // the index.
  static constexpr std::array<const char*, 10> kNames = {
      "Disconnected",    "Connecting", "Linking UDP",   "Enter handle", "Enter password",
      "Choose password", "Logging in", "Loading world", "Ready",        "Connection failed"};
  if (state < 0 || state >= static_cast<ConnectionState>(kNames.size())) return "Unknown";
  return kNames[static_cast<std::size_t>(state)];
}

}  // namespace quorvel::client::net
