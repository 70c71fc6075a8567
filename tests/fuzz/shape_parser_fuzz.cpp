// Shape entries from the archive are outside input: the parser must reject
// any malformed entry without crashing, and what it accepts must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/collision_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::physics;
  CollisionShape shape;
  if (!ParseCollisionShape(data, size, shape, std::string("fuzz"))) return 0;
  // Every reference of an accepted shape is in range and children follow parents.
  for (const TriangleIndices& t : shape.triangles) {
    if (t.a >= shape.vertices.size() || t.b >= shape.vertices.size() || t.c >= shape.vertices.size()) std::abort();
  }
  for (std::size_t n = 0; n < shape.nodes.size(); ++n) {
    for (const std::int32_t child : {shape.nodes[n].front, shape.nodes[n].back}) {
      if (child >= 0 &&
          (static_cast<std::size_t>(child) <= n || static_cast<std::size_t>(child) >= shape.nodes.size())) {
        std::abort();
      }
    }
    for (const std::uint32_t t : shape.nodes[n].triangles) {
      if (t >= shape.triangles.size()) std::abort();
    }
  }
  if (shape.vertex_count != shape.vertices.size() || shape.name != "fuzz") std::abort();
  return 0;
}
