#pragma once

// The player's inputs that the server has not acknowledged yet: each is
// kept with the prediction tick it was made for, so a correction can drop
// the ones the server used and replay the rest.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "physics/control_input.h"

namespace quorvel::client {

inline constexpr std::size_t kMaxQueuedInputs = 256;

struct InputCommand {
  std::uint32_t sequence = 0;  // the sent input datagram's sequence
  std::uint64_t time_ms = 0;
  std::uint64_t tick = 0;  // prediction tick it applies from
  physics::ControlState controls;
};

/// The controls of the newest input due at `tick`, else `current`.
physics::ControlState ControlsForTick(const std::deque<InputCommand>& inputs, const physics::ControlState& current,
                                      std::uint64_t tick);

/// Applies an acknowledgement up to `acknowledged`: the newest acknowledged
/// input's controls become `current_controls`, acknowledged inputs leave the
/// queue and the rest move to ticks after `state_tick`. Before the server
/// reports its state ticks, the input tick it gave for the acknowledged input
/// aligns the client's ticks with the server's; that offset is returned.
std::optional<std::int64_t> AcknowledgeInputs(std::deque<InputCommand>& inputs, std::uint32_t acknowledged,
                                              std::optional<std::uint32_t> input_tick, bool tick_acknowledged,
                                              std::uint64_t state_tick, physics::ControlState& current_controls);

}  // namespace quorvel::client
