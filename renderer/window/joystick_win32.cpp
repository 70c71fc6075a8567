// Implements the joystick interfaces on DirectInput 8. The finder creates DirectInput on its first
// search and enumerates attached controllers until one accepts the settings, then hands that
// device to a wrapper that owns it. ClientWindow::PollJoystick drives all this through the poller.
// The version macro must come before dinput.h, which reads it.
#define DIRECTINPUT_VERSION 0x0800
#include <windows.h>
#include <dinput.h>

#include <cstring>

#include "renderer/window/client_window_impl.h"

namespace osk::renderer {
namespace {

constexpr LONG kAxisRange = 10000;
// DirectInput measures both values in ten-thousandths of the axis travel from the centre: below 22
// % an axis reads as centred, and from 88 % on it reads as fully deflected.
constexpr DWORD kDeadZone = 2200;
constexpr DWORD kSaturation = 8800;

class DirectInputJoystick final : public JoystickDevice {
 public:
  // Takes over the caller's reference without adding one; the destructor gives it back.
  explicit DirectInputJoystick(IDirectInputDevice8W* device) : device_(device) {}
  ~DirectInputJoystick() override { device_->Release(); }
  DirectInputJoystick(const DirectInputJoystick&) = delete;
  DirectInputJoystick& operator=(const DirectInputJoystick&) = delete;

  std::int32_t Poll() override { return device_->Poll(); }
  std::int32_t Acquire() override { return device_->Acquire(); }
  void Unacquire() override { device_->Unacquire(); }
  std::int32_t Read(JoystickReading& out) override {
    // DIJOYSTATE is the layout that c_dfDIJoystick selects in Configure, so the two must change
    // together.
    DIJOYSTATE state{};
    const HRESULT result = device_->GetDeviceState(sizeof(state), &state);
    if (FAILED(result)) return result;
    out.x = state.lX;
    out.y = state.lY;
    // Copies 32 bytes, which is the size of the button array on both sides.
    std::memcpy(out.buttons.data(), state.rgbButtons, out.buttons.size());
    return result;
  }

 private:
  IDirectInputDevice8W* device_;
};

bool SetWholeDeviceProperty(IDirectInputDevice8W* device, REFGUID property, DWORD value) {
  DIPROPDWORD word{};
  word.diph.dwSize = sizeof(word);
  word.diph.dwHeaderSize = sizeof(word.diph);
  // DIPH_DEVICE applies the value to the whole device, with the object field left at zero as
  // DirectInput requires.
  word.diph.dwHow = DIPH_DEVICE;
  word.dwData = value;
  return SUCCEEDED(device->SetProperty(property, &word.diph));
}

/// The game's settings on a candidate; false when any of them fails or the
/// device has fewer than two axes.
bool Configure(IDirectInputDevice8W* device, HWND window) {
  // The data format comes first, because it defines the axes that the later properties act on.
  // Background access keeps the device readable without focus; the poller gives it up itself when
  // focus is lost.
  if (FAILED(device->SetDataFormat(&c_dfDIJoystick)) ||
      FAILED(device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND))) {
    return false;
  }
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(range.diph);
  range.diph.dwHow = DIPH_DEVICE;
  range.lMin = -kAxisRange;
  range.lMax = kAxisRange;
  if (FAILED(device->SetProperty(DIPROP_RANGE, &range.diph)) ||
      !SetWholeDeviceProperty(device, DIPROP_DEADZONE, kDeadZone) ||
      !SetWholeDeviceProperty(device, DIPROP_SATURATION, kSaturation)) {
    return false;
  }
  DIDEVCAPS caps{};
  caps.dwSize = sizeof(caps);
  // A device with a single axis could not supply both x and y.
  return SUCCEEDED(device->GetCapabilities(&caps)) && caps.dwAxes >= 2;
}

class DirectInputFinder final : public JoystickFinder {
 public:
  explicit DirectInputFinder(HWND window) : window_(window) {}
  ~DirectInputFinder() override {
    if (direct_input_ != nullptr) direct_input_->Release();
  }
  DirectInputFinder(const DirectInputFinder&) = delete;
  DirectInputFinder& operator=(const DirectInputFinder&) = delete;

  std::unique_ptr<JoystickDevice> Find(std::u16string& name) override {
    // Creation is tried again on the next search if it fails; once it succeeds the object is kept
    // until the finder is destroyed.
    if (direct_input_ == nullptr &&
        FAILED(DirectInput8Create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                  reinterpret_cast<void**>(&direct_input_), nullptr))) {
      direct_input_ = nullptr;
      return nullptr;
    }
    // The search record can live on the stack because EnumDevices makes its callbacks before it
    // returns.
    Search search{this, nullptr, {}};
    direct_input_->EnumDevices(DI8DEVCLASS_GAMECTRL, &FinderCallback, &search, DIEDFL_ATTACHEDONLY);
    if (search.found == nullptr) return nullptr;
    name = std::move(search.name);
    return std::make_unique<DirectInputJoystick>(search.found);
  }

 private:
  struct Search {
    DirectInputFinder* finder;
    IDirectInputDevice8W* found;
    std::u16string name;
  };

  static BOOL CALLBACK FinderCallback(LPCDIDEVICEINSTANCEW instance, LPVOID context) {
    auto* search = static_cast<Search*>(context);
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(search->finder->direct_input_->CreateDevice(instance->guidInstance, &device, nullptr))) {
      return DIENUM_CONTINUE;
    }
    if (!Configure(device, search->finder->window_)) {
      // A rejected candidate is released here, as nothing else holds it.
      device->Release();
      return DIENUM_CONTINUE;
    }
    // The reference passes to the search record and from there to the DirectInputJoystick made in
    // Find.
    search->found = device;
    // Bounded by the array size, in case the name fills it without a terminating zero.
    for (std::size_t i = 0; i < MAX_PATH && instance->tszProductName[i] != L'\0'; ++i) {
      search->name.push_back(static_cast<char16_t>(instance->tszProductName[i]));
    }
    return DIENUM_STOP;
  }

  HWND window_;
  IDirectInput8W* direct_input_ = nullptr;
};

}  // namespace

std::unique_ptr<JoystickFinder> MakeDirectInputFinder(HWND window) {
  return std::make_unique<DirectInputFinder>(window);
}

JoystickState ClientWindow::PollJoystick(bool enabled) {
  Impl& impl = *impl_;
  if (!impl.joystick) return {};
  return impl.joystick->Poll(enabled && impl.hwnd != nullptr, impl.focused, GetTickCount64());
}

}  // namespace osk::renderer
