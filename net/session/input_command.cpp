/*
 * Picks the controls a prediction step runs with and, when the server acknowledges inputs, trims
 * the queue and shifts what is left onto ticks still to be predicted.
 */
#include "net/session/input_command.h"

#include <algorithm>

namespace quorvel::client {

physics::ControlState ControlsForTick(const std::deque<InputCommand>& inputs, const physics::ControlState& current,
                                      std::uint64_t tick) {
  physics::ControlState controls = current;
  for (const InputCommand& input : inputs) {
    // The last match wins, which relies on the queue being in tick order. With inputs at ticks 5,
    // 7 and 7, tick 6 uses the first and tick 7 the third.
    if (input.tick <= tick) controls = input.controls;
  }
  return controls;
}

std::optional<std::int64_t> AcknowledgeInputs(std::deque<InputCommand>& inputs, std::uint32_t acknowledged,
                                              std::optional<std::uint32_t> input_tick, bool tick_acknowledged,
                                              std::uint64_t state_tick, physics::ControlState& current_controls) {
  std::optional<std::int64_t> offset;
  for (const InputCommand& input : inputs) {
    if (input.sequence > acknowledged) continue;
    current_controls = input.controls;
    if (!tick_acknowledged && input.sequence == acknowledged && input_tick) {
      offset = static_cast<std::int64_t>(*input_tick) - static_cast<std::int64_t>(input.tick);
    }
  }
  while (!inputs.empty() && inputs.front().sequence <= acknowledged) inputs.pop_front();
  const std::int64_t first_free = static_cast<std::int64_t>(state_tick) + 1;
  for (InputCommand& input : inputs) {
    // Signed, since the offset can be negative. With input tick 120 for an input kept at 117 the
    // offset is 3, so one at 118 moves to 121, or to 123 if the state tick is 122.
    const std::int64_t moved = static_cast<std::int64_t>(input.tick) + offset.value_or(0);
    input.tick = static_cast<std::uint64_t>(std::max(first_free, moved));
  }
  return offset;
}

}  // namespace quorvel::client
