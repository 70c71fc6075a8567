// Arbitrary bytes through the compatibility mod's packet normaliser, as the
// session provider's incoming hook sees them. The first byte picks the route
// (bit 0: TCP message or datagram) and whether the world is loaded (bit 1).
// Every packet must be consumed or rejected without a crash; what reaches the
// client must be non-empty and within the host's size limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mods/q3_server_compat/compat_entry.h"
#include "tests/mods/q3_server_compat/fake_compat_host.h"

namespace {

using namespace quorvel::q3compat;

struct Mod {
  Mod() {
    descriptor.size = sizeof(ModDescriptor);
    if (QuorvelModQuery(2, &descriptor) != 0 || descriptor.initialize(nullptr, host.Api()) != 0) std::abort();
  }
  testing::FakeCompatHost host;
  ModDescriptor descriptor{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Mod mod;
  if (size == 0) return 0;
  const ModSessionSnapshot snapshot = testing::MakeSnapshot(1000, 7);
  mod.descriptor.on_session_event(nullptr, kModSessionBegins, &snapshot);
  if ((data[0] & 2) != 0) mod.descriptor.on_session_event(nullptr, kModWorldLoaded, &snapshot);
  mod.host.delivered.clear();
  mod.host.failures.clear();
  mod.host.logs.clear();
  const std::uint32_t route = (data[0] & 1) != 0 ? kModRouteDatagram : kModRouteTcpMessage;
  const std::int32_t result =
      mod.descriptor.on_incoming_packet(nullptr, route, data + 1, static_cast<std::uint32_t>(size - 1));
  if (result != kModHookConsumed && result != kModHookReject) std::abort();
  if (result == kModHookReject && mod.host.failures.size() != 1) std::abort();
  for (const auto& packet : mod.host.delivered) {
    if (packet.bytes.empty() || packet.bytes.size() > 65535) std::abort();
    if (packet.route != 1 && packet.route != 2 && packet.route != 4) std::abort();
  }
  return 0;
}
