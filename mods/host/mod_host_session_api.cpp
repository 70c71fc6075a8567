// The session provider's host functions: packets, movement, readiness, the
// own vehicle and the mod's UDP socket. All of them pass the session gate.

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "maths/matrix3.h"
#include "mods/host/mod_host_api_guard.h"
#include "mods/host/mod_udp_socket.h"
#include "net/session/game_session.h"
#include "net/session/local_session_policy.h"
#include "net/session/network_world.h"
#include "physics/movement_tables.h"
#include "physics/movement_tuning.h"

namespace quorvel::client::host_api {
namespace {

// Lets the session mod act on the running session: exchange packets, read and replace the movement
// profile, steer the own vehicle and use a UDP socket. Most calls carry the generation the mod was
// given and go through SessionGuarded, while GetMovementProfile and SetOwnerPolicy make their own
// checks inside Guarded. Input is checked and gathered in local copies before the session is
// touched, so a refused profile or policy changes nothing. The host keeps the default movement
// settings and the socket between calls.
constexpr std::uint32_t kMaxPacketSize = 65535;
// Largest datagram SendDatagram accepts, and also the smallest buffer ReceiveDatagram takes, so a
// datagram of that size fits any accepted buffer.
constexpr std::uint32_t kMaxModDatagram = 1400;

bool IsFinite3(const float (&v)[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// One row pairs a field of the game's tuning with the field of the same name in the mod's record.
// The member pointers let a single loop copy or check all rows, and the name goes into the error
// text.
struct DoubleValue {
  const char* name;
  double physics::MovementTuning::*tuning;
  double ModMovementValues::*profile;
};

// Separate from DoubleValue because a member pointer is tied to the type of its field.
struct FloatValue {
  const char* name;
  float physics::MovementTuning::*tuning;
  float ModMovementValues::*profile;
};

// Builds the text and both member pointers from one name, so a field missing from either struct,
// or of another type there, does not compile. A new field needs its own row in a table below;
// without one it is neither checked nor copied.
#define QUORVEL_MOVEMENT_VALUE(name) \
  { #name, &physics::MovementTuning::name, &ModMovementValues::name }
constexpr DoubleValue kDoubleValues[] = {
    QUORVEL_MOVEMENT_VALUE(turn_adjust),       QUORVEL_MOVEMENT_VALUE(move_adjust),
    QUORVEL_MOVEMENT_VALUE(backward_adjust),   QUORVEL_MOVEMENT_VALUE(strafe_adjust),
    QUORVEL_MOVEMENT_VALUE(maximum_velocity),  QUORVEL_MOVEMENT_VALUE(low_fuel_level),
    QUORVEL_MOVEMENT_VALUE(maximum_altitude),  QUORVEL_MOVEMENT_VALUE(speed_height_pickup),
    QUORVEL_MOVEMENT_VALUE(gravity_percent),   QUORVEL_MOVEMENT_VALUE(gravity),
    QUORVEL_MOVEMENT_VALUE(minimum_jet),       QUORVEL_MOVEMENT_VALUE(jet_response),
    QUORVEL_MOVEMENT_VALUE(maximum_fuel),      QUORVEL_MOVEMENT_VALUE(jump_velocity),
    QUORVEL_MOVEMENT_VALUE(jump_acceleration), QUORVEL_MOVEMENT_VALUE(jump_fuel_cost),
    QUORVEL_MOVEMENT_VALUE(fuel_regeneration),
};
constexpr FloatValue kFloatValues[] = {
    QUORVEL_MOVEMENT_VALUE(density),
    QUORVEL_MOVEMENT_VALUE(friction),
    QUORVEL_MOVEMENT_VALUE(linear_drag),
    QUORVEL_MOVEMENT_VALUE(angular_drag),
    QUORVEL_MOVEMENT_VALUE(active_jet_friction),
    QUORVEL_MOVEMENT_VALUE(acceleration_limit),
};
#undef QUORVEL_MOVEMENT_VALUE

// Fills only the fields listed in the tables. ValidateMovementTuning goes the other way.
void WriteValues(const physics::MovementTuning& tuning, ModMovementValues& out) {
  for (const DoubleValue& value : kDoubleValues) out.*value.profile = tuning.*value.tuning;
  for (const FloatValue& value : kFloatValues) out.*value.profile = tuning.*value.tuning;
}

void CheckValue(double value, const char* name) {
  // Zero and 100000000 both pass. Float fields widen to double without loss, so the limits are the
  // same for both tables.
  if (!std::isfinite(value) || value < 0.0 || value > 100000000.0) {
    throw std::invalid_argument(std::string("Invalid movement tuning: ") + name);
  }
}

// Only the scalars change; the class's curves and tables stay as they were.
void ValidateMovementTuning(const ModMovementValues& values, physics::MovementTuning& tuning) {
  // Every value is checked before the first is written, so an exception leaves the tuning as it
  // was.
  for (const DoubleValue& value : kDoubleValues) CheckValue(values.*value.profile, value.name);
  for (const FloatValue& value : kFloatValues) CheckValue(values.*value.profile, value.name);
  // CheckValue lets zero through, but these three must be above it.
  if (!(values.maximum_fuel > 0.0) || !(values.density > 0.0f) || !(values.maximum_velocity > 0.0)) {
    throw std::invalid_argument("Fuel, density and speed must be positive");
  }
  for (const DoubleValue& value : kDoubleValues) tuning.*value.tuning = values.*value.profile;
  for (const FloatValue& value : kFloatValues) tuning.*value.tuning = values.*value.profile;
}

// Builds the default settings on first use and keeps them in the host. Later calls return the same
// object, and SetMovementProfile changes only a copy, so GetMovementProfile goes on reporting the
// defaults after a mod has set its own profile.
const PhysicsSessionSettings& MovementSettings(ModHost::Impl& host) {
  if (!host.movement_settings) {
    PhysicsSessionSettings settings;
    settings.step_ms = 40;
    // The Tank's tables come from the data folder, as the native session's do.
    settings.vehicle_defaults = physics::LoadMovementTables(host.data_folder);
    // This order gives the first index of support_jets in the mod's profile: 0 and 1 are the
    // Tank's sets, 2 and 3 the Scout's, with team 2 second in each pair.
    settings.support_jets = {physics::TankSupportJets(), physics::TankSupportJetsTeam2(), physics::ScoutSupportJets(),
                             physics::ScoutSupportJetsTeam2()};
    settings.factor_a = 0.8f;
    settings.factor_b = 0.8f;
    settings.maximum_visibility = 0.0f;
    // Stored only once complete: if loading the tables throws, the cache stays empty and the next
    // call tries again.
    host.movement_settings = std::move(settings);
  }
  return *host.movement_settings;
}

// Does no checks of its own; callers have already refused null and zero size. The copy means the
// connection does not work on the mod's own memory.
std::vector<std::uint8_t> CopyBytes(const std::uint8_t* data, std::uint32_t size) {
  return std::vector<std::uint8_t>(data, data + size);
}

}  // namespace

// Open only for the current session mod, on the owner thread, during an active session and with
// that session's generation. After a new session begins, calls with the previous number are
// refused, so late work cannot reach the wrong session.
bool SessionGateOpen(const ModRecord& record, std::uint64_t generation) {
  const ModHost::Impl& host = *record.host;
  if (!OnOwnerThread(record) || host.shutting_down || !host.session_active || record.failed ||
      host.session_mod != &record || generation != host.generation) {
    return false;
  }
  // The connection can end while session_active is still true, and the gate closes at that moment.
  return !net::HasEnded(host.session.Connection().State());
}

std::int32_t ReadLinkToken(void* context, std::uint64_t generation, char* buffer, std::uint32_t capacity) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    const std::string& token = record.host->session.Connection().LinkToken();
    // Tested before the buffer, so a mod without a token gets this answer whatever buffer it
    // passes.
    if (token.empty()) return kModApiNotAvailable;
    if (buffer == nullptr || capacity == 0) return kModApiInvalidArgument;
    // Leaves an empty string behind if the token turns out not to fit.
    buffer[0] = '\0';
    // Equal is too small as well, because the terminator needs a byte: a token of 32 characters
    // needs a capacity of 33.
    if (token.size() >= capacity) return kModApiBufferTooSmall;
    std::memcpy(buffer, token.c_str(), token.size() + 1);
    return kModApiDone;
  });
}

std::int32_t SendPacket(void* context, std::uint64_t generation, std::uint32_t route, const std::uint8_t* data,
                        std::uint32_t size) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    if (data == nullptr || size == 0 || size > kMaxPacketSize) return kModApiInvalidArgument;
    // Unknown routes have to stop here, as the last branch below treats whatever remains as an
    // ordered request.
    if (route != kModRouteTcpMessage && route != kModRouteDatagram && route != kModRouteOrderedRequest) {
      return kModApiInvalidArgument;
    }
    net::ServerConnection& connection = record.host->session.Connection();
    const std::vector<std::uint8_t> bytes = CopyBytes(data, size);
    if (route == kModRouteTcpMessage) {
      connection.SendTcp(bytes);
    } else if (route == kModRouteDatagram) {
      connection.SendDatagram(bytes);
    } else {
      // The provider's own requests do not come back to its outgoing hook.
      connection.SendOrdered(bytes, false);
    }
    return kModApiDone;
  });
}

