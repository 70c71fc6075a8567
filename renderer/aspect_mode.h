#pragma once

// The widescreen aspect modes: the 4:3 world keeps the width of the target
// and takes d / e of its height, 1 in mode 0 (4:3), 3/4 in mode 1 (16:9) and
// 5/6 in mode 2 (16:10).

#include <cstdint>

namespace osk::renderer {

struct AspectFraction {
  std::uint32_t d = 1;
  std::uint32_t e = 1;
};

constexpr AspectFraction AspectFractionOf(std::uint32_t aspect_mode) {
  if (aspect_mode == 1) return {3, 4};
  if (aspect_mode == 2) return {5, 6};
  return {};
}

/// d / e as a float: 1, 0.75 or 5/6.
constexpr float AspectHeightFactor(std::uint32_t aspect_mode) {
  const AspectFraction f = AspectFractionOf(aspect_mode);
  return static_cast<float>(f.d) / static_cast<float>(f.e);
}

/// `height` x d / e, rounded down.
constexpr std::uint32_t AspectHeight(std::uint32_t height, std::uint32_t aspect_mode) {
  const AspectFraction f = AspectFractionOf(aspect_mode);
  return static_cast<std::uint32_t>(std::uint64_t{height} * f.d / f.e);
}

}  // namespace osk::renderer
