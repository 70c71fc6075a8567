#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "renderer/frame_profiler.h"

struct ID3D11Device;

namespace osk::renderer {

/// What the profiler learns from a Direct3D 11 device: its timestamp queries,
/// its adapter and the machine's other adapters, video memory, processor and power.
ProfileTarget MakeD3d11ProfileTarget(ID3D11Device* device, ID3D11Device* presentation_device);

/// Opens `profiler` on the world backend's device; false on any failure
/// (also a null device or an existing file).
bool OpenD3d11Profile(FrameProfiler& profiler, const std::filesystem::path& path, ID3D11Device* device,
                      ID3D11Device* presentation_device, const ProfileOptions& options, std::uint32_t width,
                      std::uint32_t height, const std::vector<ProfileSetting>& settings);

}  // namespace osk::renderer