std::int32_t DeliverPacket(void* context, std::uint64_t generation, std::uint32_t route, const std::uint8_t* data,
                           std::uint32_t size) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    if (data == nullptr || size == 0 || size > kMaxPacketSize) return kModApiInvalidArgument;
    // Hands the bytes to the connection as incoming traffic. This may end the connection while the
    // mod is still inside its packet callback, a case OnIncomingPacket checks for afterwards.
    record.host->session.Connection().DeliverModPacket(route, CopyBytes(data, size));
    return kModApiDone;
  });
}

std::int32_t GetMovementProfile(void* context, ModMovementProfile* out) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    // Asks only for the session mod and takes no generation, so the profile can be read before a
    // session has begun.
    if (record.host->session_mod != &record) return kModApiNotPermitted;
    if (WrongSize(out)) return kModApiInvalidArgument;
    const PhysicsSessionSettings& settings = MovementSettings(*record.host);
    // Filled locally and copied out at the end, so the mod's record is not left half written if
    // loading the settings throws.
    ModMovementProfile profile{};
    profile.size = sizeof(ModMovementProfile);
    profile.step_ms = settings.step_ms;
    WriteValues(settings.vehicle_defaults.tank, profile.tank);
    WriteValues(settings.vehicle_defaults.scout, profile.scout);
    for (int set = 0; set < 4; ++set) {
      for (int jet = 0; jet < 4; ++jet) {
        const physics::SupportJet& from = settings.support_jets[set][jet];
        ModSupportJet& to = profile.support_jets[set][jet];
        to.position[0] = from.position.x;
        to.position[1] = from.position.y;
        to.position[2] = from.position.z;
        to.direction[0] = from.direction.x;
        to.direction[1] = from.direction.y;
        to.direction[2] = from.direction.z;
        // Reduced to 0 or 1 here and written back as 0.0 or 1.0 by SetMovementProfile.
        to.flag = from.reserved != 0.0f ? 1u : 0u;
      }
    }
    profile.ratio_a = settings.factor_a;
    profile.ratio_b = settings.factor_b;
    *out = profile;
    return kModApiDone;
  });
}

