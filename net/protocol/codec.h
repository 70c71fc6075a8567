#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "net/protocol/behavior_message.h"
#include "net/protocol/server_messages.h"
#include "net/protocol/translation.h"

namespace quorvel::server::protocol {

inline constexpr std::size_t kActionCount = 22;
using ActionArray = std::array<float, kActionCount>;

/// Protocol state of one connection: translation table, the last BEHAVIOR and
/// the strategic grid size. It changes only when a message is accepted whole.
class Codec {
 public:
  /// Decodes one message (opcode byte first); DecodeError on malformed input.
  client::net::Packet Decode(std::span<const std::uint8_t> bytes);

  const TranslationTable& Table() const { return table_; }
  const std::optional<BehaviorMessage>& Behavior() const { return behavior_; }
  std::uint32_t GridColumns() const { return grid_columns_; }
  std::uint32_t GridRows() const { return grid_rows_; }

 private:
  /// Keeps what an accepted message changes; DecodeError for a grid it cannot hold.
  void Remember(const ServerMessage& message);

  TranslationTable table_;
  std::optional<BehaviorMessage> behavior_;
  std::uint32_t grid_columns_ = 6;
  std::uint32_t grid_rows_ = 6;
};

/// The action array as the server will decode it.
ActionArray QuantizeActions(const Codec& codec, const ActionArray& actions);

}  // namespace quorvel::server::protocol
