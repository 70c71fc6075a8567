#pragma once

#include <cstdint>

namespace osk::renderer {

/// A 0xAARRGGBB word (vertex, clear, factor and fog colours) as red, green,
/// blue and alpha in 0..1.
inline void ArgbToFloats(std::uint32_t argb, float out[4]) {
  out[0] = static_cast<float>((argb >> 16) & 0xFFu) / 255.0f;
  out[1] = static_cast<float>((argb >> 8) & 0xFFu) / 255.0f;
  out[2] = static_cast<float>(argb & 0xFFu) / 255.0f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

}  // namespace osk::renderer