std::int32_t SetMovementProfile(void* context, std::uint64_t generation, const ModMovementProfile* profile) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    if (WrongSize(profile) || profile->step_ms < 1 || profile->step_ms > 100) return kModApiInvalidArgument;
    // A copy of the defaults: what the mod cannot set, such as curves and tables, keeps its
    // default, and earlier profiles leave no trace.
    PhysicsSessionSettings settings = MovementSettings(*record.host);
    settings.step_ms = profile->step_ms;
    ValidateMovementTuning(profile->tank, settings.vehicle_defaults.tank);
    ValidateMovementTuning(profile->scout, settings.vehicle_defaults.scout);
    for (int set = 0; set < 4; ++set) {
      for (int jet = 0; jet < 4; ++jet) {
        const ModSupportJet& from = profile->support_jets[set][jet];
        // Returning from inside the loop is harmless to the session, since only the local copy has
        // been changed so far.
        if (!IsFinite3(from.position) || !IsFinite3(from.direction) || from.flag > 1) return kModApiInvalidArgument;
        physics::SupportJet& to = settings.support_jets[set][jet];
        to.position = ToVector(from.position);
        to.direction = ToVector(from.direction);
        to.reserved = static_cast<float>(from.flag);
      }
    }
    for (const float ratio : {profile->ratio_a, profile->ratio_b}) {
      // Both ratios may take the end values 0 and 1.
      if (!std::isfinite(ratio) || ratio < 0.0f || ratio > 1.0f) return kModApiInvalidArgument;
    }
    settings.factor_a = profile->ratio_a;
    settings.factor_b = profile->ratio_b;
    // The first point where the session sees the new profile, after every check has passed.
    record.host->session.ConfigureMovement(settings);
    return kModApiDone;
  });
}

