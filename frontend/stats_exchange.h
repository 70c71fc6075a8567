#pragma once

// The player statistics exchange: the "get player stats" request the client sends
// over TCP and the key/value section the server answers with.
//
// Request (one TCP message, integers big-endian):
//   u8  54            STRING_VALUE opcode
//   u32 4             string count
//   u32 L             bytes of the block below
//   L   bytes         "get player stats" NUL handle NUL "$TYPE" NUL kind NUL,
//                     kind "current game stat" or "overall stat"
// Reply: STRING_VALUE id 3 whose bytes are key NUL value NUL pairs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::client::frontend {

/// The statistics kind of the game being played (the other is the overall record).
inline constexpr const char* kCurrentStatKind = "current game stat";

inline constexpr std::uint8_t kStringValueOpcode = 54;
inline constexpr std::uint32_t kStatsReplyId = 3;
inline constexpr std::size_t kMaxStatsSection = 10240;
inline constexpr std::size_t kMaxStatsHandle = 64;

inline constexpr const char* kStatusRequesting = "Requesting Refresh";
inline constexpr const char* kStatusReceived = "Refresh Recieved";
inline constexpr const char* kStatusFailed = "Refresh Failed!";

/// What the statistics page wants refreshed: a player's current-game or overall figures.
struct StatsRequest {
  std::string handle;
  bool current = true;
  friend bool operator==(const StatsRequest&, const StatsRequest&) = default;
};

/// Ordered by handle (byte-wise), then overall before current.
struct StatsKey {
  std::string handle;
  bool current = true;
  friend auto operator<=>(const StatsKey&, const StatsKey&) = default;
};

using StatsPairs = std::vector<std::pair<std::string, std::string>>;

/// Throws std::invalid_argument "Invalid statistics player name" for an empty handle,
/// one longer than 64 bytes or one holding a NUL byte.
std::vector<std::uint8_t> BuildStatsRequest(const std::string& handle, bool current);

/// The pairs of a well-formed section (1..10240 bytes, every pair NUL-terminated, no empty
/// key, a non-empty "$NAME"), else nothing.
std::optional<StatsPairs> ParseStatsSection(std::span<const std::uint8_t> bytes);

/// The value of the first pair with `key`, or nothing.
const std::string* FindStatsValue(const StatsPairs& pairs, const std::string& key);

}  // namespace quorvel::client::frontend
