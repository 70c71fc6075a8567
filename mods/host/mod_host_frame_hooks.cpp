// What the frame asks of the host directly: input focus, window events and
// the overlay drawing of every loaded mod.

#include "mods/host/mod_host_impl.h"
#include "renderer/window/window_event.h"
#include "ui/ui_canvas.h"

namespace quorvel::client {
namespace {

constexpr std::uint32_t kCharacterKind = 4;

}  // namespace

void ModHost::Impl::SetGameInputActive(bool active, std::uint64_t now) {
  const bool was_active = game_input_active;
  game_input_active = active;
  if (!was_active || active) return;
  // The mods learn that game input is gone as if the window lost the focus,
  // so none of them keeps a key held down.
  ModInputEvent event{};
  event.size = sizeof(ModInputEvent);
  event.kind = kModInputFocusLost;
  event.tick = now;
  event.key = "";
  for (auto& owned : records) {
    ModRecord& record = *owned;
    if (!record.initialised || record.descriptor.on_input_event == nullptr) continue;
    CallModGuarded(*this, record, [&](void* user_data) { record.descriptor.on_input_event(user_data, &event); });
  }
}

bool ModHost::Impl::OnInputEvent(const osk::renderer::WindowEvent& window_event, bool active, std::uint64_t now) {
  SetGameInputActive(active, now);
  tick = now;
  const auto kind = static_cast<std::uint32_t>(window_event.kind);
  if (kind == kCharacterKind) return false;
  const bool focus = kind == kModInputFocusLost || kind == kModInputFocusGained;
  if (!game_input_active && !focus) return false;
  ModInputEvent event{};
  event.size = sizeof(ModInputEvent);
  event.kind = kind;
  event.down = window_event.down ? 1u : 0u;
  event.repeat = window_event.repeat ? 1u : 0u;
  event.game_input_active = game_input_active ? 1u : 0u;
  event.tick = now;
  event.x = window_event.x;
  event.y = window_event.y;
  event.wheel = window_event.wheel;
  event.key = window_event.key.c_str();
  bool consumed = false;
  for (auto& owned : records) {
    ModRecord& record = *owned;
    if (!record.initialised || record.descriptor.on_input_event == nullptr) continue;
    CallModGuarded(*this, record, [&](void* user_data) {
      if (record.descriptor.on_input_event(user_data, &event) != 0) consumed = true;
    });
  }
  // A release is never taken from the frame: the controls must see it, or a
  // key would stay held.
  const bool press = kind == kModInputButton && window_event.down;
  return game_input_active && consumed && (press || kind == kModInputMotion);
}

bool ModHost::Impl::HasDrawHook() const {
  for (const auto& record : records) {
    if (record->initialised && !record->failed && record->descriptor.on_draw != nullptr) return true;
  }
  return false;
}

void ModHost::Impl::OnDraw(ui::UiCanvas& overlay, ui::UiAssets& assets, bool game_view, std::int32_t target,
                           std::uint64_t now) {
  tick = now;
  target_id = target;
  draw_canvas = &overlay;
  draw_assets = &assets;
  ModDrawContext context{};
  context.size = sizeof(ModDrawContext);
  context.width = static_cast<std::int32_t>(overlay.Width());
  context.height = static_cast<std::int32_t>(overlay.Height());
  context.game_view = game_view ? 1u : 0u;
  context.tick = now;
  context.target_id = target;
  for (auto& owned : records) {
    ModRecord& record = *owned;
    if (!record.initialised || record.descriptor.on_draw == nullptr) continue;
    drawing = &record;
    CallModGuarded(*this, record, [&](void* user_data) { record.descriptor.on_draw(user_data, &context); });
  }
  drawing = nullptr;
  draw_canvas = nullptr;
  draw_assets = nullptr;
}

}  // namespace quorvel::client