std::int32_t CommitReadiness(void* context, std::uint64_t generation, std::uint32_t ready, std::int32_t want_updates) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    // A negative count has to be refused before the cast below, which would turn -1 into
    // 4294967295.
    if (ready > 1 || want_updates < 0) return kModApiInvalidArgument;
    record.host->session.Connection().CommitReadiness(ready != 0, static_cast<std::uint32_t>(want_updates));
    return kModApiDone;
  });
}

std::int32_t SetOwnerPolicy(void* context, const ModOwnerPolicy* policy) {
  return Guarded(context, [&](ModRecord& record) -> std::int32_t {
    // Comes before the gate because the generation is read from the policy itself.
    if (WrongSize(policy)) return kModApiInvalidArgument;
    if (!SessionGateOpen(record, policy->generation)) return kModApiNotPermitted;
    ModHost::Impl& host = *record.host;
    GameSession& session = host.session;
    // A policy is meant for the exact world and vehicle the mod last saw. Losing a vehicle and
    // spawning again raises vehicle_counter by two, so an answer to an old owner update is not
    // applied to the new vehicle.
    if (policy->world_counter != host.world_counter || policy->vehicle_counter != host.vehicle_counter ||
        policy->entity_id != session.own_vehicle_id) {
      return kModApiNotPermitted;
    }
    // The local vehicle must exist, because a velocity change reads its current velocity below.
    if (!host.vehicle_spawned || !session.network_world || session.network_world->LocalVehicle() == nullptr) {
      return kModApiNotAvailable;
    }
    const std::uint32_t mask = policy->mask;
    // Only the ten low mask bits are accepted. A velocity is either absolute or a change, not
    // both, and a forced pose needs a position or an orientation to force.
    if (mask > 1023 || ((mask & kModPolicyVelocity) != 0 && (mask & kModPolicyVelocityChange) != 0) ||
        ((mask & kModPolicyForcedPose) != 0 && (mask & (kModPolicyPosition | kModPolicyOrientation)) == 0)) {
      return kModApiInvalidArgument;
    }
    // Collects the groups the mask selects, each with its own flag. Values outside the mask are
    // not even checked, and a bad value in a selected group refuses the whole policy.
    LocalSessionPolicy local;
    if ((mask & kModPolicyPosition) != 0) {
      if (!IsFinite3(policy->position)) return kModApiInvalidArgument;
      local.position = ToVector(policy->position);
      local.has_position = true;
    }
    if ((mask & kModPolicyOrientation) != 0) {
      if (!IsFinite3(policy->euler)) return kModApiInvalidArgument;
      local.orientation = physics::Matrix3::FromEuler(ToVector(policy->euler));
      local.has_orientation = true;
    }
    if ((mask & (kModPolicyVelocity | kModPolicyVelocityChange)) != 0) {
      if (!IsFinite3(policy->velocity)) return kModApiInvalidArgument;
      local.velocity = ToVector(policy->velocity);
      if ((mask & kModPolicyVelocityChange) != 0) {
        // Turns the change into an absolute velocity: with a current (5, 0, 0), a change of (1, 0,
        // -2) becomes (6, 0, -2).
        local.velocity.Add(session.network_world->LocalVehicle()->state.velocity);
      }
      local.has_velocity = true;
    }
    if ((mask & kModPolicySpin) != 0) {
      if (!IsFinite3(policy->spin)) return kModApiInvalidArgument;
      local.spin = ToVector(policy->spin);
      local.has_spin = true;
    }
    if ((mask & kModPolicyFuel) != 0) {
      // Fuel and health are fractions from 0 to 1.
      if (!std::isfinite(policy->fuel) || policy->fuel < 0.0f || policy->fuel > 1.0f) return kModApiInvalidArgument;
      local.energy = policy->fuel;
      local.has_energy = true;
    }
    if ((mask & kModPolicyHealth) != 0) {
      if (!std::isfinite(policy->health) || policy->health < 0.0f || policy->health > 1.0f) {
        return kModApiInvalidArgument;
      }
      local.health = policy->health;
      local.has_health = true;
    }
    if ((mask & kModPolicySleep) != 0) {
      if (policy->sleeping > 1) return kModApiInvalidArgument;
      local.sleeping = policy->sleeping != 0;
      local.has_sleeping = true;
    }
    if ((mask & kModPolicyDocking) != 0) {
      if (policy->docked > 1) return kModApiInvalidArgument;
      local.docked = policy->docked != 0;
      local.pad = policy->dock_id;
      local.has_docked = true;
    }
    local.forced_pose = (mask & kModPolicyForcedPose) != 0;
    // Reached only when all selected groups are valid, so a policy is applied as a whole or not at
    // all.
    session.ApplyLocalSessionPolicy(local);
    return kModApiDone;
  });
}

