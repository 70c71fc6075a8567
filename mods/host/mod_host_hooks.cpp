// The hooks that tie loaded mods into the session and the connection. Every
// callback runs guarded: an exception fails that mod, never the client, and a
// failed session mod fails the session with its reason.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "mods/host/mod_host_impl.h"
#include "net/server_connection.h"
#include "net/session/game_session.h"

namespace quorvel::client {
// Connects mod callbacks to the session and its connection. Attach installs lambdas that lead to
// the On... methods; these bring the shared counters up to date, build a record of the current
// state and run the callback through CallModGuarded. An exception there ends in FailMod, which
// marks the mod and, for the session mod, stores the reason in fatal_text. The hooks then turn
// that text into a thrown error or a failed connection. The lambdas hold a bare pointer to the
// host, so Detach has to run before the host goes away.
void ModHost::Impl::FailMod(ModRecord& record, const std::string& reason) {
  record.failed = true;
  record.loaded = false;
  record.status = "callback failed: " + reason;
  Log(record.id, kModLogError, record.status);
  if (&record == session_mod) fatal_text = "Session mod " + record.id + ": " + reason;
}

void ModHost::Impl::ThrowIfFatal() const {
  if (!fatal_text.empty()) throw std::runtime_error(fatal_text);
}

void ModHost::Impl::OnStateChange(unsigned event, std::uint64_t now) {
  tick = now;
  // Reset at both ends, so tuning set during one session does not carry over into the next.
  if (event == kModSessionBegins || event == kModSessionEnds) input_tuning = {1.0f, 1.0f, 1.0f, 0.0f};
  if (event == kModSessionBegins) {
    // SessionGateOpen compares this number with the one a mod passes in, so a call still carrying
    // generation 4 is refused once session 5 has begun. It is raised before the snapshot below,
    // from which the mods learn the new value.
    ++generation;
    session_active = true;
    vehicle_spawned = false;
    fatal_text.clear();
    target_id = 0;
    action_copy.fill(0.0f);
  }
  // Both events count, so dropping a world and loading the next raises the counter by two.
  // SetOwnerPolicy refuses a policy that carries an older value.
  if (event == kModWorldDropped || event == kModWorldLoaded) ++world_counter;
  if (event == kModVehicleSpawned || event == kModVehicleLost) ++vehicle_counter;
  if (event == kModVehicleSpawned) vehicle_spawned = true;
  if (event == kModSessionEnds || event == kModWorldDropped || event == kModVehicleLost) {
    vehicle_spawned = false;
    target_id = 0;
    // BuildVehicleState reports this copy; without the reset the next vehicle would seem to have
    // the old one's controls held.
    action_copy.fill(0.0f);
  }
  if (event == kModSessionEnds) {
    // Cleared before the callbacks run, so host functions behind the session gate already refuse
    // calls made from the end event.
    session_active = false;
    CloseModSocket();
  }
  // Built after all the changes above, so every mod sees the new counters. The one snapshot is
  // shared by all callbacks of this event.
  const ModSessionSnapshot snapshot = BuildSnapshot();
  for (auto& owned : records) {
    ModRecord& record = *owned;
    if (!record.initialised || record.descriptor.on_session_event == nullptr) continue;
    CallModGuarded(*this, record,
                   [&](void* user_data) { record.descriptor.on_session_event(user_data, event, &snapshot); });
  }
  // CallModGuarded skips a mod that failed earlier, and fatal_text was cleared above, so the old
  // failure has to be raised again here. If the mod failed only just now, fatal_text is already
  // set and keeps the more exact reason.
  if (event == kModSessionBegins && session_mod != nullptr && session_mod->failed && fatal_text.empty()) {
    // A failed provider never recovers in this process: say so at once rather
    // than letting each later session fail on its first packet.
    fatal_text = "Session mod " + session_mod->id + " has failed; restart the client";
    Log("host", kModLogError, fatal_text);
    session.PostHudMessage(fatal_text);
  }
  // Only the begin event throws. After other events the text stays stored until a later hook acts
  // on it.
  if (event == kModSessionBegins) ThrowIfFatal();
}

void ModHost::Impl::OnTickStart(std::uint64_t now) {
  tick = now;
  // Picks up a failure left by a hook that could not throw, such as a session event. The second
  // check below catches a failure in on_tick itself, before the tick goes on.
  ThrowIfFatal();
  if (session_mod != nullptr && session_mod->descriptor.on_tick != nullptr) {
    const ModSessionSnapshot snapshot = BuildSnapshot();
    CallModGuarded(*this, *session_mod,
                   [&](void* user_data) { session_mod->descriptor.on_tick(user_data, &snapshot); });
  }
  ThrowIfFatal();
}

void ModHost::Impl::OnPostTick(std::uint64_t now) {
  tick = now;
  const ModSessionSnapshot snapshot = BuildSnapshot();
  for (auto& owned : records) {
    ModRecord& record = *owned;
    if (!record.initialised || record.descriptor.on_post_tick == nullptr) continue;
    CallModGuarded(*this, record, [&](void* user_data) { record.descriptor.on_post_tick(user_data, &snapshot); });
  }
  // The failure ends the connection with its reason instead of being thrown out of the hook.
  if (!fatal_text.empty()) session.Connection().Fail(fatal_text);
}

namespace {

// Axes 1, 2, 3, 6 and 7 run -1..1, 0 and 5 run 0..1, the rest are buttons.
bool IsValidAction(std::size_t index, float value) {
  // Examples: 0.5 passes for index 0 but not for button 4; -0.5 passes for index 1 but not for
  // index 5.
  if (!std::isfinite(value)) return false;
  if (index == 1 || index == 2 || index == 3 || index == 6 || index == 7) {
    return value >= -1.0f && value <= 1.0f;
  }
  if (index == 0 || index == 5) return value >= 0.0f && value <= 1.0f;
  return value == 0.0f || value == 1.0f;
}

}  // namespace

void ModHost::Impl::OnInputActions(std::array<float, QUORVEL_MOD_ACTION_COUNT>& actions, std::uint64_t now) {
  tick = now;
  if (session_mod != nullptr) {
    if (session_mod->descriptor.on_input_actions != nullptr) {
      const ModSessionSnapshot snapshot = BuildSnapshot();
      CallModGuarded(*this, *session_mod, [&](void* user_data) {
        session_mod->descriptor.on_input_actions(user_data, &snapshot, actions.data());
      });
    }
    // Runs even when the mod has no callback, so the array is checked whenever a session mod
    // exists. One bad value clears the whole array, so no mix of valid and invalid input is passed
    // on.
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (!IsValidAction(i, actions[i])) {
        // If the callback has just thrown, the mod has already failed, and a second FailMod would
        // overwrite the real reason.
        if (!session_mod->failed) FailMod(*session_mod, "Invalid action value");
        actions.fill(0.0f);
        break;
      }
    }
  }
  // Taken after the check, so later vehicle records show the actions the session really gets.
  action_copy = actions;
  if (!fatal_text.empty()) session.Connection().Fail(fatal_text);
}

