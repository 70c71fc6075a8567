/*
 * Checks how queued inputs become the controls of a step and how a server acknowledgement trims
 * the queue. ControlsForTick only reads the queue, while AcknowledgeInputs drops entries, moves
 * the ticks of those left and updates the controls in force. Both run on plain deques, with each
 * input's turn value marking which one took effect.
 */
#include "net/session/input_command.h"

#include <cstdint>
#include <deque>
#include <optional>

#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

InputCommand Input(std::uint32_t sequence, std::uint64_t tick, float turn) {
  InputCommand input;
  input.sequence = sequence;
  input.time_ms = 100 + sequence;
  input.tick = tick;
  input.controls.turn = turn;
  input.controls.move = -turn;
  return input;
}

TEST(InputCommandTest, NewestDueInputGivesTheStepsControls) {
  const std::deque<InputCommand> inputs{Input(1, 10, 0.25f), Input(2, 11, 0.5f)};
  physics::ControlState current;
  current.turn = -1.0f;
  // Nothing is due at tick 9, so the controls passed in stand; input 2, due since tick 11, still
  // holds at 40.
  EXPECT_EQ(ControlsForTick(inputs, current, 9).turn, -1.0f);
  EXPECT_EQ(ControlsForTick(inputs, current, 10).turn, 0.25f);
  EXPECT_EQ(ControlsForTick(inputs, current, 11).turn, 0.5f);
  EXPECT_EQ(ControlsForTick(inputs, current, 40).turn, 0.5f);
}

TEST(InputCommandTest, AcknowledgementDropsUsedInputsAndMovesTheRest) {
  struct Case {
    const char* name;
    std::uint32_t acknowledged;
    std::optional<std::uint32_t> input_tick;
    bool tick_acknowledged;
    std::optional<std::int64_t> offset;
    std::size_t left;
    std::uint64_t first_tick;  // tick of the oldest input left
    float current_turn;
  };
  // Inputs 7, 8, 9 were made for ticks 18, 19, 20; the server's state is at tick 20.
  const Case cases[] = {
      {"ack 8 keeps 9 after the state", 8, std::nullopt, true, std::nullopt, 1, 21, 0.8f},
      {"ack 8 with the server applying it at tick 25", 8, 25u, false, 6, 1, 26, 0.8f},
      {"ack 8 applied earlier still starts after the state", 8, 15u, false, -4, 1, 21, 0.8f},
      {"input tick ignored once state ticks are known", 8, 25u, true, std::nullopt, 1, 21, 0.8f},
      {"nothing acknowledged", 0, std::nullopt, true, std::nullopt, 3, 21, 0.0f},
      {"everything acknowledged", 12, std::nullopt, true, std::nullopt, 0, 0, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<InputCommand> inputs{Input(7, 18, 0.7f), Input(8, 19, 0.8f), Input(9, 20, 0.9f)};
    physics::ControlState current;
    // Input 8 was made for tick 19, so applied at 25 it gives offset 6 and input 9 moves from 20
    // to 26. Applied at 15 the offset is -4, but 16 lies before the state, so input 9 starts at
    // 21.
    const std::optional<std::int64_t> offset =
        AcknowledgeInputs(inputs, c.acknowledged, c.input_tick, c.tick_acknowledged, 20, current);
    EXPECT_EQ(offset, c.offset);
    ASSERT_EQ(inputs.size(), c.left);
    // Calling front() on an empty deque is undefined, so the case that drops everything skips it.
    if (c.left > 0) {
      EXPECT_EQ(inputs.front().tick, c.first_tick);
    }
    EXPECT_EQ(current.turn, c.current_turn);
    EXPECT_EQ(current.move, -c.current_turn);
  }
}

TEST(InputCommandTest, LaterInputsKeepTheirOrderAndSpacing) {
  std::deque<InputCommand> inputs{Input(7, 18, 0.7f), Input(8, 22, 0.8f), Input(9, 23, 0.9f), Input(10, 30, 1.0f)};
  physics::ControlState current;
  AcknowledgeInputs(inputs, 7, std::nullopt, true, 24, current);
  ASSERT_EQ(inputs.size(), 3u);
  // Ticks 22 and 23 are not after the state at 24, so both rise to 25; 30 already is and stays.
  EXPECT_EQ(inputs[0].tick, 25u);
  EXPECT_EQ(inputs[1].tick, 25u);
  EXPECT_EQ(inputs[2].tick, 30u);
  EXPECT_EQ(inputs[0].sequence, 8u);
}

}  // namespace
}  // namespace quorvel::client