std::int32_t OpenUdpSocket(void* context, std::uint64_t generation, std::uint32_t port) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    ModHost::Impl& host = *record.host;
    // The port is tested before the 16-bit cast, which would turn 65536 into 0. Only one socket
    // may be open; OnStateChange closes it at session end.
    if (port < 1 || port > 65535 || host.mod_socket) return kModApiInvalidArgument;
    // The address comes from the current connection, so the mod chooses the port but not the host.
    const auto address = ParseModIpv4(host.session.Connection().ServerAddress());
    if (!address) return kModApiNotAvailable;
    host.mod_socket = OpenModUdpSocket(*address, static_cast<std::uint16_t>(port));
    return kModApiDone;
  });
}

std::int32_t SendDatagram(void* context, std::uint64_t generation, const std::uint8_t* data, std::uint32_t size) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    if (data == nullptr || size == 0 || size > kMaxModDatagram) return kModApiInvalidArgument;
    if (!record.host->mod_socket) return kModApiNotAvailable;
    switch (record.host->mod_socket->Send(data, size)) {
      case ModSocketResult::kDone:
        return kModApiDone;
      // A full send queue gives the same answer as having no socket; nothing is queued here for a
      // later attempt.
      case ModSocketResult::kWouldBlock:
        return kModApiNotAvailable;
      default:
        return kModApiFailure;
    }
  });
}

std::int32_t ReceiveDatagram(void* context, std::uint64_t generation, std::uint8_t* buffer, std::uint32_t capacity,
                             std::uint32_t* received) {
  return SessionGuarded(context, generation, kModApiNotPermitted, [&](ModRecord& record) -> std::int32_t {
    // The capacity must lie between 1400 and 65535, both included.
    if (buffer == nullptr || received == nullptr || capacity < kMaxModDatagram || capacity > kMaxPacketSize) {
      return kModApiInvalidArgument;
    }
    *received = 0;
    ModHost::Impl& host = *record.host;
    if (!host.mod_socket) return kModApiNotAvailable;
    std::size_t count = 0;
    // Read before Receive, which may raise the count. The warning appears only when the count
    // leaves zero: going from 0 to 2 logs once, going from 2 to 3 logs nothing.
    const std::uint64_t dropped_before = host.mod_socket->DroppedOverlong();
    const ModSocketResult result = host.mod_socket->Receive(buffer, capacity, count);
    if (dropped_before == 0 && host.mod_socket->DroppedOverlong() != 0) {
      host.Log("host", kModLogWarning,
               "Mod socket dropped a datagram longer than the receive buffer of " + std::to_string(capacity) +
                   " bytes; later ones are counted");
    }
    switch (result) {
      case ModSocketResult::kDone:
        *received = static_cast<std::uint32_t>(count);
        return kModApiDone;
      // No datagram waiting is an ordinary result: the received count stays 0 and the mod can ask
      // again later.
      case ModSocketResult::kWouldBlock:
        return kModApiNotAvailable;
      default:
        return kModApiFailure;
    }
  });
}

}  // namespace quorvel::client::host_api