bool ModHost::Impl::OnIncomingPacket(unsigned route, const std::vector<std::uint8_t>& bytes) {
  if (session_mod == nullptr || session_mod->descriptor.on_incoming_packet == nullptr) return false;
  // Noted beforehand, because the callback can end the connection itself. If it had already ended,
  // the callback's result decides as usual.
  const bool ended_before = net::HasEnded(session.Connection().State());
  // The preset counts as a refusal. If the callback throws, the result stays at this value, but
  // ThrowIfFatal comes first and reports the mod's own reason instead of the general one.
  std::int32_t result = kModHookReject;
  CallModGuarded(*this, *session_mod, [&](void* user_data) {
    result = session_mod->descriptor.on_incoming_packet(user_data, route, bytes.data(),
                                                        static_cast<std::uint32_t>(bytes.size()));
  });
  ThrowIfFatal();
  // The attempt ended inside the callback (a server's end it delivered, its
  // own fail_session): the cause is recorded, and these bytes are done with.
  if (!ended_before && net::HasEnded(session.Connection().State())) return true;
  if (result == kModHookPass) return false;
  if (result == kModHookConsumed) return true;
  Log(session_mod->id, kModLogError, "Packet callback rejected incoming packet");
  throw std::runtime_error("Session mod rejected incoming packet");
}

