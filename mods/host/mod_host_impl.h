#pragma once

// The host's state, shared by its files.

#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mods/host/mod_api.h"
#include "mods/host/mod_host.h"
#include "mods/host/mod_ini.h"
#include "mods/host/mod_loader.h"
#include "mods/host/mod_udp_socket.h"
#include "net/protocol/physics_session.h"

namespace osk::renderer {
struct WindowEvent;
}

namespace quorvel::client {

namespace net {
struct Update;
}
namespace physics {
struct Vector3;
}
namespace ui {
class UiCanvas;
class UiAssets;
}  // namespace ui
struct Entity;

struct ModRecord {
  ModHost::Impl* host = nullptr;
  std::unique_ptr<ModLibrary> module;
  ModDescriptor descriptor{};
  HostApi api{};
  std::string id;
  std::string version;
  std::string status;
  bool loaded = false;
  bool is_session_mod = false;
  std::map<std::string, std::string> settings;
  bool initialised = false;
  bool failed = false;
  // Host functions this client cannot serve yet, logged once each.
  std::uint32_t unserved_logged = 0;
};

struct ModHost::Impl {
  Impl(GameSession& session_in, std::filesystem::path data_folder_in, ModLoader loader_in);
  ~Impl();

  void SelectMods(const ModHostOptions& options);
  void Shutdown();
  void Log(std::string_view source, int level, std::string_view text);
  /// Closes the session mod's socket, logging what it dropped.
  void CloseModSocket();

  void LoadRecord(ModRecord& record, const std::string& value, const std::filesystem::path& mods_root);
  void QueryDescriptor(ModRecord& record);
  void FillHostApi(ModRecord& record);
  // Hooks (installed by Attach once a mod loaded).
  void Attach();
  void Detach();
  void FailMod(ModRecord& record, const std::string& reason);
  ModSessionSnapshot BuildSnapshot() const;
  /// The own vehicle: `updated` is the entity an owner update was just
  /// applied to; null for the table's entry with the prediction on top.
  ModVehicleState BuildVehicleState(const Entity* updated) const;
  ModEntity BuildEntity(const Entity& entity) const;
  void ThrowIfFatal() const;
  void OnStateChange(unsigned event, std::uint64_t now);
  void OnTickStart(std::uint64_t now);
  void OnPostTick(std::uint64_t now);
  /// Lets the session mod change the frame's actions, then checks them.
  void OnInputActions(std::array<float, QUORVEL_MOD_ACTION_COUNT>& actions, std::uint64_t now);
  bool OnIncomingPacket(unsigned route, const std::vector<std::uint8_t>& bytes);
  bool OnOutgoingRequest(const std::vector<std::uint8_t>& bytes);
  /// True: the session mod handled the update and the prediction keeps its own state.
  bool OnOwnerUpdate(const Entity& entity, const net::Update& batch, unsigned fresh_components, bool fresh_statistics);
  /// Filter 0 targeting, 1 visibility; true: allowed.
  bool FilterEntity(int filter, const Entity& entity);

  // Called by the frame.
  void SetTargetId(std::int32_t id) { target_id = id; }
  /// A change from active to inactive tells every mod it lost the focus.
  void SetGameInputActive(bool active, std::uint64_t now);
  /// True: a mod consumed the event and the frame routes it no further.
  bool OnInputEvent(const osk::renderer::WindowEvent& event, bool active, std::uint64_t now);
  bool HasDrawHook() const;
  void OnDraw(ui::UiCanvas& overlay, ui::UiAssets& assets, bool game_view, std::int32_t target, std::uint64_t now);

  /// The four input tuning values the frame hands to the control bindings.
  std::array<float, 4> GetInputTuning() const { return input_tuning; }

  GameSession& session;
  std::filesystem::path data_folder;
  ModLoader loader;
  ModIni selection;
  std::vector<std::unique_ptr<ModRecord>> records;
  ModRecord* session_mod = nullptr;
  std::ofstream mod_log;
  std::thread::id owner_thread;
  std::uint64_t generation = 0;
  std::uint64_t tick = 0;
  std::uint32_t world_counter = 0;
  std::uint32_t vehicle_counter = 0;
  bool session_active = false;
  bool selected = false;
  bool shutting_down = false;
  bool vehicle_spawned = false;
  bool game_input_active = false;
  bool attached = false;
  std::string fatal_text;
  std::int32_t target_id = 0;
  std::array<float, 4> input_tuning{1.0f, 1.0f, 1.0f, 0.0f};
  std::array<float, QUORVEL_MOD_ACTION_COUNT> action_copy{};
  std::unique_ptr<ModUdpSocket> mod_socket;
  // Set only while `drawing` runs its on_draw.
  ui::UiCanvas* draw_canvas = nullptr;
  ui::UiAssets* draw_assets = nullptr;
  ModRecord* drawing = nullptr;
  std::optional<server::protocol::PhysicsSessionSettings> movement_settings;
};

/// Runs one callback of a mod that has not failed; an exception escaping it
/// fails the mod, and the hook goes on with its preset result.
template <typename Call>
void CallModGuarded(ModHost::Impl& host, ModRecord& record, Call&& call) {
  if (record.failed) return;
  try {
    call(record.descriptor.user_data);
  } catch (const std::exception& error) {
    host.FailMod(record, error.what());
  } catch (...) {
    host.FailMod(record, "C++ exception escaped callback");
  }
}

/// Three floats of a mod record as a physics vector.
physics::Vector3 ToVector(const float (&v)[3]);

/// Copies a text a mod handed over; throws std::invalid_argument "Null string"
/// or "String exceeds SDK limit".
std::string CopyModString(const char* text, std::size_t limit);

}  // namespace quorvel::client
