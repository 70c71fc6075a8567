// Small test mods, one per variant: built as DLLs for the Windows tests and
// instantiated in-process for the native ones, so both run the same cases.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "mods/host/mod_api.h"
#include "mods/host/sdk_build.h"

namespace quorvel::client::testing {

enum TestModVariant {
  kGoodA = 0,       // id "a"; logs its setting "greeting"
  kGoodB = 1,       // id "b"
  kSessionMod = 2,  // id "s", a session provider
  kFlagsTwo = 3,    // id "f", flags 2
  kWrongBuild = 4,  // id "w", another SDK build
  kInitFails = 5,   // id "i", initialize answers 1
  kInitThrows = 6,  // id "t", initialize throws
  kRedeliver = 7,   // id "r", a session provider that takes in and hands back every packet
  kVariantCount = 8
};

inline const char* TestModId(int variant) {
  static const char* const kIds[] = {"a", "b", "s", "f", "w", "i", "t", "r"};
  return kIds[variant];
}

template <int Variant>
struct TestMod {
  static inline const HostApi* api = nullptr;
  static inline uint64_t generation = 0;
  static inline long packets = 0;
  static inline long throw_at = 0;

  static void LogStatus(const char* what, int32_t status) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %d", what, static_cast<int>(status));
    api->log(api->context, kModLogInfo, line);
  }

  static int32_t Initialize(void*, const HostApi* host) {
    api = host;
    host->log(host->context, kModLogInfo, "initialize");
    if (Variant == kGoodA) {
      char value[32];
      if (host->read_setting(host->context, "greeting", "none", value, sizeof value) == 0) {
        host->log(host->context, kModLogInfo, value);
      }
    }
    if (Variant == kRedeliver) {
      packets = 0;
      throw_at = 0;
      char value[16];
      if (host->read_setting(host->context, "throw_at", "0", value, sizeof value) == 0) {
        throw_at = std::strtol(value, nullptr, 10);
      }
    }
    if (Variant == kInitFails) return 1;
    if (Variant == kInitThrows) throw std::runtime_error("initialize threw");
    return 0;
  }

  static void Shutdown(void*) { api->log(api->context, kModLogInfo, "shutdown"); }

  static void SessionEvent(void*, uint32_t event, const ModSessionSnapshot* snapshot) {
    char line[64] = "event ";
    line[6] = static_cast<char>('0' + event);
    line[7] = ' ';
    line[8] = static_cast<char>('0' + snapshot->generation % 10);
    line[9] = '\0';
    api->log(api->context, kModLogInfo, line);
  }

  static void RememberGeneration(void*, uint32_t event, const ModSessionSnapshot* snapshot) {
    if (event == kModSessionBegins) generation = snapshot->generation;
    // A new world takes back any earlier readiness: commit it once the map is loaded.
    if (event == kModWorldLoaded) {
      const int32_t status = api->commit_readiness(api->context, generation, 1, 1);
      if (status != 0) LogStatus("readiness", status);
    }
  }

  // Takes every packet and hands it back as if received. The physics
  // negotiation is the provider's own business: it answers it by setting the
  // movement itself (and readiness once the world is loaded), and hands back an IGNORE of its record so
  // that the ordered stream goes on.
  static int32_t Redeliver(void*, uint32_t route, const uint8_t* data, uint32_t size) {
    if (++packets == throw_at) throw std::runtime_error("relay lost");
    if (route == kModRouteDatagram && size >= 5 && data[0] == 86) {
      ModMovementProfile profile{};
      profile.size = sizeof profile;
      int32_t status = api->get_movement_profile(api->context, &profile);
      if (status == 0) status = api->set_movement_profile(api->context, generation, &profile);
      if (status != 0) LogStatus("movement", status);
      const uint32_t length = (uint32_t{data[3]} << 8) | data[4];
      std::vector<uint8_t> rest = {1, 86, data[1], data[2]};
      rest.insert(rest.end(), data + length, data + size);
      status = api->deliver_packet(api->context, generation, route, rest.data(), static_cast<uint32_t>(rest.size()));
      if (status != 0) LogStatus("deliver", status);
      return kModHookConsumed;
    }
    const int32_t status = api->deliver_packet(api->context, generation, route, data, size);
    if (status != 0) LogStatus("deliver", status);
    return kModHookConsumed;
  }

