/*
 * Checks the joystick code without hardware or a real clock. JoystickPoller gets a FakeFinder,
 * which hands out FakeDevice objects, and each device answers from a DeviceScript owned by the
 * test. Time is an argument in milliseconds, so the one-second search interval is tested with
 * plain numbers. The script outlives its device and records what the poller did to it, including
 * its destruction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "renderer/window/joystick.h"

namespace osk::renderer {
namespace {

constexpr std::int32_t kOk = 0;
// Bit 31 is set, so the value is negative as a signed number and counts as a failure.
constexpr std::int32_t kUnplugged = static_cast<std::int32_t>(0x8007001Fu);  // device not attached

/// What a fake device saw and what it answers next.
struct DeviceScript {
  std::deque<std::int32_t> polls;  // answers in order; kOk once empty
  std::deque<std::int32_t> reads;
  JoystickReading reading;
  int acquires = 0;
  int unacquires = 0;
  bool released = false;
};

class FakeDevice final : public JoystickDevice {
 public:
  explicit FakeDevice(DeviceScript& script) : script_(script) {}
  ~FakeDevice() override { script_.released = true; }
  std::int32_t Poll() override { return Next(script_.polls); }
  std::int32_t Acquire() override {
    ++script_.acquires;
    return kOk;
  }
  void Unacquire() override { ++script_.unacquires; }
  std::int32_t Read(JoystickReading& out) override {
    const std::int32_t result = Next(script_.reads);
    // A negative result leaves the caller's reading untouched.
    if (result >= 0) out = script_.reading;
    return result;
  }

 private:
  // Takes the next scripted answer. An empty list means success, so a test scripts just the
  // failures it needs.
  static std::int32_t Next(std::deque<std::int32_t>& answers) {
    if (answers.empty()) return kOk;
    const std::int32_t answer = answers.front();
    answers.pop_front();
    return answer;
  }
  DeviceScript& script_;
};

/// Hands out one scripted device per attached controller, counting searches.
class FakeFinder final : public JoystickFinder {
 public:
  FakeFinder(int& searches, std::deque<DeviceScript*>& attached) : searches_(searches), attached_(attached) {}
  // Each call counts as a search and uses up one attached script. With none left it returns null
  // and leaves the name alone.
  std::unique_ptr<JoystickDevice> Find(std::u16string& name) override {
    ++searches_;
    if (attached_.empty()) return nullptr;
    DeviceScript* script = attached_.front();
    attached_.pop_front();
    // Two characters outside ASCII, to show that the poller cleans the name it reports.
    name = u"Pad \u00e9\u4e2d!";
    return std::make_unique<FakeDevice>(*script);
  }

 private:
  int& searches_;
  std::deque<DeviceScript*>& attached_;
};

class JoystickPollerTest : public ::testing::Test {
 protected:
  // The poller owns the finder, but the finder refers to the fixture's counter and queue, so a
  // test changes both while the poller runs.
  JoystickPoller MakePoller() { return JoystickPoller(std::make_unique<FakeFinder>(searches_, attached_)); }
  int searches_ = 0;
  std::deque<DeviceScript*> attached_;
};

// The range of 10000 either way maps to 1: 5000 gives 0.5 and -2500 gives -0.25. These values are
// exact in a float, so they are compared for equality.
TEST(JoystickScalingTest, AxesAndButtonBits) {
  struct Case {
    const char* name;
    std::int32_t x;
    std::int32_t y;
    float expected_x;
    float expected_y;
  };
  const Case cases[] = {
      {"ends of the range", -10000, 10000, -1.0f, 1.0f},
      {"other ends", 10000, -10000, 1.0f, -1.0f},
      {"centre", 0, 0, 0.0f, 0.0f},
      {"half", 5000, -2500, 0.5f, -0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JoystickReading reading;
    reading.x = c.x;
    reading.y = c.y;
    const JoystickState state = ScaleJoystickReading(reading, "pad");
    EXPECT_TRUE(state.present);
    EXPECT_EQ(state.x, c.expected_x);
    EXPECT_EQ(state.y, c.expected_y);
    EXPECT_EQ(state.name, "pad");
  }

  JoystickReading reading;
  reading.buttons[0] = 0x80;
  reading.buttons[1] = 0x7F;  // high bit clear: not held
  reading.buttons[5] = 0xFF;
  reading.buttons[31] = 0x80;
  // Button n becomes bit n when its high bit is set: buttons 0, 5 and 31 give 0x1 + 0x20 +
  // 0x80000000.
  EXPECT_EQ(ScaleJoystickReading(reading, "").buttons, 0x80000021u);
  reading.buttons.fill(0x80);
  EXPECT_EQ(ScaleJoystickReading(reading, "").buttons, 0xFFFFFFFFu);
}

// Works on UTF-16 units, not characters: a unit outside printable ASCII becomes one question mark,
// tab and delete included.
TEST(JoystickScalingTest, NameKeepsPrintableAscii) {
  EXPECT_EQ(JoystickName(u"Gamepad F310"), "Gamepad F310");
  EXPECT_EQ(JoystickName(u"\u00c9lan~\u007f\t"), "?lan~??");
  EXPECT_EQ(JoystickName(u"\U0001F3AE"), "??");  // one character, two units
}

TEST_F(JoystickPollerTest, WithoutControllerSearchesAtMostOncePerSecond) {
  JoystickPoller poller = MakePoller();
  const std::uint64_t times[] = {5000, 5001, 5999, 6000, 6500, 7001};
  for (const std::uint64_t now : times) {
    const JoystickState state = poller.Poll(true, true, now);
    EXPECT_FALSE(state.present);
    EXPECT_TRUE(state.name.empty());
  }
  // 6000 is exactly 1000 after the first search and is allowed; 6500 is too early, and 7001 counts
  // from 6000.
  EXPECT_EQ(searches_, 3);  // at 5000, 6000 and 7001
}

TEST_F(JoystickPollerTest, DisabledOrUnfocusedPollsReadNothing) {
  DeviceScript pad;
  pad.reading.x = 10000;
  attached_.push_back(&pad);
  JoystickPoller poller = MakePoller();

  // While disabled, the poller does not even look for a device.
  EXPECT_EQ(poller.Poll(false, true, 0).name, "");
  EXPECT_EQ(searches_, 0);

  // The first search does not wait for the interval, even at time 0. Without the focus the device
  // is found and named, but not read.
  const JoystickState unfocused = poller.Poll(true, false, 0);
  EXPECT_FALSE(unfocused.present);
  EXPECT_EQ(unfocused.name,
            "Pad ?"
            "?!");
  EXPECT_EQ(pad.unacquires, 1);

  const JoystickState focused = poller.Poll(true, true, 16);
  EXPECT_TRUE(focused.present);
  EXPECT_EQ(focused.x, 1.0f);

  // Disabled keeps the device selected but unacquired.
  EXPECT_FALSE(poller.Poll(false, true, 32).present);
  EXPECT_EQ(pad.unacquires, 2);
  EXPECT_TRUE(poller.HasDevice());
}

// Lost or unacquired input keeps the device and acquires it again for the next poll; other lasting
// failures drop it.
TEST_F(JoystickPollerTest, LostInputIsReacquiredOtherFailuresDropTheDevice) {
  struct Case {
    const char* name;
    std::deque<std::int32_t> polls;
    std::deque<std::int32_t> reads;
    bool present;
    bool kept;
    int acquires;
  };
  // A failed poll is answered by one acquire and one retry. In the fourth row the retry reports
  // lost input, which costs a second acquire; in the last it fails for another reason and the
  // device goes.
  const Case cases[] = {
      {"poll fails then works after acquiring", {kUnplugged, kOk}, {}, true, true, 1},
      {"read reports lost input", {}, {kJoystickInputLost}, false, true, 1},
      {"read reports not acquired", {}, {kJoystickNotAcquired}, false, true, 1},
      {"poll lost twice", {kJoystickInputLost, kJoystickInputLost}, {}, false, true, 2},
      {"read fails otherwise", {}, {kUnplugged}, false, false, 0},
      {"poll fails twice otherwise", {kUnplugged, kUnplugged}, {}, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    searches_ = 0;
    // Declared before the poller and so destroyed after it: the device writes to this script in
    // its destructor.
    DeviceScript pad;
    pad.reading.x = -10000;
    pad.polls = c.polls;
    pad.reads = c.reads;
    attached_ = {&pad};
    JoystickPoller poller = MakePoller();
    const JoystickState first = poller.Poll(true, true, 1000);
    EXPECT_EQ(first.present, c.present);
    EXPECT_EQ(first.name,
              "Pad ?"
              "?!");  // also for the dropped device
    EXPECT_EQ(poller.HasDevice(), c.kept);
    EXPECT_EQ(pad.released, !c.kept);
    EXPECT_EQ(pad.acquires, c.acquires);
    if (!c.kept) {
      // Nothing attached now: the next search waits out the interval.
      EXPECT_EQ(poller.Poll(true, true, 1500).name, "");
      EXPECT_EQ(searches_, 1);
      poller.Poll(true, true, 2000);
      EXPECT_EQ(searches_, 2);
    } else {
      // The scripted failures are used up, so the device kept from the last poll now reads
      // normally.
      EXPECT_TRUE(poller.Poll(true, true, 1016).present);
    }
  }
}

// The drop does not restart the interval. It runs from the search at 0, so 999 is too early and
// 1000 finds the second device.
TEST_F(JoystickPollerTest, ReplugIsFoundAfterADrop) {
  DeviceScript first;
  first.reads = {kUnplugged};
  DeviceScript second;
  second.reading.y = 10000;
  attached_ = {&first, &second};
  JoystickPoller poller = MakePoller();
  EXPECT_FALSE(poller.Poll(true, true, 0).present);
  EXPECT_TRUE(first.released);
  EXPECT_FALSE(poller.Poll(true, true, 999).present);
  const JoystickState state = poller.Poll(true, true, 1000);
  EXPECT_TRUE(state.present);
  EXPECT_EQ(state.y, 1.0f);
}

}  // namespace
}  // namespace osk::renderer
