// Walking two shape trees against each other runs for every body pair of
// every sweep: once the deepest trees have been met, a walk allocates
// nothing. Every allocation of this program is counted to show it (the
// counting costs the other tests of the program nothing they notice).

#include <gtest/gtest.h>

#include <cstdint>

#include "physics/shape_pair.h"
#include "tests/physics/shape_fixtures.h"
#include "tests/support/counted_allocations.h"

namespace quorvel::client::physics {
namespace {

using testing::BoxShape;

// Counts the contacts without storing them.
class CountingSink : public ContactSink {
 public:
  bool AddContact(const Vector3&, const Vector3&, const Vector3&, std::int32_t, std::int32_t) override {
    ++contacts;
    return false;
  }
  int contacts = 0;
};

TEST(ShapeWalkAllocationTest, RepeatedWalksAllocateNothing) {
  const CollisionShape first = BoxShape(1.0f, 1.5f, 0.75f);
  const CollisionShape second = BoxShape(0.6f, 0.4f, 1.1f);
  CountingSink sink;
  ShapePair pair;
  pair.first_shape = &first;
  pair.second_shape = &second;
  pair.rotation = Matrix3::FromEuler({0.3f, 0.2f, 0.1f});
  pair.translation = {0.9f, 0.3f, 0.2f};
  pair.sink = &sink;
  pair.WalkNodePair(0, 0, 0);  // the walks' stacks grow to these trees
  ASSERT_GT(sink.contacts, 0) << "the pose must make the walk reach the triangle tests";

  sink.contacts = 0;
  const std::uint64_t before = quorvel::client::testing::CountedAllocations();
  for (int walk = 0; walk < 10; ++walk) pair.WalkNodePair(0, 0, 0);
  EXPECT_EQ(quorvel::client::testing::CountedAllocations() - before, 0u);
  EXPECT_GT(sink.contacts, 0);
}

}  // namespace
}  // namespace quorvel::client::physics