  // Places the own vehicle where the server says, as a forced pose, instead
  // of letting the prediction reconcile.
  static int32_t OwnerUpdate(void*, const ModOwnerUpdate* update) {
    if ((update->fresh_components & 2u) == 0) return kModHookConsumed;
    ModOwnerPolicy policy{};
    policy.size = sizeof policy;
    policy.mask = kModPolicyPosition | kModPolicyOrientation | kModPolicyForcedPose;
    policy.generation = update->vehicle.generation;
    policy.world_counter = update->vehicle.world_counter;
    policy.vehicle_counter = update->vehicle.vehicle_counter;
    policy.entity_id = update->vehicle.entity_id;
    std::memcpy(policy.position, update->vehicle.position, sizeof policy.position);
    std::memcpy(policy.euler, update->vehicle.euler, sizeof policy.euler);
    const int32_t status = api->set_owner_policy(api->context, &policy);
    if (status != 0) LogStatus("policy", status);
    return kModHookConsumed;
  }

  // Sends every request itself, past its own hook.
  static int32_t SendRequest(void*, const uint8_t* data, uint32_t size) {
    const int32_t status = api->send_packet(api->context, generation, kModRouteOrderedRequest, data, size);
    if (status != 0) LogStatus("send", status);
    return kModHookConsumed;
  }

  // Consumes key presses named "K"; logs what arrives.
  static int32_t InputEvent(void*, const ModInputEvent* event) {
    char line[96];
    std::snprintf(line, sizeof line, "input %u %u %u [%s]", static_cast<unsigned>(event->kind),
                  static_cast<unsigned>(event->down), static_cast<unsigned>(event->game_input_active), event->key);
    api->log(api->context, kModLogInfo, line);
    return std::strcmp(event->key, "K") == 0 ? 1 : 0;
  }

  // A 2 x 2 square in colour 7 (mod a) or 9 (mod b) at (1, 1).
  static void Draw(void*, const ModDrawContext* context) {
    const int32_t status = api->fill_rect(api->context, 1, 1, 2, 2, Variant == kGoodA ? 7u : 9u);
    char line[96];
    std::snprintf(line, sizeof line, "draw %d %d %u %d", static_cast<int>(status), static_cast<int>(context->width),
                  static_cast<unsigned>(context->game_view), static_cast<int>(context->target_id));
    api->log(api->context, kModLogInfo, line);
  }

  // The batch sequence modulo 3 is the answer: pass, consumed, reject.
  static int32_t SequenceAnswer(void*, const ModOwnerUpdate* update) {
    return static_cast<int32_t>(update->sequence % 3);
  }
  // Odd ids may be targeted; entity 13 cannot be shown, it throws.
  static int32_t OddTargetable(void*, const ModEntity* entity) { return entity->entity_id % 2; }
  static int32_t VisibleBut13(void*, const ModEntity* entity) {
    if (entity->entity_id == 13) throw std::runtime_error("unlucky");
    return 1;
  }

  // The first byte says what to answer; 9 throws.
  static int32_t IncomingPacket(void*, uint32_t, const uint8_t* data, uint32_t) {
    if (data[0] == 9) throw std::runtime_error("bad packet");
    return data[0];
  }

  static int32_t Query(int32_t api_version, ModDescriptor* descriptor) {
    if (api_version != QUORVEL_MOD_API_VERSION) return 1;
    descriptor->api_version = QUORVEL_MOD_API_VERSION;
    descriptor->id = TestModId(Variant);
    descriptor->version = "1.0";
    descriptor->build = Variant == kWrongBuild ? "0" : QUORVEL_SDK_BUILD;
    descriptor->flags = Variant == kSessionMod ? 1u : Variant == kFlagsTwo ? 2u : 0u;
    descriptor->initialize = Initialize;
    descriptor->shutdown = Shutdown;
    if (Variant == kSessionMod) {
      descriptor->on_session_event = SessionEvent;
      descriptor->on_incoming_packet = IncomingPacket;
      descriptor->on_owner_update = SequenceAnswer;
      descriptor->filter_targetable = OddTargetable;
      descriptor->filter_visible = VisibleBut13;
    }
    if (Variant == kRedeliver) {
      descriptor->flags = 1u;
      descriptor->on_session_event = RememberGeneration;
      descriptor->on_incoming_packet = Redeliver;
      descriptor->on_outgoing_request = SendRequest;
      descriptor->on_owner_update = OwnerUpdate;
    }
    if (Variant == kGoodA || Variant == kGoodB) {
      descriptor->on_input_event = InputEvent;
      descriptor->on_draw = Draw;
    }
    return 0;
  }
};

}  // namespace quorvel::client::testing
