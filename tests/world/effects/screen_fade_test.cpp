// The hit and death fades for every pair of healths the server can give: the
// fade stays finite and draws, and a colour that is not finite draws no tint.
// Expected values were worked in single precision by a separate script.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/world/effects/effects_test_support.h"

namespace quorvel::client::testing {
namespace {

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Red, green and blue of the first pixel.
std::vector<std::uint32_t> FirstPixel(osk::renderer::testing::RecordingBackend& backend) {
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(backend.ReadPixels(pixels));
  if (pixels.empty()) return {};
  return {pixels[0] & 0xFFu, (pixels[0] >> 8) & 0xFFu, (pixels[0] >> 16) & 0xFFu};
}

std::size_t TintCalls(const osk::renderer::testing::RecordingBackend& backend) {
  return static_cast<std::size_t>(std::count_if(backend.Calls().begin(), backend.Calls().end(),
                                                [](const auto& c) { return c.operation == "TintFrame"; }));
}

class ScreenFadeTest : public EffectsTest {
 protected:
  ScreenFadeTest() {
    LoadMap();
    effects->SetActive(true);
    own = &AddEntity(7, 0, 1, {});
    session.own_vehicle_id = 7;
    presentation.Initialize(4, 4);
  }

  // Health `before`, then `after` at `now`; the fade is drawn `drawn_after` ms later on black.
  std::vector<std::uint32_t> Drop(float before, float after, std::uint64_t now, std::uint64_t drawn_after) {
    effects->Reset();  // keeps the own entity; the fade starts again from none
    effects->SetActive(true);
    own->health = before;
    effects->Draw(session, camera, now - 2000, false, false);
    effects->Draw(session, camera, now - 1000, false, false);  // any fade to `before` is over
    own->health = after;
    const EffectCounters counted = effects->Counters();
    effects->Draw(session, camera, now, false, false);
    saturated = effects->Counters().saturated_fades - counted.saturated_fades;
    skipped = effects->Counters().skipped_fades - counted.skipped_fades;
    start_colour = effects->Fade().start_colour;
    effects->Draw(session, camera, now + drawn_after, false, false);
    presentation.Clear(0xFF000000u, 1.0f, true, false);
    presentation.ClearCalls();
    effects->ApplyFade(presentation);
    return FirstPixel(presentation);
  }

