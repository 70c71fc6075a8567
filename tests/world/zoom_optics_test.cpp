/*
 * Checks zoom optics against fixed numbers: the field of view, the magnification and look scale
 * that go with it, and the sounds that a tracker picks as the zoom value changes.
 */
#include "world/zoom_optics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvel::client::world {
namespace {

TEST(ZoomOpticsTest, KnownValues) {
  EXPECT_FLOAT_EQ(ZoomFieldOfView(0), 1.7921108f);
  EXPECT_EQ(ZoomFieldOfView(1), static_cast<float>(0.0872664600610733));
  EXPECT_EQ(ZoomFieldOfView(7), ZoomFieldOfView(1));
  EXPECT_EQ(ZoomFieldOfView(-1), ZoomFieldOfView(0));
  EXPECT_TRUE(std::isnan(ZoomFieldOfView(NAN)));
  EXPECT_EQ(ZoomMagnification(0), 1.0f);
  // The field of view falls linearly with zoom, and magnification is tan(fov(0) / 2) / tan(fov(z)
  // / 2): about 1.25 / 0.5078 here.
  EXPECT_FLOAT_EQ(ZoomMagnification(0.5f), 2.4617443f);
  EXPECT_FLOAT_EQ(ZoomMagnification(1), 28.629709f);
}

TEST(ZoomOpticsTest, LookScales) {
  // The first flag multiplies by 3, the second divides by 3, and magnification divides the scale.
  EXPECT_EQ(ZoomedLookScale(1, 0, true, false), 3.0f);
  EXPECT_EQ(ZoomedLookScale(1, 0, false, true), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(ZoomedLookScale(1, 1, false, false), 0.034928750f);
  EXPECT_EQ(LookScale(2, true, true), 2.0f);
  EXPECT_EQ(LookScale(0.5f, true, false), 1.5f);
  EXPECT_EQ(LookScale(0.5f, false, false), 0.5f);
}

TEST(ZoomOpticsTest, MagnificationTable) {
  struct Case {
    float z;
    float magnification;
  };
  const Case cases[] = {{0.25f, 1.5364724f}, {0.5f, 2.4617443f}, {0.75f, 4.7613144f}, {2.0f, 28.629709f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    EXPECT_FLOAT_EQ(ZoomMagnification(c.z), c.magnification);
  }
  EXPECT_EQ(ZoomFieldOfView(2), ZoomFieldOfView(1));
}

TEST(ZoomOpticsTest, SoundTrackerPlaysHeadsAndTails) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<int> sounds;
  };
  // A rise from rest gives 74 and a fall 77; the first unchanged value gives 76 or 79 by the last
  // direction. NaN differs even from itself, so a repeated NaN still counts as movement.
  const Case cases[] = {
      {"in then out", {0, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f}, {-1, 74, -1, 76, 77, 79}},
      {"reversal while moving is silent", {0.5f, 0.2f, 0.2f}, {74, -1, 79}},
      {"nan counts as a change", {NAN, NAN, 0, 0}, {77, -1, -1, 79}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZoomSoundTracker tracker;
    std::vector<int> got;
    for (float v : c.values) got.push_back(tracker.Step(v));
    EXPECT_EQ(got, c.sounds);
  }
}

}  // namespace
}  // namespace quorvel::client::world
