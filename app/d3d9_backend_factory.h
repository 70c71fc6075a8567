#pragma once

#include <cstdint>
#include <memory>

#include "renderer/backend.h"

namespace quorvel::client {

/// A Direct3D 9Ex backend on a device of its own, initialised at the logical
/// size; throws std::runtime_error with the backend's last-error text.
std::unique_ptr<osk::renderer::Backend> CreateD3d9Backend(std::uint32_t width, std::uint32_t height);

}  // namespace quorvel::client
