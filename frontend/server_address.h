#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::client::frontend {

inline constexpr std::uint32_t kDefaultServerPort = 2627;

struct ServerAddress {
  std::string host;
  std::uint32_t port = kDefaultServerPort;
};

/// "host" or "host:port", blanks around it ignored; throws std::invalid_argument with
/// the text the player sees when the address cannot be used.
ServerAddress ParseServerAddress(std::string_view text, std::uint32_t default_port);

}  // namespace quorvel::client::frontend
