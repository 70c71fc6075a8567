/*
 * Checks that the mod interface has one binary layout in C and C++, and that the SDK build string
 * has its fixed form. The layout test holds the C++ value and the C function's answer against the
 * same written number.
 */
#include "mods/host/mod_api.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "mods/host/sdk_build.h"

extern "C" std::size_t QuorvelModApiSizeInC(int which);

namespace {

// The header's own static checks pin every field in both languages; this
// compares what the C compiler saw with the C++ compiler, nested fields too.
TEST(ModApiLayout, CAndCppAgree) {
  struct Case {
    const char* name;
    std::size_t cpp;
    std::size_t expected;
  };
  const Case cases[] = {
      {"ModDescriptor", sizeof(ModDescriptor), 152},
      {"HostApi", sizeof(HostApi), 192},
      {"ModSessionSnapshot", sizeof(ModSessionSnapshot), 504},
      {"ModVehicleState", sizeof(ModVehicleState), 272},
      {"ModEntity", sizeof(ModEntity), 72},
      {"ModOwnerUpdate", sizeof(ModOwnerUpdate), 296},
      {"ModInputEvent", sizeof(ModInputEvent), 56},
      {"ModDrawContext", sizeof(ModDrawContext), 32},
      {"ModRayHit", sizeof(ModRayHit), 40},
      {"ModOwnerPolicy", sizeof(ModOwnerPolicy), 96},
      {"ModMovementProfile", sizeof(ModMovementProfile), 784},
      // 328 + 15 jets of 28 bytes + 24
      {"last jet flag", offsetof(ModMovementProfile, support_jets[3][3].flag), 772},
      // 24 + 180 + 21 * 4
      {"last owner action", offsetof(ModOwnerUpdate, vehicle.actions[21]), 288},
  };
  // Rows meet the C switch by position alone: row 0 asks for case 0, row 12 for case 12. A new row
  // needs its case at the same place.
  int which = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.cpp, c.expected);
    EXPECT_EQ(QuorvelModApiSizeInC(which++), c.expected);
  }
}

TEST(ModApiLayout, SdkBuildIdentityHasItsForm) {
  const char* build = QUORVEL_SDK_BUILD;
  // 64 hex digits, a dash and 32 more characters: 64 + 1 + 32 = 97. Stopping here also keeps the
  // indexing below inside the string.
  ASSERT_EQ(std::strlen(build), 97u);
  for (int i = 0; i < 64; ++i) {
    const char c = build[i];
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << i;
  }
  EXPECT_EQ(build[64], '-');
}

}  // namespace
