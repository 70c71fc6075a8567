/*
 * Wraps a shape and the figures measured from it in one shared read-only block.
 */
#include "physics/shared_shape.h"

#include <utility>

namespace quorvel::client::physics {

std::shared_ptr<const SharedShape::Held> SharedShape::Measure(CollisionShape shape) {
  auto held = std::make_shared<SharedShape::Held>();
  held->shape = std::move(shape);
  held->measured.Measure(held->shape);
  return held;
}

SharedShape::SharedShape() {
  // Built on the first default construction; later empty shapes share the same block.
  static const std::shared_ptr<const Held> empty = Measure(CollisionShape{});
  held_ = empty;
}

SharedShape::SharedShape(CollisionShape shape) : held_(Measure(std::move(shape))) {}

}  // namespace quorvel::client::physics
