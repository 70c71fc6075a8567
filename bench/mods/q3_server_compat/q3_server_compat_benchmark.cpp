// The compatibility mod's cost per network tick: the relay driver, the input
// and post-tick policies with 5000 entities listed (two list_entities calls),
// and the normaliser on a typical datagram.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "mods/q3_server_compat/compat_entry.h"
#include "tests/mods/q3_server_compat/fake_compat_host.h"
#include "tools/fake_relay/relay_script.h"

namespace {

using namespace quorvel::q3compat;
using quorvel::fake_relay::ScriptedRelay;

// Loads the mod through its query function into a fake host and calls the descriptor's hooks
// directly, as a game would. What the mod sends goes to a scripted relay, whose answers come back
// through the host's inbound queue. Each benchmark builds its own LoadedMod, which must reach a
// bound session before a hook is timed and shuts the mod down when it goes. The session's state is
// read through CompatState, outside that object.
constexpr int kEntities = 5000;

struct LoadedMod {
  LoadedMod() {
    descriptor.size = sizeof(ModDescriptor);
    // The query fills the descriptor, so it must come before initialize; the short circuit keeps
    // an unfilled function pointer from being called.
    if (QuorvelModQuery(2, &descriptor) != 0 || descriptor.initialize(nullptr, host.Api()) != 0) std::abort();
    host.link_token = std::string(64, 'a');
    // The relay answers inside the send itself. The lambda holds this, so a LoadedMod must not be
    // copied or moved.
    host.on_send = [this](const std::vector<std::uint8_t>& bytes) {
      for (auto& answer : relay.Receive(bytes)) host.inbound.push_back(std::move(answer));
    };
    host.vehicle = testing::MakeVehicle(42);
    for (int i = 0; i < kEntities; ++i) {
      // Rows of 100, 20 units apart: entity 4999 stands at x = 99 * 20 = 1980, y = 49 * 20 = 980.
      const float x = static_cast<float>(i % 100) * 20.0f;
      const float y = static_cast<float>(i / 100) * 20.0f;
      host.entities.push_back(testing::MakeEntity(i + 100, i % 39, 1 + i % 2, x, y, 0.0f));
    }
    Snapshot(1);
    descriptor.on_session_event(nullptr, kModSessionBegins, &snapshot);
    descriptor.on_tick(nullptr, &snapshot);
    if (!CompatState()->bound) std::abort();
  }
  // The body runs before the members are destroyed, so the host still exists while the mod shuts
  // down.
  ~LoadedMod() { descriptor.shutdown(nullptr); }
  void Snapshot(std::uint64_t tick) { snapshot = testing::MakeSnapshot(tick, 8); }

  testing::FakeCompatHost host;
  ScriptedRelay relay;
  ModDescriptor descriptor{};
  ModSessionSnapshot snapshot{};
};

void BM_NetworkTick(benchmark::State& state) {
  LoadedMod mod;
  // Above the constructor's tick 1, so that time never runs backwards; the first timed tick is 27.
  std::uint64_t tick = 10;
  float actions[QUORVEL_MOD_ACTION_COUNT] = {};
  for (auto _ : state) {
    tick += 17;  // a sample due about every tick at 60 Hz
    mod.Snapshot(tick);
    mod.descriptor.on_tick(nullptr, &mod.snapshot);
    mod.descriptor.on_input_actions(nullptr, &mod.snapshot, actions);
    mod.descriptor.on_post_tick(nullptr, &mod.snapshot);
    // The fake host records what it is given; without clearing, its lists would grow with the
    // iteration count.
    mod.host.sent.clear();
    mod.host.policies.clear();
  }
  if (CompatState()->failed) state.SkipWithError("session failed");
  state.counters["samples"] = static_cast<double>(CompatState()->sent);
}
BENCHMARK(BM_NetworkTick);

void BM_FilterAllEntities(benchmark::State& state) {
  LoadedMod mod;
  // One post tick outside the loop, so the filters are timed on the state it leaves.
  mod.descriptor.on_post_tick(nullptr, &mod.snapshot);
  for (auto _ : state) {
    int visible = 0;
    for (const ModEntity& entity : mod.host.entities) {
      visible += mod.descriptor.filter_targetable(nullptr, &entity);
      visible += mod.descriptor.filter_visible(nullptr, &entity);
    }
    benchmark::DoNotOptimize(visible);
  }
  // An item is an entity, so two filter calls: one iteration makes 10000 calls for 5000 items.
  state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_FilterAllEntities);

void BM_NormalizeDatagram(benchmark::State& state) {
  LoadedMod mod;
  // IGNORE, a wrapped ACK, a PING_REQUEST and an unchanged game message.
  std::vector<std::uint8_t> datagram = {1, 0, 0, 0, 2, 7, 7, 0, 9, 1, 14, 0x12, 0x34, 11, 1, 2, 3, 4, 99};
  // The filler lengthens the last record, opcode 99: 19 bytes become 419.
  datagram.resize(datagram.size() + 400, 0x55);
  std::size_t delivered = 0;
  for (auto _ : state) {
    if (mod.descriptor.on_incoming_packet(nullptr, kModRouteDatagram, datagram.data(),
                                          static_cast<std::uint32_t>(datagram.size())) != kModHookConsumed) {
      state.SkipWithError("datagram rejected");
      break;
    }
    // Counted before the clear, which keeps the list to one datagram's records.
    delivered += mod.host.delivered.size();
    mod.host.delivered.clear();
  }
  state.counters["records"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(datagram.size()));
}
BENCHMARK(BM_NormalizeDatagram);

}  // namespace
