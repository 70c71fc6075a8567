#pragma once

// Polling of the first usable game controller. The device itself sits behind
// JoystickDevice and JoystickFinder (DirectInput in the Windows build), so the
// scaling and the drop-or-reacquire rules can be tested with a fake device.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace osk::renderer {

/// One poll's sample.
struct JoystickState {
  bool present = false;
  float x = 0.0f;  // -1 to 1
  float y = 0.0f;
  std::uint32_t buttons = 0;  // bit i: button i held
  std::string name;           // empty when no device is selected
};

/// The part of a device's state that the game reads; axes range -10000 to
/// 10000, a button is held while its byte has the high bit set.
struct JoystickReading {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::array<std::uint8_t, 32> buttons{};
};

/// Results are HRESULTs (negative: failed).
class JoystickDevice {
 public:
  virtual ~JoystickDevice() = default;
  virtual std::int32_t Poll() = 0;
  virtual std::int32_t Acquire() = 0;
  virtual void Unacquire() = 0;
  virtual std::int32_t Read(JoystickReading& out) = 0;
};

class JoystickFinder {
 public:
  virtual ~JoystickFinder() = default;
  /// The first attached controller that takes the game's settings and has two
  /// axes, with its product name; null when there is none.
  virtual std::unique_ptr<JoystickDevice> Find(std::u16string& name) = 0;
};

/// Lost input and not acquired: the device is acquired again, not dropped.
inline constexpr std::int32_t kJoystickInputLost = static_cast<std::int32_t>(0x8007001Eu);
inline constexpr std::int32_t kJoystickNotAcquired = static_cast<std::int32_t>(0x8007000Cu);
/// While no device is selected, searches start at most this often.
inline constexpr std::uint64_t kJoystickSearchMs = 1000;

/// Printable ASCII kept; every other UTF-16 unit becomes "?".
std::string JoystickName(std::u16string_view product);

/// The sample of a successful read: axes / 10000, 32 button bits.
JoystickState ScaleJoystickReading(const JoystickReading& reading, std::string name);

/// Finds a device lazily (at most once per search interval while none is
/// selected), keeps it while it works and drops it on a hard failure.
class JoystickPoller {
 public:
  explicit JoystickPoller(std::unique_ptr<JoystickFinder> finder);
  ~JoystickPoller();
  JoystickPoller(const JoystickPoller&) = delete;
  JoystickPoller& operator=(const JoystickPoller&) = delete;

  /// `active`: polling is enabled and the window exists. `now_ms`: the system
  /// tick count.
  JoystickState Poll(bool active, bool focused, std::uint64_t now_ms);
  bool HasDevice() const { return device_ != nullptr; }
  /// Unacquires and releases the device.
  void Release();

 private:
  std::unique_ptr<JoystickFinder> finder_;
  std::unique_ptr<JoystickDevice> device_;
  std::string name_;
  std::uint64_t next_search_ms_ = 0;
};

}  // namespace osk::renderer