bool ModHost::Impl::OnOutgoingRequest(const std::vector<std::uint8_t>& bytes) {
  if (session_mod == nullptr || session_mod->descriptor.on_outgoing_request == nullptr) {
    return false;
  }
  std::int32_t result = kModHookReject;
  CallModGuarded(*this, *session_mod, [&](void* user_data) {
    result =
        session_mod->descriptor.on_outgoing_request(user_data, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  });
  ThrowIfFatal();
  if (result == kModHookPass) return false;
  if (result == kModHookConsumed) return true;
  const std::string reason = "Session mod rejected outgoing request";
  // Recorded on the connection as well as thrown, so the session ends with this reason even if the
  // caller handles the exception.
  session.Connection().Fail(reason);
  throw std::runtime_error(reason);
}

bool ModHost::Impl::OnOwnerUpdate(const Entity& entity, const net::Update& batch, unsigned fresh_components,
                                  bool fresh_statistics) {
  if (session_mod == nullptr || session_mod->descriptor.on_owner_update == nullptr) return false;
  // With no new component and no new statistics there is nothing to decide, so the mod is not
  // asked.
  if (fresh_components == 0 && !fresh_statistics) return false;
  ModOwnerUpdate update{};
  update.size = sizeof(ModOwnerUpdate);
  update.sequence = batch.sequence;
  update.fresh_components = fresh_components;
  update.fresh_statistics = fresh_statistics ? 1u : 0u;
  update.session_health = session.statistics.health;
  update.session_fuel = session.statistics.energy;
  // Passing the entity makes the record show the values just received instead of the predicted
  // ones.
  update.vehicle = BuildVehicleState(&entity);
  std::int32_t result = kModHookReject;
  CallModGuarded(*this, *session_mod,
                 [&](void* user_data) { result = session_mod->descriptor.on_owner_update(user_data, &update); });
  ThrowIfFatal();
  if (result == kModHookPass) return false;
  if (result == kModHookConsumed) return true;
  Log(session_mod->id, kModLogError, "Owner callback rejected update");
  throw std::runtime_error("Session mod rejected owner update");
}

bool ModHost::Impl::FilterEntity(int filter, const Entity& entity) {
  if (session_mod == nullptr) return true;
  const auto callback =
      filter == 0 ? session_mod->descriptor.filter_targetable : session_mod->descriptor.filter_visible;
  if (callback == nullptr) return true;
  const ModEntity record = BuildEntity(entity);
  // Starts as a refusal: a mod that throws or has failed hides the entity, while a mod without
  // this filter lets every entity through.
  std::int32_t result = 0;
  CallModGuarded(*this, *session_mod, [&](void* user_data) { result = callback(user_data, &record); });
  return result != 0;
}

void ModHost::Impl::Attach() {
  session.session_event_hook = [this](unsigned event, std::uint64_t now) { OnStateChange(event, now); };
  session.tick_hook = [this](std::uint64_t now) { OnTickStart(now); };
  session.post_tick_hook = [this](std::uint64_t now) { OnPostTick(now); };
  session.input_actions_hook = [this](ActionArray& actions, std::uint64_t now) { OnInputActions(actions, now); };
  session.owner_update_hook = [this](const Entity& entity, const net::Update& batch, unsigned fresh, bool statistics) {
    return OnOwnerUpdate(entity, batch, fresh, statistics);
  };
  session.targetable_filter = [this](const Entity& entity) { return FilterEntity(0, entity); };
  session.visible_filter = [this](const Entity& entity) { return FilterEntity(1, entity); };
  session.Connection().SelectSessionProvider(
      session_mod != nullptr,
      [this](unsigned route, const std::vector<std::uint8_t>& bytes) { return OnIncomingPacket(route, bytes); },
      [this](const std::vector<std::uint8_t>& bytes) { return OnOutgoingRequest(bytes); });
  attached = true;
}

void ModHost::Impl::Detach() {
  // Makes a second call, or a call without a finished Attach, do nothing.
  if (!attached) return;
  session.session_event_hook = {};
  session.tick_hook = {};
  session.post_tick_hook = {};
  session.input_actions_hook = {};
  session.owner_update_hook = {};
  session.targetable_filter = {};
  session.visible_filter = {};
  // An error here is only logged, so that detaching still completes and the flag below is cleared.
  try {
    session.Connection().SelectSessionProvider(false, {}, {});
  } catch (const std::exception& error) {
    Log("host", kModLogError, error.what());
  }
  attached = false;
}

}  // namespace quorvel::client
