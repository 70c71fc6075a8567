#pragma once

#include <cstdint>
#include <memory>

#include "renderer/backend.h"

struct ID3D11Device;

namespace quorvel::client {

/// A Direct3D 11 backend (over Direct3D 12 when `d3d11_on_12`) initialised
/// at the logical size with render scale 1, aspect mode 0 and no environment
/// settings; throws std::runtime_error with the backend's last-error text.
std::unique_ptr<osk::renderer::Backend> CreateD3d11Backend(std::uint32_t width, std::uint32_t height, bool warp,
                                                           bool d3d11_on_12);

/// The Direct3D 11 device that GPU timing needs: that of a Direct3D 11
/// backend, null for any other backend or before initialisation. A profile
/// is refused before the frame loop when this is null.
ID3D11Device* SupportsGpuTiming(const osk::renderer::Backend& backend);

}  // namespace quorvel::client
