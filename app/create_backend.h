#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "renderer/backend.h"

namespace quorvel::client {

/// The presentation backend for a renderer name ("d3d9", "d3d11", or "d3d12"
/// for Direct3D 11 on 12), initialised at the given size; WARP selects the
/// software rasteriser (Direct3D 11 and 12 only). Throws std::runtime_error.
std::unique_ptr<osk::renderer::Backend> CreateBackend(const std::string& renderer_name, std::uint32_t width,
                                                      std::uint32_t height, bool warp);

}  // namespace quorvel::client
