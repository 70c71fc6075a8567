/*
 * Chooses a backend factory by exact, case-sensitive renderer name and throws for an unknown one.
 * Both newer names share one factory, and a flag tells it whether to run over Direct3D 12.
 */
#include "app/create_backend.h"

#include "app/d3d11_backend_factory.h"
#include "app/d3d9_backend_factory.h"

#include <stdexcept>

namespace quorvel::client {

std::unique_ptr<osk::renderer::Backend> CreateBackend(const std::string& renderer_name, std::uint32_t width,
                                                      std::uint32_t height, bool warp) {
  if (renderer_name == "d3d9") {
    // Refused here because the Direct3D 9 factory takes no such option.
    if (warp) throw std::runtime_error("--warp is available only for DirectX 11 and 12");
    return CreateD3d9Backend(width, height);
  }
  if (renderer_name == "d3d11" || renderer_name == "d3d12") {
    return CreateD3d11Backend(width, height, warp, renderer_name == "d3d12");
  }
  throw std::runtime_error("Renderer must be d3d9, d3d11 or d3d12");
}

}  // namespace quorvel::client
