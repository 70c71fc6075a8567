// Decoding entity update batches and encoding the per-frame input message,
// beside a plain pass over the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "net/protocol/client_requests.h"
#include "net/protocol/codec.h"
#include "tests/support/server_message_encoder.h"

namespace {

using namespace quorvel::server::protocol;
using quorvel::client::net::EntityUpdate;
using quorvel::client::net::Update;

// A batch of moving vehicles: identity, position, velocity, angles, spin, health.
std::vector<std::uint8_t> MovingBatch(const Codec& codec, int count) {
  Update batch;
  batch.sequence = 1000;
  for (int i = 0; i < count; ++i) {
    EntityUpdate u;
    u.entity_id = 100 + static_cast<std::uint32_t>(i);
    // Six bits, 1 + 2 + 4 + 8 + 16 + 32, one for each group of fields named above, so that an
    // update carries all of them.
    u.component_mask = 0x3F;
    u.unit = 5;
    u.team = i % 3;
    u.definition_team = i % 3;
    const float f = static_cast<float>(i);
    // Values follow the index, so no two updates are alike: number 254 stands at (2540, -762,
    // 12.5).
    u.position = Vector3{f * 10.0f, -f * 3.0f, 12.5f};
    u.velocity = Vector3{f, 2.0f * f, -1.0f};
    u.angles = Vector3{0.1f, 0.2f, f / 100.0f};
    u.spin = Vector3{0.0f, 0.0f, 1.5f};
    u.health = 0.75f;
    batch.updates.push_back(u);
  }
  batch.server_tick = 25;
  batch.last_input_sequence = 3;
  batch.last_input_tick = 24;
  // 14 is the opcode of the batch. The caller's codec encodes it, and the same one decodes it in
  // the timed loop.
  return testing::EncodeServerMessage({14, batch}, codec);
}

void BM_DecodeUpdateArray(benchmark::State& state) {
  Codec codec;
  const int count = static_cast<int>(state.range(0));
  // Encoded once, before the loop, so that only the decoding is timed.
  const std::vector<std::uint8_t> bytes = MovingBatch(codec, count);
  for (auto _ : state) {
    auto packet = codec.Decode(bytes);
    benchmark::DoNotOptimize(packet);
  }
  // Items are updates, not packets: at 255 a batch, one iteration counts 255.
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
// An UPDATE_ARRAY holds at most 255 updates (uint8 count).
BENCHMARK(BM_DecodeUpdateArray)->Arg(16)->Arg(255);

void BM_SumUpdateArrayBytes(benchmark::State& state) {
  Codec codec;
  const std::vector<std::uint8_t> bytes = MovingBatch(codec, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The uint32 start value makes the sum 32 bits wide; a uint8 one would wrap at 256. Each byte
    // is read once, which gives a rate to hold the decoder's bytes per second against.
    benchmark::DoNotOptimize(std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0}));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SumUpdateArrayBytes)->Arg(255);

void BM_EncodeInputUpdate(benchmark::State& state) {
  const Codec codec;
  ActionArray actions{};
  actions[1] = 0.5f;
  actions[2] = -0.25f;
  actions[5] = 0.8f;
  actions[8] = 1.0f;
  // The indexes set just above. An action added there must be listed here too, or the encoder is
  // not told that it changed.
  const std::uint32_t changed[] = {1, 2, 5, 8};
  std::uint32_t sequence = 0;
  for (auto _ : state) {
    // The sequence is raised before use, so the first message carries 1 and no two neighbours are
    // the same.
    auto message = EncodeActions(codec, actions, ++sequence, false, changed);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeInputUpdate);

void BM_EncodeInputDump(benchmark::State& state) {
  const Codec codec;
  ActionArray actions{};
  // Cycles through three values: index 1 gives 0, index 2 gives 0.5, index 3 gives -0.5. Index 0
  // keeps its zero.
  for (std::size_t i = 1; i < actions.size(); ++i) actions[i] = static_cast<float>(i % 3) * 0.5f - 0.5f;
  std::uint32_t sequence = 0;
  for (auto _ : state) {
    // The flag is true here and the list of changes empty, the reverse of the update benchmark's
    // call.
    auto message = EncodeActions(codec, actions, ++sequence, true, {});
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeInputDump);

}  // namespace
