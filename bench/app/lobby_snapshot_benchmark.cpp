// The front end's snapshot of the session, built every frame while the front
// end is shown: both teams' rows and the whole roster sorted by rank, from a
// session of `players` players under a 730-row ranking whose names and tags
// have `bytes` bytes each (valid play: tens of players with short names; a
// flood: a thousand of 4095 bytes), cut to what the front end's canvas shows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "app/lobby_snapshot.h"
#include "net/session/game_session.h"

namespace {

using namespace quorvel::client;

void BM_FrontEndSnapshot(benchmark::State& state) {
  const auto players = static_cast<std::uint32_t>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  GameSession session("no_data_folder");
  session.team_info.teams[0].value = 1;
  session.team_info.teams[1].value = 2;
  for (std::uint32_t i = 0; i < 730; ++i) session.ranking.push_back({i, static_cast<float>(i % 16), "rank", ""});
  for (std::uint32_t i = 0; i < players; ++i) {
    PlayerRecord p;
    p.player_id = i + 1;
    p.team = 1 + i % 2;
    p.name = std::string(bytes, 'N');
    p.second_text = std::string(bytes, 'T');
    p.ranking_id = i % 730;
    p.first_score = static_cast<float>(i % 7);
    session.players[static_cast<std::int32_t>(i + 1)] = p;
    session.roster_order.push_back(static_cast<std::int32_t>(i + 1));
  }
  // A 640 x 480 canvas in cells of 6 x 10.
  LobbyTextFit fit;
  fit.width = 640;
  fit.height = 480;
  fit.cell = {6, 10};
  for (auto _ : state) {
    const LobbySnapshot snapshot = BuildFrontEndSnapshot(session, 0, 0, nullptr, &fit);
    benchmark::DoNotOptimize(snapshot.players.data());
  }
}
BENCHMARK(BM_FrontEndSnapshot)->Args({32, 12})->Args({1000, 12})->Args({1000, 4095})->Unit(benchmark::kMicrosecond);

}  // namespace
