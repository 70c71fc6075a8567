#pragma once

#include <cstdint>
#include <memory>

#include "renderer/backend.h"

namespace quorvel::client {

/// A Direct3D 11 backend (over Direct3D 12 when `d3d11_on_12`) initialised
/// at the logical size with render scale 1, aspect mode 0 and no environment
/// settings; throws std::runtime_error with the backend's last-error text.
std::unique_ptr<osk::renderer::Backend> CreateD3d11Backend(std::uint32_t width, std::uint32_t height, bool warp,
                                                           bool d3d11_on_12);

}  // namespace quorvel::client
