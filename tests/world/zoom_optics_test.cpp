#include "world/zoom_optics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::client::world {
namespace {

TEST(ZoomOpticsTest, KnownValues) {
  EXPECT_FLOAT_EQ(ZoomFieldOfView(0), 1.7921108f);
  EXPECT_EQ(ZoomFieldOfView(1), static_cast<float>(0.0872664600610733));
  EXPECT_EQ(ZoomFieldOfView(7), ZoomFieldOfView(1));
  EXPECT_EQ(ZoomFieldOfView(-1), ZoomFieldOfView(0));
  EXPECT_TRUE(std::isnan(ZoomFieldOfView(NAN)));
  EXPECT_EQ(ZoomMagnification(0), 1.0f);
  EXPECT_FLOAT_EQ(ZoomMagnification(0.5f), 2.4617443f);
  EXPECT_FLOAT_EQ(ZoomMagnification(1), 28.629709f);
}

TEST(ZoomOpticsTest, LookScales) {
  EXPECT_EQ(ZoomedLookScale(1, 0, true, false), 3.0f);
  EXPECT_EQ(ZoomedLookScale(1, 0, false, true), 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(ZoomedLookScale(1, 1, false, false), 0.034928750f);
  EXPECT_EQ(LookScale(2, true, true), 2.0f);
  EXPECT_EQ(LookScale(0.5f, true, false), 1.5f);
  EXPECT_EQ(LookScale(0.5f, false, false), 0.5f);
}

}  // namespace
}  // namespace quorvel::client::world
