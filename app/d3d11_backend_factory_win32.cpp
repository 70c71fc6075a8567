/*
 * Creates an initialised Direct3D 11 backend and finds the device behind a general backend
 * reference.
 */
#include <stdexcept>

#include "app/d3d11_backend_factory.h"
#include "renderer/d3d11/d3d11_backend.h"

namespace quorvel::client {

std::unique_ptr<osk::renderer::Backend> CreateD3d11Backend(std::uint32_t width, std::uint32_t height, bool warp,
                                                           bool d3d11_on_12) {
  auto backend = std::make_unique<osk::renderer::D3d11Backend>();
  if (!backend->Initialize(width, height, warp, nullptr, 1, 0, nullptr, d3d11_on_12)) {
    // The exception copies the text before unwinding destroys the backend.
    throw std::runtime_error(backend->LastError());
  }
  return backend;
}

ID3D11Device* SupportsGpuTiming(const osk::renderer::Backend& backend) {
  // The pointer form of the cast gives null for another backend type instead of throwing.
  const auto* d3d11 = dynamic_cast<const osk::renderer::D3d11Backend*>(&backend);
  return d3d11 != nullptr ? d3d11->Device() : nullptr;
}

}  // namespace quorvel::client
