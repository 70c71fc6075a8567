/*
 * Drives ControlBindings from keymap text through timed key, pointer and joystick events, then
 * reads back control levels, action slots and queued inputs. Load turns keymap text into bindings
 * through a temporary folder, and Play feeds them a list of events in order. Time moves through
 * the timestamps the tests pass in, so ramps come out the same on every run. Relative key and
 * joystick axes change a control at a rate over time, while absolute ones give it a level, and
 * both are clamped to the control's range. Reads named Take empty what they return, so a second
 * one sees just what came later.
 */
#include "settings/control_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"

namespace quorvel::client {
namespace {

using KeymapFolder = testing::TempFolder;

// Builds bindings for vehicle kind 0, which reads keymap and then keymap_tank. The second file is
// written even though it is empty, because LoadKeymaps throws when the vehicle file is missing.
// The folder ends with this function, so the returned bindings must hold everything they need from
// the files.
ControlBindings Load(const std::string& keymap) {
  KeymapFolder folder;
  folder.Write("keymap", keymap).Write("keymap_tank", "");
  ControlBindings bindings;
  bindings.LoadKeymaps(folder.path(), 0);
  return bindings;
}

// One timed event of a scenario.
struct Event {
  // Must not go back within a scenario, since an earlier time than the last makes HandleKey throw.
  // Equal times are allowed and let two keys go down at the same moment.
  std::uint64_t time_ms;
  const char* key;
  bool down;
};

// The time up to an event is accounted for with the keys held before it. A key pressed at 1000 and
// released at 2000 therefore ramps for the full second, and an event of an unbound key still moves
// time on.
void Play(ControlBindings& bindings, const std::vector<Event>& events) {
  for (const Event& e : events) bindings.HandleKey(e.key, e.down, e.time_ms);
}

// The control starts at 0.3 and moves by rate times held seconds. Shift triples the rate: 0.3 +
// 0.5 x 3 x 0.2 s = 0.6. Ctrl divides it by three: 0.3 + 0.5 / 3 x 1.5 s = 0.55, there with an
// upper-case E that must match the binding of e. Keys pulling the same way count as the strongest
// one, so e with r still gives 0.8, while e and q sum to a rate of zero.
TEST(ControlBindingsTest, RelativeKeysRampOverTime) {
  const std::string keymap =
      "axis x e upward_thrust relative 0.5\n"
      "axis x q upward_thrust relative -0.5\n"
      "axis x r upward_thrust relative 0.3\n"
      "axis x z zoom_level relative 1\n";
  struct Case {
    const char* name;
    std::vector<Event> events;
    float expected;
  };
  const Case cases[] = {
      {"0.3 to 0.8 in one second", {{1000, "e", true}, {2000, "e", false}}, 0.8f},
      {"half way after half a second", {{1000, "e", true}, {1500, "e", false}}, 0.55f},
      {"held on at the end still counts", {{1000, "e", true}, {1400, "x", true}}, 0.5f},
      {"shift triples the rate and stops at 1", {{500, "shift", true}, {1000, "e", true}, {1200, "e", false}}, 0.6f},
      {"stops at 1", {{500, "shift", true}, {1000, "e", true}, {2000, "e", false}}, 1.0f},
      {"ctrl divides by three", {{0, "ctrl", true}, {1000, "E", true}, {2500, "E", false}}, 0.55f},
      {"opposite keys cancel", {{1000, "e", true}, {1000, "q", true}, {2000, "e", false}}, 0.3f},
      {"same direction does not add", {{1000, "e", true}, {1000, "r", true}, {2000, "e", false}}, 0.8f},
      {"lowest bound 0", {{1000, "q", true}, {3000, "q", false}}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own bindings: levels and held keys would carry over, and a case that
    // starts before the previous one ended would be refused for going back in time.
    ControlBindings bindings = Load(keymap);
    Play(bindings, c.events);
    EXPECT_FLOAT_EQ(bindings.ControlValue("upward_thrust"), c.expected);
    // Slot 5 carries the thrust level unchanged, so it must agree with the named control.
    EXPECT_FLOAT_EQ(bindings.ActionArray()[5], c.expected);
  }
}

// Zoom slows absolute axes too, not just ramps: the held value 1 is divided by the magnification,
// giving about 0.0349.
TEST(ControlBindingsTest, ZoomSlowsTurningRamps) {
  ControlBindings bindings = Load("axis x d turning absolute 1\nbind x z \"set_axis \\\"zoom_level\\\" 1\"\n");
  // This key stays down to the end, so the smaller value below comes from the same held key worked
  // out again under the new zoom, not from a new press.
  bindings.HandleKey("d", true, 10);
  EXPECT_FLOAT_EQ(bindings.ControlValue("turning"), 1.0f);
  bindings.HandleKey("z", true, 20);
  // Full zoom magnifies 28.629709 times: rates shrink by that factor.
  bindings.HandleKey("z", false, 30);
  EXPECT_NEAR(bindings.ControlValue("turning"), 1.0 / 28.629709, 1e-6);
  EXPECT_NEAR(bindings.ActionArray()[1], 1.0 / 28.629709, 1e-6);
}

// Among the bindings of a key, the one whose modifier prefixes are all held and most numerous is
// triggered. A modifier without a binding of its own falls back to the plain one, as shift-k does
// here. The choice is made at the press and kept until the key itself goes up, so letting go of
// ctrl first neither switches to plain nor leaves with_ctrl stuck.
TEST(ControlBindingsTest, MostSpecificModifierBindingWins) {
  ControlBindings bindings = Load("bind x k plain\nbind x ctrl-k with_ctrl\nbind x alt-ctrl-k with_both\n");
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> actions;
    std::vector<const char*> held;
  };
  const Case cases[] = {
      {"plain", {{1, "k", true}}, {"plain"}, {"plain"}},
      {"ctrl held first", {{1, "ctrl", true}, {2, "k", true}}, {"with_ctrl"}, {"with_ctrl"}},
      {"both modifiers", {{1, "alt", true}, {1, "ctrl", true}, {2, "k", true}}, {"with_both"}, {"with_both"}},
      {"shift has no binding of its own", {{1, "shift", true}, {2, "k", true}}, {"plain"}, {"plain"}},
      {"releasing ctrl first keeps the prefixed binding",
       {{1, "ctrl", true}, {2, "k", true}, {3, "ctrl", false}},
       {"with_ctrl"},
       {"with_ctrl"}},
      {"auto-repeat triggers once", {{1, "k", true}, {2, "k", true}, {3, "k", true}}, {"plain"}, {"plain"}},
      {"again after release", {{1, "k", true}, {2, "k", false}, {3, "k", true}}, {"plain", "plain"}, {"plain"}},
      {"released", {{1, "ctrl", true}, {2, "k", true}, {3, "ctrl", false}, {4, "k", false}}, {"with_ctrl"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy gives every case the same untouched start without loading the keymap again.
    ControlBindings b = bindings;
    Play(b, c.events);
    EXPECT_EQ(b.TakeActions(), c.actions);
    // The first call handed the actions over, so nothing may be left to trigger twice.
    EXPECT_TRUE(b.TakeActions().empty());
    for (const char* action : {"plain", "with_ctrl", "with_both"}) {
      // Searching for a std::string makes the comparison go by text. With a bare const char* the
      // pointers would be compared, and equal literals need not share an address.
      const bool expected = std::find(c.held.begin(), c.held.end(), std::string(action)) != c.held.end();
      EXPECT_EQ(b.IsActionHeld(action), expected) << action;
    }
  }
}

// These actions are carried out by the bindings themselves, so they must not show up in
// TakeActions. The exceptions are the two set_axis lines that do not parse, one without quotes and
// value and one with nan. They are handed on as text and leave zoom_level at the 0.75 set before
// them.
TEST(ControlBindingsTest, BuiltInActions) {
  ControlBindings bindings = Load(
      "bind x c cycle_camera_type\n"
      "bind x m mouse_control\n"
      "bind x j jumpjet\n"
      "bind x t \"set_axis \\\"zoom_level\\\" 0.75\"\n"
      "bind x u \"set_axis \\\"camera_distance\\\" 5\"\n"
      "bind x b \"set_axis zoom_level\"\n"
      "bind x n \"set_axis \\\"zoom_level\\\" nan\"\n"
      "touchkey x p chat\n");
  Play(bindings, {{1, "c", true},
                  {2, "c", false},
                  {3, "c", true},
                  {4, "m", true},
                  {5, "j", true},
                  {6, "t", true},
                  {7, "u", true},
                  {8, "b", true},
                  {9, "n", true},
                  {10, "p", true}});
  // c goes down twice with a release between, which makes two cycles. Reading the count resets it
  // to zero.
  EXPECT_EQ(bindings.TakeCameraCycles(), 2);
  EXPECT_EQ(bindings.TakeCameraCycles(), 0);
  EXPECT_FALSE(bindings.mouse_control);
  EXPECT_FLOAT_EQ(bindings.ControlValue("zoom_level"), 0.75f);
  EXPECT_FLOAT_EQ(bindings.ControlValue("camera_distance"), 1.0f) << "clamped to the range";
  EXPECT_EQ(bindings.TakeActions(), (std::vector<std::string>{"set_axis zoom_level", "set_axis \"zoom_level\" nan"}))
      << "malformed set_axis actions are handed on; touchkeys trigger nothing";
  // j has not been released, so the jump is still on in both the action slot and the sampled
  // controls.
  EXPECT_EQ(bindings.ActionArray()[4], 1.0f);
  EXPECT_EQ(bindings.SampleControls().jump, 1.0f);
}

// Joystick and pointer compete by magnitude, not by sign or by which came last. The joystick gives
// 0.5 x -1 = -0.5, which beats 20 x 0.01 = 0.2 but loses to 80 x 0.01 = 0.8. A held key replaces
// both, even though its 0.25 is the smallest.
TEST(ControlBindingsTest, AbsoluteAxesFromJoystickPointerAndKeys) {
  const std::string keymap =
      "axis x joyx turning absolute -1\n"
      "axis x mousex turning absolute 0.01\n"
      "axis x d turning absolute 0.25\n";
  struct Case {
    const char* name;
    float pointer_x;
    bool key_d;
    float expected;
  };
  const Case cases[] = {
      {"joystick alone", 0.0f, false, -0.5f},
      {"smaller pointer value loses", 20.0f, false, -0.5f},
      {"larger pointer value wins", 80.0f, false, 0.8f},
      {"held key overrides both", 80.0f, true, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlBindings bindings = Load(keymap);
    // The pointer value has to outlive the joystick and key events after it, since it is dropped
    // by the next pointer event and not by time passing.
    bindings.HandlePointer(c.pointer_x, 0, 0, 10);
    bindings.SetJoystickAxes(0.5f, 0.0f, 20);
    if (c.key_d) bindings.HandleKey("d", true, 30);
    EXPECT_FLOAT_EQ(bindings.ControlValue("turning"), c.expected);
    // The sampled turn has the opposite sign of the control, so a change to either sign convention
    // must keep this pair in step.
    EXPECT_FLOAT_EQ(bindings.SampleControls().turn, -c.expected);
  }
}

// Held absolute keys of huge opposite values: shift triples them past the
// float range, to -inf and +inf; the level is still that of the real sum,
// clamped (worked by hand: 3 x (2e38 - 3e38) = -3e38 gives -1).
TEST(ControlBindingsTest, HugeOppositeAxisValuesKeepTheControlFinite) {
  struct Case {
    const char* name;
    const char* control;
    const char* a_value;
    const char* e_value;
    std::vector<Event> events;
    float expected;
  };
  // Shift goes down first so that both axis values are already tripled when they meet: 3 x 2e38 =
  // 6e38 is beyond the largest float, about 3.4e38.
  const std::vector<Event> shift_a_e = {{1, "shift", true}, {2, "a", true}, {3, "e", true}};
  const Case cases[] = {
      {"equal and opposite with shift", "turning", "2e38", "-2e38", shift_a_e, 0.0f},
      {"equal and opposite without shift", "turning", "2e38", "-2e38", {{2, "a", true}, {3, "e", true}}, 0.0f},
      {"the larger one wins with shift", "turning", "2e38", "-3e38", shift_a_e, -1.0f},
      {"the larger one wins the other way", "turning", "3e38", "-2e38", shift_a_e, 1.0f},
      {"one alone with shift", "turning", "2e38", "-2e38", {{1, "shift", true}, {2, "a", true}}, 1.0f},
      {"tilting, equal and opposite with shift", "tilting", "2e38", "-2e38", shift_a_e, 0.0f},
      {"sideways, equal and opposite with shift", "moving_sideways", "3e38", "-3e38", shift_a_e, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlBindings bindings = Load(std::string("axis_key 0 a ") + c.control + " absolute " + c.a_value +
                                    "\naxis_key 0 e " + c.control + " absolute " + c.e_value + "\n");
    Play(bindings, c.events);
    // An exact comparison also catches NaN, which is what adding +inf and -inf would give, because
    // NaN equals nothing.
    EXPECT_EQ(bindings.ControlValue(c.control), c.expected);
    for (const float action : bindings.ActionArray()) EXPECT_TRUE(std::isfinite(action));
    const std::vector<physics::ControlInput> inputs = bindings.TakeQueuedInputs();
    ASSERT_FALSE(inputs.empty());
    // The last queued input holds the state after the final event, when every key of the case is
    // down.
    const physics::ControlState& sent = inputs.back().controls;
    for (const float value : {sent.turn, sent.move, sent.strafe, sent.jet, sent.tilt, sent.roll, sent.jump}) {
      EXPECT_TRUE(std::isfinite(value));
    }
  }
}

// Relative pointer axes add movement times value, with no time involved: tilting gets 30 x 0.01 =
// 0.3, and camera_distance goes from its start of 0.5 to 0.5 + 2 x 0.1 = 0.7. Relative results
// stay after the event, while the absolute sideways value falls back to 0 with the next one. With
// mouse_control off, the same movement changes nothing.
TEST(ControlBindingsTest, PointerAxesFollowMouseControl) {
  const std::string keymap =
      "axis x mousey tilting relative 0.01\n"
      "axis x mousez camera_distance relative 0.1\n"
      "axis x mousex moving_sideways absolute 0.002\n";
  ControlBindings bindings = Load(keymap);
  bindings.HandlePointer(100, -30, 2, 10);
  EXPECT_FLOAT_EQ(bindings.ControlValue("tilting"), 0.3f) << "pointer y is inverted";
  EXPECT_FLOAT_EQ(bindings.ControlValue("camera_distance"), 0.7f);
  EXPECT_FLOAT_EQ(bindings.ControlValue("moving_sideways"), 0.2f);
  bindings.HandlePointer(0, 0, 0, 20);
  EXPECT_FLOAT_EQ(bindings.ControlValue("moving_sideways"), 0.0f) << "absolute pointer values last one event";
  bindings.mouse_control = false;
  bindings.HandlePointer(100, -30, 2, 30);
  EXPECT_FLOAT_EQ(bindings.ControlValue("tilting"), 0.3f);
  EXPECT_FLOAT_EQ(bindings.ControlValue("moving_sideways"), 0.0f);
}

// Unlike the pointer, a deflected stick ramps with time: 0.4 x -0.5 per second for one second
// takes 0.2 off the starting 0.5.
TEST(ControlBindingsTest, RelativeJoystickAxisRamps) {
  ControlBindings bindings = Load("axis x joyy camera_distance relative -0.5\n");
  bindings.SetJoystickAxes(0.0f, 0.4f, 1000);
  bindings.AdvanceTo(2000);
  EXPECT_FLOAT_EQ(bindings.ControlValue("camera_distance"), 0.5f - 0.2f);
}

// Movement is multiplied by MovementScale: 0.5 without modifiers, 0.1 with ctrl and 1 with shift.
// Weapon keys raise their own slot while held, here 17 for mine, and the other weapon slots stay
// 0.
TEST(ControlBindingsTest, MovementScaleAndActionArray) {
  ControlBindings bindings = Load(
      "axis x w moving_forward absolute 1\n"
      "axis x a moving_sideways absolute -1\n"
      "weapon_key x f mine\n"
      "weapon_key x g autocannon\n");
  Play(bindings, {{1, "w", true}, {2, "a", true}, {3, "f", true}});
  ControlBindings::Actions actions = bindings.ActionArray();
  EXPECT_EQ(actions[0], 0.0f);
  EXPECT_FLOAT_EQ(actions[2], 0.5f) << "forward thrust 0.5 scales the movement";
  EXPECT_FLOAT_EQ(actions[3], -0.5f);
  EXPECT_EQ(actions[7], 0.0f);
  EXPECT_EQ(actions[17], 1.0f);
  EXPECT_EQ(actions[8], 0.0f);
  // strafe has the opposite sign of the action slot, as turn has for turning.
  EXPECT_FLOAT_EQ(bindings.SampleControls().strafe, 0.5f);
  bindings.HandleKey("ctrl", true, 4);
  EXPECT_FLOAT_EQ(bindings.MovementScale(), 0.1f);
  // ctrl is still down here, so this also shows that shift wins when both are held.
  bindings.HandleKey("shift", true, 5);
  EXPECT_FLOAT_EQ(bindings.MovementScale(), 1.0f);
  EXPECT_FLOAT_EQ(bindings.ActionArray()[2], 1.0f);
  bindings.HandleKey("f", false, 6);
  actions = bindings.ActionArray();
  for (std::size_t slot = 8; slot < actions.size(); ++slot) EXPECT_EQ(actions[slot], 0.0f) << slot;
}

// Key, pointer, joystick and release-all events each queue a pair of inputs with the event's own
// time, even when nothing changed. The first of a pair already includes the ramp up to that time:
// inputs[2] at 1500 has 0.3 + 0.5 x 0.5 = 0.55.
TEST(ControlBindingsTest, EveryEventQueuesTwoStampedInputs) {
  ControlBindings bindings = Load("axis x e upward_thrust relative 0.5\n");
  bindings.HandleKey("e", true, 1000);
  bindings.HandlePointer(0, 0, 0, 1500);
  bindings.SetJoystickAxes(0, 0, 1500);
  bindings.ReleaseAll(2000);
  const std::vector<physics::ControlInput> inputs = bindings.TakeQueuedInputs();
  ASSERT_EQ(inputs.size(), 8u);
  const std::uint64_t times[] = {1000, 1000, 1500, 1500, 1500, 1500, 2000, 2000};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(inputs[i].sequence, i + 1);
    EXPECT_EQ(inputs[i].tick, 0u);
    EXPECT_EQ(inputs[i].time_ms, times[i]);
  }
  EXPECT_FLOAT_EQ(inputs[2].controls.jet, 0.55f);
  EXPECT_FLOAT_EQ(inputs[7].controls.jet, 0.8f);
  EXPECT_TRUE(bindings.TakeQueuedInputs().empty());
  EXPECT_TRUE(bindings.HeldKeys().empty());
  bindings.AdvanceTo(3000);
  EXPECT_FLOAT_EQ(bindings.ControlValue("upward_thrust"), 0.8f) << "released";
  // Taking the queue does not restart the numbering: eight inputs were taken, so the next one is
  // 9.
  EXPECT_EQ(bindings.TakeQueuedInputs().front().sequence, 9u);
}

// A refused call must throw before it touches any state. The cases share one object for that
// reason, and e stays held at time 1000 throughout. The bad joystick calls carry time 2000, so a
// clock moved before the check would show up in LastTimeMs.
TEST(ControlBindingsTest, RefusedInputsChangeNothing) {
  ControlBindings bindings = Load("axis x e upward_thrust relative 0.5\n");
  bindings.HandleKey("e", true, 1000);
  const std::size_t queued = bindings.QueuedInputs().size();
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string error;
  };
  const Case cases[] = {
      {"time going back", [&] { bindings.HandleKey("e", false, 999); }, "Input timestamps must be monotonic"},
      {"time going back on advance", [&] { bindings.AdvanceTo(10); }, "Input timestamps must be monotonic"},
      {"NaN axis", [&] { bindings.SetJoystickAxes(NAN, 0, 2000); }, "Joystick axes must be finite"},
      {"infinite axis", [&] { bindings.SetJoystickAxes(0, -INFINITY, 2000); }, "Joystick axes must be finite"},
      {"tuning 96", [&] { bindings.SetInputTuning(1, 1, 96); }, "Invalid server input tuning"},
      {"tuning scale 0", [&] { bindings.SetInputTuning(0, 1, 0); }, "Invalid server input tuning"},
      {"tuning NaN", [&] { bindings.SetInputTuning(1, NAN, 0); }, "Invalid server input tuning"},
      {"unknown control", [&] { (void)bindings.ControlValue("steering"); }, "invalid map<K, T> key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(bindings.QueuedInputs().size(), queued);
    EXPECT_EQ(bindings.LastTimeMs(), 1000u);
    EXPECT_TRUE(bindings.HeldKeys().count("e"));
  }
  // 0.1, 5 and a smoothing of 95 are accepted, while 0 as a scale and 96 as smoothing are refused
  // above.
  EXPECT_NO_THROW(bindings.SetInputTuning(0.1f, 5, 0));
  EXPECT_NO_THROW(bindings.SetInputTuning(5, 0.1f, 95));
  bindings.SetControl("steering", 1);  // ignored
  // Covers the accepted tuning calls as well as the ignored control: none of them queues an input.
  EXPECT_EQ(bindings.QueuedInputs().size(), queued);
}

// The tilt control jumps to 1 at once, while slot 6 follows it. Smoothing 50 leaves half of the
// gap after each sixtieth of a second, so 100 ms is six halvings: 1 - 0.5^6 = 0.984375.
TEST(ControlBindingsTest, TiltSmoothingFollowsTheTiltExponentially) {
  ControlBindings bindings = Load("bind x t \"set_axis \\\"tilting\\\" 1\"\n");
  bindings.SetInputTuning(1, 1, 50);
  bindings.HandleKey("t", true, 1000);
  EXPECT_EQ(bindings.ActionArray()[6], 0.0f) << "the smoothed tilt has not moved yet";
  // 50 ms: 1 - 0.5^(60 x 0.05) = 0.875 of the way.
  bindings.HandleKey("t", false, 1050);
  EXPECT_FLOAT_EQ(bindings.ActionArray()[6], 0.875f);
  bindings.AdvanceTo(1100);
  EXPECT_FLOAT_EQ(bindings.SmoothedTilt(), 0.984375f);
  // New tuning restarts the smoothing from the tilt itself.
  bindings.SetInputTuning(2, 1, 50);
  EXPECT_FLOAT_EQ(bindings.SmoothedTilt(), 1.0f);
}

// The second tuning value is the tilt scale used for a scout, giving 0.2 x 2 = 0.4 in the first
// second. The zoomed factor 3 must not count until there is zoom. The last half second then adds
// about 0.2437.
TEST(ControlBindingsTest, TiltScaleAndZoomFactorScaleTiltRates) {
  ControlBindings bindings = Load(
      "axis x t tilting relative 0.2\n"
      "bind x z \"set_axis \\\"zoom_level\\\" 0.5\"\n");
  ApplyInputTuning(bindings, InputTuning{1.0f, 2.0f, 3.0f, 0.0f}, /*scout=*/true);
  bindings.HandleKey("t", true, 0);
  bindings.AdvanceTo(1000);
  EXPECT_FLOAT_EQ(bindings.ControlValue("tilting"), 0.4f) << "the Scout's tilt scale";
  bindings.HandleKey("z", true, 1000);
  // At zoom 0.5: times the zoomed factor 3, divided by the magnification 2.4617443.
  bindings.AdvanceTo(1500);
  EXPECT_NEAR(bindings.ControlValue("tilting"), 0.4 + 0.2 * 0.5 * 2.0 * 3.0 / 2.4617443, 1e-6);
}

// Tilt is reset when thrust reaches 0, not when it merely drops. The first press takes thrust from
// 0.3 to 0.1 in 0.2 s, and the second would take off 0.5 more and is stopped at 0. The smoothed
// tilt is reset along with the control, so it does not trail behind.
TEST(ControlBindingsTest, AutoLevelResetsTiltWhenThrustIsCut) {
  ControlBindings bindings = Load(
      "axis x t tilting relative 1\n"
      "axis x c upward_thrust relative -1\n");
  bindings.auto_level = true;
  Play(bindings, {{0, "t", true}, {500, "t", false}});
  EXPECT_FLOAT_EQ(bindings.ControlValue("tilting"), 0.5f);
  Play(bindings, {{1000, "c", true}, {1200, "c", false}});
  EXPECT_FLOAT_EQ(bindings.ControlValue("tilting"), 0.5f) << "thrust 0.1 is not cut";
  Play(bindings, {{2000, "c", true}, {2500, "c", false}});
  EXPECT_EQ(bindings.ControlValue("upward_thrust"), 0.0f);
  EXPECT_EQ(bindings.ControlValue("tilting"), 0.0f);
  EXPECT_EQ(bindings.SmoothedTilt(), 0.0f);
}

// Thrust is first set to 0, since the starting level is already above the minimum. It is raised to
// 0.1 just when a movement key is held and the argument is true. The two calls after the count add
// one input together, so the call that changes nothing queues nothing.
TEST(ControlBindingsTest, MinimumThrustOnlyWhenMovingAndRequired) {
  ControlBindings bindings = Load(
      "axis x w moving_forward absolute 1\n"
      "bind x o \"set_axis \\\"upward_thrust\\\" 0\"\n");
  bindings.HandleKey("o", true, 1);
  bindings.EnsureMinimumThrust(true);
  EXPECT_EQ(bindings.ControlValue("upward_thrust"), 0.0f) << "not moving";
  bindings.HandleKey("w", true, 2);
  const std::size_t queued = bindings.QueuedInputs().size();
  bindings.EnsureMinimumThrust(false);
  EXPECT_EQ(bindings.ControlValue("upward_thrust"), 0.0f);
  bindings.EnsureMinimumThrust(true);
  EXPECT_FLOAT_EQ(bindings.ControlValue("upward_thrust"), 0.1f);
  EXPECT_EQ(bindings.QueuedInputs().size(), queued + 1);
}

// Held keys, levels and the clock survive a reload, but the new bindings do not take over the held
// state. Thrust therefore ramps for the 100 ms before the reload, 0.3 + 0.5 x 3 x 0.1 = 0.45, and
// then stays there although e is still listed as held.
TEST(ControlBindingsTest, ReloadingKeymapsKeepsHeldKeysAndControls) {
  KeymapFolder folder;
  folder.Write("keymap", "axis x e upward_thrust relative 0.5\n")
      .Write("keymap_tank", "")
      .Write("keymap_scout", "bind x k scout\n");
  ControlBindings bindings;
  bindings.LoadKeymaps(folder.path(), 0);
  bindings.HandleKey("e", true, 0);
  bindings.HandleKey("shift", true, 0);
  bindings.AdvanceTo(100);
  bindings.LoadKeymaps(folder.path(), 1);
  EXPECT_EQ(bindings.HeldKeys(), (std::set<std::string>{"e", "shift"}));
  EXPECT_FALSE(bindings.Bindings().front().held) << "new bindings start released";
  bindings.AdvanceTo(1100);
  EXPECT_FLOAT_EQ(bindings.ControlValue("upward_thrust"), 0.45f);
  // Two key events queue two inputs each and the two AdvanceTo calls one each. Loading keymaps
  // adds none.
  EXPECT_EQ(bindings.TakeQueuedInputs().size(), 6u);
}

}  // namespace
}  // namespace quorvel::client
