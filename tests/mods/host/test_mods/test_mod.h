// Small test mods, one per variant: built as DLLs for the Windows tests and
// instantiated in-process for the native ones, so both run the same cases.
#pragma once

#include <stdexcept>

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
  kVariantCount = 7
};

inline const char* TestModId(int variant) {
  static const char* const kIds[] = {"a", "b", "s", "f", "w", "i", "t"};
  return kIds[variant];
}

template <int Variant>
struct TestMod {
  static inline const HostApi* api = nullptr;

  static int32_t Initialize(void*, const HostApi* host) {
    api = host;
    host->log(host->context, kModLogInfo, "initialize");
    if (Variant == kGoodA) {
      char value[32];
      if (host->read_setting(host->context, "greeting", "none", value, sizeof value) == 0) {
        host->log(host->context, kModLogInfo, value);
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
    }
    return 0;
  }
};

}  // namespace quorvel::client::testing
