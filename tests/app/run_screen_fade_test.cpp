// The hit fade in the multiplayer run when the server's healths sit at the top
// of a float's range: the scripted server's extreme-health variant drops the
// own vehicle from 3.4e38 to 2.7e36 and back several times a second through the
// real codec, and every hit tints the presented frame until the run's end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "tests/app/run_game_fixture.h"

namespace quorvel::client {
namespace {

using namespace run_testing;

TEST_F(RunGameServerTest, HealthsAtTheTopOfTheFloatRangeFadeEveryHitToTheRunsEnd) {
  ServePlay([](tools::fake_server::ScenarioOptions& scenario) { scenario.extreme_health = true; });
  options.frame_limit = 100;  // 2 s of 20 ms frames
  RunState* run = nullptr;
  platform->on_set_up = [&](RunState& s) { run = &s; };
  std::set<float> healths;
  std::uint32_t first_own_frame = 0;
  std::uint32_t hit_frames = 0;
  std::uint32_t untinted_hit_frames = 0;
  std::uint32_t unfinite_frames = 0;
  EffectCounters counted;  // as the last frame left them
  options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&, const std::string&,
                           std::uint32_t frames, std::uint64_t, bool) {
    auto& presentation = static_cast<RecordingBackend&>(*platform->presentation->inner);
    const std::size_t tints = static_cast<std::size_t>(
        std::count_if(presentation.Calls().begin(), presentation.Calls().end(),
                      [](const RecordingBackend::Call& call) { return call.operation == "TintFrame"; }));
    presentation.ClearCalls();
    if (const Entity* own = session.entities.Find(session.own_vehicle_id); own != nullptr) {
      healths.insert(own->health);
      if (first_own_frame == 0) first_own_frame = frames;
    }
    counted = run->game_view->GetEffects().Counters();
    const ScreenFade& fade = run->game_view->GetEffects().Fade();
    if (!std::all_of(fade.colour.begin(), fade.colour.end(), [](float v) { return std::isfinite(v); })) {
      ++unfinite_frames;
    }
    // A hit's first frame still draws the colour before it.
    if (fade.mode != 1 || run->screen_mode != 0 || fade.colour == FadeColour{1.0f, 1.0f, 1.0f}) return;
    ++hit_frames;
    if (tints == 0) ++untinted_hit_frames;
  };
  ASSERT_EQ(RunGame(options, *platform), 0);
  EXPECT_EQ(platform->out, "Session: 100 frames, 1 spawns, 0 deaths, 4 live entities.\n");
  ASSERT_GT(first_own_frame, 0u);
  ASSERT_LT(first_own_frame, 40u);

  // The two healths the rule's nearest codes give: 3.4e38 and 3.4e38 - 3.4e38 x 65014 / 65534.
  EXPECT_EQ(healths, (std::set<float>{2.697836191e36f, 3.4e38f}));
  // A drop every 300 ms from the spawn on: at least 60 frames of 20 ms.
  EXPECT_GE(counted.saturated_fades, 4u);
  EXPECT_EQ(counted.skipped_tints, 0u);
  EXPECT_GE(hit_frames, 4u * 10u);  // 250 ms of 20 ms frames each
  EXPECT_EQ(untinted_hit_frames, 0u);
  EXPECT_EQ(unfinite_frames, 0u);
  EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(),
                       "A hit fade beyond the float range is held at the largest float"),
            1);
}

}  // namespace
}  // namespace quorvel::client
