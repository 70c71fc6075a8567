/*
 * Pins how a unit type maps to its jet set and body parameters; a sweep over type numbers ties the
 * solid check to the parameter lookup, and three types are sampled for exact values.
 */
#include "net/session/body_parameters.h"

#include <gtest/gtest.h>

namespace quorvel::client {
namespace {

TEST(BodyParametersTest, JetSetFollowsClassAndTeam) {
  struct Case {
    const char* name;
    int unit;
    int team;
    // The rows fit unit * 2, plus one for team 2: Scout of team 2 gives 1 * 2 + 1 = 3. Team 0
    // shares the set of team 1.
    std::size_t set;
  };
  const Case cases[] = {
      {"Tank of team 1", 0, 1, 0},  {"Tank of team 2", 0, 2, 1},      {"Scout of team 1", 1, 1, 2},
      {"Scout of team 2", 1, 2, 3}, {"Tank without a team", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SupportJetSetIndex(c.unit, c.team), c.set);
  }
}

TEST(BodyParametersTest, OnlySolidTypesBecomeBodies) {
  for (int unit = -1; unit <= 38; ++unit) {
    SCOPED_TRACE(unit);
    const bool solid = unit == 0 || unit == 1 || unit == 13 || unit == 19 || unit == 20 || (unit >= 25 && unit <= 35);
    EXPECT_EQ(IsReplicatedUnit(unit), solid);
    // Every solid type but the vehicles has passive parameters, and no other type does.
    EXPECT_EQ(PassiveBodyParameters(unit).has_value(), solid && unit > 1);
  }
}

TEST(BodyParametersTest, TurretsAreDynamicWithFixedRotationAndPadsStatic) {
  // Dereferencing needs a value to be present; 29, 27 and 19 are among the types the sweep expects
  // to have parameters.
  const BodyParameters flak = *PassiveBodyParameters(29);
  EXPECT_EQ(flak.motion_kind, 0);
  EXPECT_TRUE(flak.fixed_rotation);
  EXPECT_EQ(flak.density, 30000.0f);
  const BodyParameters pad = *PassiveBodyParameters(27);
  EXPECT_EQ(pad.motion_kind, 1);
  EXPECT_FALSE(pad.fixed_rotation);
  EXPECT_EQ(pad.friction, 0.8f);
  const BodyParameters cargo = *PassiveBodyParameters(19);
  EXPECT_EQ(cargo.motion_kind, 0);
  EXPECT_EQ(cargo.linear_drag, 1.5f);
}

}  // namespace
}  // namespace quorvel::client
