#include <stdexcept>

#include "app/d3d11_backend_factory.h"

namespace quorvel::client {

// Direct3D exists only in the Windows build.
std::unique_ptr<osk::renderer::Backend> CreateD3d11Backend(std::uint32_t, std::uint32_t, bool, bool) {
  throw std::runtime_error("The Direct3D 11 renderer is not available in this build");
}

ID3D11Device* SupportsGpuTiming(const osk::renderer::Backend&) { return nullptr; }

}  // namespace quorvel::client
