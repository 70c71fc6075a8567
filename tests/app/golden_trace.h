#pragma once

// Compares a movement trace line with the pinned golden trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/json_checker.h"

namespace quorvel::client {

// The golden trace was made natively. The Windows C runtime's float sine,
// cosine and tangent can differ from glibc's in the last bit, which shows in
// the controller's reported torques; so there numbers may differ by a few
// units in the last place, and everything else must match.
#ifdef _WIN32
constexpr double kGoldenRelativeTolerance = 1e-5;
#else
constexpr double kGoldenRelativeTolerance = 0.0;
#endif

inline void ExpectSameJson(const osk::testing::JsonValue& a, const osk::testing::JsonValue& b,
                           const std::string& where) {
  using Kind = osk::testing::JsonValue::Kind;
  ASSERT_EQ(a.kind, b.kind) << where;
  if (a.kind == Kind::kNumber) {
    if (kGoldenRelativeTolerance == 0.0) {
      EXPECT_EQ(a.text, b.text) << where;
    } else {
      EXPECT_LE(std::fabs(a.number - b.number), kGoldenRelativeTolerance * std::max(1.0, std::fabs(b.number)))
          << where << ": " << a.text << " against " << b.text;
    }
  } else if (a.kind == Kind::kArray) {
    ASSERT_EQ(a.items.size(), b.items.size()) << where;
    for (std::size_t i = 0; i < a.items.size(); ++i)
      ExpectSameJson(a.items[i], b.items[i], where + "/" + std::to_string(i));
  } else if (a.kind == Kind::kObject) {
    ASSERT_EQ(a.members.size(), b.members.size()) << where;
    for (std::size_t i = 0; i < a.members.size(); ++i) {
      ASSERT_EQ(a.members[i].first, b.members[i].first) << where;
      ExpectSameJson(a.members[i].second, b.members[i].second, where + "/" + a.members[i].first);
    }
  } else {
    EXPECT_EQ(a.text, b.text) << where;
    EXPECT_EQ(a.boolean, b.boolean) << where;
  }
}

inline void ExpectSameTraceLine(const std::string& line, const std::string& expected) {
  if (kGoldenRelativeTolerance == 0.0) {
    EXPECT_EQ(line, expected);
    return;
  }
  const auto a = osk::testing::ParseJson(line);
  const auto b = osk::testing::ParseJson(expected);
  ASSERT_TRUE(a && b);
  ExpectSameJson(*a, *b, "");
}

}  // namespace quorvel::client
