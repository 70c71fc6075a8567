#pragma once

#include <memory>

#include "physics/collision_mesh.h"
#include "physics/collision_shape.h"

namespace quorvel::client::physics {

/// A shape with its figures measured once (CollisionMesh::Measure), shared
/// read only by every body that has it: a thousand bodies of one model
/// neither copy its lists nor measure it again.
class SharedShape {
 public:
  /// The empty shape.
  SharedShape();
  /// Takes the shape and measures it.
  SharedShape(CollisionShape shape);  // NOLINT: implicit on purpose

  const CollisionShape& operator*() const { return held_->shape; }
  const CollisionShape* operator->() const { return &held_->shape; }
  const CollisionShape* get() const { return &held_->shape; }
  operator const CollisionShape&() const { return held_->shape; }  // NOLINT: implicit on purpose
  /// The measured figures, no pose set: a body's mesh starts as a copy.
  const CollisionMesh& Measured() const { return held_->measured; }

 private:
  struct Held {
    CollisionShape shape;
    CollisionMesh measured;
  };
  static std::shared_ptr<const Held> Measure(CollisionShape shape);
  std::shared_ptr<const Held> held_;
};

}  // namespace quorvel::client::physics
