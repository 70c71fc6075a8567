/*
 * Turns raw controller samples into the game's joystick state and manages the life of one device.
 * Poll searches for a device, acquires it when needed, reads it and scales the result, while a
 * failure decides whether the device is kept or released.
 */
#include "renderer/window/joystick.h"

#include <utility>

namespace osk::renderer {

std::string JoystickName(std::u16string_view product) {
  std::string name;
  name.reserve(product.size());
  for (const char16_t unit : product) {
    name.push_back(unit >= 32 && unit <= 126 ? static_cast<char>(unit) : '?');
  }
  return name;
}

JoystickState ScaleJoystickReading(const JoystickReading& reading, std::string name) {
  JoystickState state;
  state.present = true;
  state.x = static_cast<float>(reading.x / 10000.0);
  state.y = static_cast<float>(reading.y / 10000.0);
  for (std::size_t i = 0; i < reading.buttons.size(); ++i) {
    // A held button 3 has the value 0x80 and sets bit 3, which adds 8 to the mask.
    if ((reading.buttons[i] & 0x80u) != 0) state.buttons |= 1u << i;
  }
  state.name = std::move(name);
  return state;
}

JoystickPoller::JoystickPoller(std::unique_ptr<JoystickFinder> finder) : finder_(std::move(finder)) {}

JoystickPoller::~JoystickPoller() { Release(); }

void JoystickPoller::Release() {
  if (device_ != nullptr) device_->Unacquire();
  device_.reset();
}

JoystickState JoystickPoller::Poll(bool active, bool focused, std::uint64_t now_ms) {
  if (!active) {
    if (device_ != nullptr) device_->Unacquire();
    return {};
  }
  if (device_ == nullptr) {
    if (now_ms < next_search_ms_ || finder_ == nullptr) return {};
    // Set before the search, so a fruitless one also waits: after a search at 5000 the next may
    // start at 6000.
    next_search_ms_ = now_ms + kJoystickSearchMs;
    std::u16string product;
    device_ = finder_->Find(product);
    if (device_ == nullptr) return {};
    name_ = JoystickName(product);
  }
  JoystickState state;
  state.name = name_;
  if (!focused) {
    device_->Unacquire();
    return state;
  }
  std::int32_t result = device_->Poll();
  // A failed poll may only mean that the device is not acquired, so it gets one more try.
  if (result < 0) {
    device_->Acquire();
    result = device_->Poll();
  }
  JoystickReading reading;
  if (result >= 0) result = device_->Read(reading);
  if (result == kJoystickInputLost || result == kJoystickNotAcquired) {
    device_->Acquire();
    return state;
  }
  if (result < 0) {
    // Unplugged or broken: search again after the waiting time.
    Release();
    return state;
  }
  return ScaleJoystickReading(reading, std::move(state.name));
}

}  // namespace osk::renderer
