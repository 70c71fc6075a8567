#pragma once

namespace quorvel::server::protocol {

/// Three 32-bit floats, laid out like the physics vector.
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const Vector3&, const Vector3&) = default;
};

}  // namespace quorvel::server::protocol
