#pragma once

#include "maths/vector3.h"

namespace quorvel::server::protocol {

/// Positions and angles travel as the physics vector.
using Vector3 = client::physics::Vector3;

}  // namespace quorvel::server::protocol
