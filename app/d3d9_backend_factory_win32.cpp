/*
 * Creates a Direct3D 9 backend and hands it over only once initialised; a failed one is destroyed
 * as the exception leaves.
 */
#include <stdexcept>

#include "app/d3d9_backend_factory.h"
#include "renderer/d3d9/d3d9_backend.h"

namespace quorvel::client {

std::unique_ptr<osk::renderer::Backend> CreateD3d9Backend(std::uint32_t width, std::uint32_t height) {
  auto backend = std::make_unique<osk::renderer::D3d9Backend>();
  if (!backend->Initialize(width, height, nullptr)) throw std::runtime_error(backend->LastError());
  return backend;
}

}  // namespace quorvel::client
