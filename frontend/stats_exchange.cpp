/*
 * Packs a statistics query into one message and splits the answer back into key and value pairs.
 * Both directions use NUL-terminated texts, so the terminators alone mark where each text ends.
 * The parser accepts a section whole or not at all, and ends by using the lookup function for its
 * own check.
 */
#include "frontend/stats_exchange.h"

#include <algorithm>
#include <stdexcept>

#include "net/protocol/bit_writer.h"

namespace quorvel::client::frontend {
namespace {

constexpr const char* kOverallKind = "overall stat";

void AppendTerminated(std::vector<std::uint8_t>& block, const std::string& text) {
  block.insert(block.end(), text.begin(), text.end());
  block.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> BuildStatsRequest(const std::string& handle, bool current) {
  // A NUL inside the handle would end it early and shift the texts after it.
  if (handle.empty() || handle.size() > kMaxStatsHandle || handle.find('\0') != std::string::npos) {
    throw std::invalid_argument("Invalid statistics player name");
  }
  std::vector<std::uint8_t> block;
  AppendTerminated(block, "get player stats");
  AppendTerminated(block, handle);
  AppendTerminated(block, "$TYPE");
  AppendTerminated(block, current ? kCurrentStatKind : kOverallKind);

  server::protocol::BitWriter writer;
  // This count has to match the number of texts appended above.
  writer.WriteU32(4);
  writer.WriteU32(static_cast<std::uint32_t>(block.size()));
  for (const std::uint8_t byte : block) writer.WriteU8(byte);
  return server::protocol::PackMessage(kStringValueOpcode, writer);
}

std::optional<StatsPairs> ParseStatsSection(std::span<const std::uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > kMaxStatsSection) return std::nullopt;
  StatsPairs pairs;
  const auto end = bytes.end();
  auto at = bytes.begin();
  while (at != end) {
    const auto key_end = std::find(at, end, std::uint8_t{0});
    // A key without a terminator rejects the whole section, as does an empty one. An empty value
    // is allowed.
    if (key_end == end || key_end == at) return std::nullopt;
    const auto value_end = std::find(key_end + 1, end, std::uint8_t{0});
    if (value_end == end) return std::nullopt;
    pairs.emplace_back(std::string(at, key_end), std::string(key_end + 1, value_end));
    at = value_end + 1;
  }
  const std::string* name = FindStatsValue(pairs, "$NAME");
  if (name == nullptr || name->empty()) return std::nullopt;
  return pairs;
}

// The result points into `pairs`, so it holds only until that vector changes or is destroyed.
const std::string* FindStatsValue(const StatsPairs& pairs, const std::string& key) {
  for (const auto& pair : pairs) {
    if (pair.first == key) return &pair.second;
  }
  return nullptr;
}

}  // namespace quorvel::client::frontend
