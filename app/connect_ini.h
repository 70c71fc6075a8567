#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// connect.ini names a server to join at start:
//   [connect]
//   address=host name or IPv4 address (1..253 of A-Z a-z 0-9 - ., first a letter or digit)
//   port=1..65535 (optional, 2627 by default)
namespace quorvel::client {

struct ConnectTarget {
  std::string address;  // UTF-8 (ASCII in practice)
  std::uint32_t port = 0;
  bool valid = false;  // when false the other fields mean nothing
};

inline constexpr std::uint32_t kDefaultConnectPort = 2627;

/// The target for the two values as the profile functions return them;
/// any rule broken gives an invalid target.
ConnectTarget ParseConnectTarget(std::wstring_view address, std::wstring_view port_text);

// Windows services (present in the Windows build only).

/// Reads the file with the platform's profile functions; invalid when the
/// file is missing or malformed. Never throws.
ConnectTarget ReadConnectIni(const std::filesystem::path& file);

/// connect.ini in the launcher root, or beside the executable without one.
ConnectTarget FindConnectIni();

}  // namespace quorvel::client
