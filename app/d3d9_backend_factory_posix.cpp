#include <stdexcept>

#include "app/d3d9_backend_factory.h"

namespace quorvel::client {

// Direct3D exists only in the Windows build.
std::unique_ptr<osk::renderer::Backend> CreateD3d9Backend(std::uint32_t, std::uint32_t) {
  throw std::runtime_error("The Direct3D 9 renderer is not available in this build");
}

}  // namespace quorvel::client
