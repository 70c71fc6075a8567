#pragma once

// The rotation toolkit of drawn poses: other entities and the predicted
// vehicle blend orientations as quaternions and turn them back into
// matrices and Euler angles. FromEuler and Slerp live on the physics
// quaternion itself.

#include "maths/matrix3.h"
#include "maths/vector3.h"
#include "physics/body_state.h"

namespace quorvel::client {

using physics::BodyState;
using physics::Matrix3;
using physics::Quaternion;

/// q divided by its length (taken in double); throws std::runtime_error
/// "Invalid presentation quaternion" when q is zero or not finite.
Quaternion Normalized(const Quaternion& q);
/// The Hamilton product a * b, normalised.
Quaternion Multiply(const Quaternion& a, const Quaternion& b);
/// The rotation matrix of q (normalised first), row-major doubles.
Matrix3 ToMatrix(const Quaternion& q);
/// The state every entity motion and the prediction world start from.
BodyState DefaultBodyState();

}  // namespace quorvel::client