  Entity* own = nullptr;
  const Camera camera = AlongX();
  osk::renderer::testing::RecordingBackend presentation;
  // Of the frame of the drop.
  FadeColour start_colour{};
  std::uint64_t saturated = 0;
  std::uint64_t skipped = 0;
};

TEST_F(ScreenFadeTest, EveryPairOfHealthsGivesAFiniteFade) {
  // The sample data: hit colour (2.5, 1.5, 1) over 250 ms, death red 4.5 over 300 ms.
  // The colour is drawn 100 ms in. A hit tints black to red round(a x 255).
  struct Case {
    const char* name;
    float before, after;
    std::int32_t mode;
    FadeColour start;                  // checked for hits
    std::vector<std::uint32_t> drawn;  // the black pixel after the tint
    std::uint64_t saturated, skipped;
  };
  const std::vector<std::uint32_t> none{0, 0, 0};
  const std::vector<std::uint32_t> strongest{179, 0, 0};  // a = 0.7
  const Case cases[] = {
      // What the wire's health row at start and range 3.4e38 gives.
      {"3.4e38 to 2.7e36", 3.4e38f, 2.697836191e36f, 1, {kMax, kMax, 1.0f}, strongest, 1, 0},
      {"largest to lowest", kMax, -kMax, 1, {kMax, kMax, 1.0f}, strongest, 1, 0},
      {"from infinity", kInf, 0.5f, 1, {kMax, kMax, 1.0f}, strongest, 1, 0},
      {"to minus infinity", 0.5f, -kInf, 1, {kMax, kMax, 1.0f}, strongest, 1, 0},
      // k is finite, but red's start colour is not; green's still is.
      {"3e37 to 1", 3e37f, 1.0f, 1, {kMax, 1.6666666471849648e38f, 1.0f}, strongest, 1, 0},
      // Huge but finite: as before.
      {"1e30 to 1", 1e30f, 1.0f, 1, {1.6666664801837586e31f, 5.555555135433499e30f, 1.0f}, strongest, 0, 0},
      {"a rise", 2.697836191e36f, 3.4e38f, 0, {}, none, 0, 0},
      {"not a number before", kNaN, 0.5f, 0, {}, none, 0, 1},
      {"not a number after", 0.5f, kNaN, 0, {}, none, 0, 1},
      // Ordinary hits keep their exact colours.
      {"0.045 lost", 1.0f, 0.955f, 1, {1.750000238418579f, 1.2500001192092896f, 1.0f}, {40, 0, 0}, 0, 0},
      {"a small drop: k = 0.3", 0.5f, 0.49f, 1, {1.4500000476837158f, 1.149999976158142f, 1.0f}, {24, 0, 0}, 0, 0},
      {"a drop of the smallest float", 2.0f * kTiny, kTiny, 1, {1.45f, 1.15f, 1.0f}, {24, 0, 0}, 0, 0},
      {"below zero", -1.0f, -2.0f, 1, {17.66666603088379f, 6.55555534362793f, 1.0f}, strongest, 0, 0},
      // A death from any height: 100 of 300 ms towards (4.5, 1, 1).
      {"3.4e38 to 0", 3.4e38f, 0.0f, 2, {1.0f, 1.0f, 1.0f}, {82, 39, 18}, 0, 0},
      {"the smallest float to 0", kTiny, 0.0f, 2, {1.0f, 1.0f, 1.0f}, {82, 39, 18}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint32_t> drawn = Drop(c.before, c.after, 10000, 100);
    const ScreenFade& fade = effects->Fade();
    EXPECT_EQ(fade.mode, c.mode);
    if (c.mode != 0) {
      EXPECT_EQ(start_colour, c.start);
    }
    for (const float v : fade.colour) EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_EQ(TintCalls(presentation), c.mode == 0 ? 0u : 1u);
    EXPECT_EQ(saturated, c.saturated);
    EXPECT_EQ(skipped, c.skipped);
    EXPECT_EQ(effects->Counters().skipped_tints, 0u);
  }
}

TEST_F(ScreenFadeTest, ASaturatedHitRunsToItsEndAndIsLoggedOnce) {
  Drop(3.4e38f, 2.697836191e36f, 10000, 0);
  Drop(3.4e38f, 2.697836191e36f, 20000, 0);
  EXPECT_EQ(effects->Counters().saturated_fades, 2u);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "A hit fade beyond the float range is held at the largest float"),
            1);
  // Every step of the 250 ms stays finite and drawable; at its end the fade is over.
  for (std::uint64_t ms = 1; ms <= 251; ms += 25) {
    SCOPED_TRACE(ms);
    effects->Draw(session, camera, 20000 + ms, false, false);
    for (const float v : effects->Fade().colour) EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_NO_THROW(effects->ApplyFade(presentation));
  }
  EXPECT_EQ(effects->Fade().mode, 0);
  EXPECT_EQ(effects->Counters().skipped_tints, 0u);
}

TEST_F(ScreenFadeTest, ADeathDuringASaturatedHitDrawsTheFullDeathTint) {
  // The death's first frame draws the colour the hit reached: 0.6 x the largest float.
  const std::vector<std::uint32_t> drawn = Drop(3.4e38f, 2.697836191e36f, 10000, 50);
  EXPECT_EQ(drawn, (std::vector<std::uint32_t>{179, 0, 0}));
  own->health = 0.0f;
  effects->Draw(session, camera, 10100, false, false);
  ASSERT_EQ(effects->Fade().mode, 2);
  presentation.Clear(0xFF000000u, 1.0f, true, false);
  effects->ApplyFade(presentation);
  // e = 1; red and green full, blue (1 x 255 x 0.25 - 20 = 43.75) 43.
  EXPECT_EQ(FirstPixel(presentation), (std::vector<std::uint32_t>{255, 255, 43}));
}

TEST_F(ScreenFadeTest, AColourThatIsNotFiniteDrawsNoTint) {
  struct Case {
    const char* name;
    std::int32_t mode;
    FadeColour colour;
  };
  const Case cases[] = {
      {"hit, red not a number", 1, {kNaN, 1.0f, 1.0f}},        {"hit, red infinite", 1, {kInf, kInf, 1.0f}},
      {"hit, blue not a number", 1, {2.0f, 1.0f, kNaN}},       {"death, red infinite", 2, {kInf, 1.0f, 1.0f}},
      {"death, green minus infinity", 2, {1.0f, -kInf, 1.0f}}, {"death, blue not a number", 2, {4.5f, 1.0f, kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFade fade;
    fade.mode = c.mode;
    fade.colour = c.colour;
    presentation.ClearCalls();
    bool drawn = true;
    EXPECT_NO_THROW(drawn = ApplyScreenFade(fade, presentation));
    EXPECT_FALSE(drawn);
    EXPECT_EQ(TintCalls(presentation), 0u);
  }
  // Finite colours beyond any map's still draw, at the strongest tint.
  ScreenFade fade;
  fade.mode = 2;
  fade.colour = {kMax, kMax, kMax};
  presentation.Clear(0xFF000000u, 1.0f, true, false);
  EXPECT_TRUE(ApplyScreenFade(fade, presentation));
  EXPECT_EQ(FirstPixel(presentation), (std::vector<std::uint32_t>{255, 255, 255}));
}

}  // namespace
}  // namespace quorvel::client::testing
