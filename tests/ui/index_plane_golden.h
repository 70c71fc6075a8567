#pragma once

// Drawing tests compare parts of a canvas with reviewed index planes;
// QUORVEL_WRITE_GOLDEN=1 rewrites a plane instead of comparing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/sample_data/sample_data_set.h"
#include "tools/ui_plane_png/index_plane_file.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui::testing {

/// The given rectangles of a canvas stacked from top to bottom into one plane.
inline tools::IndexPlane StackCrops(const UiCanvas& canvas, const std::vector<UiRect>& crops) {
  tools::IndexPlane plane;
  for (const UiRect& r : crops) {
    plane.width = std::max<std::uint32_t>(plane.width, static_cast<std::uint32_t>(r.x1 - r.x0 + 1));
    plane.height += static_cast<std::uint32_t>(r.y1 - r.y0 + 1);
  }
  plane.indices.assign(std::size_t{plane.width} * plane.height, 0);
  std::uint32_t row = 0;
  for (const UiRect& r : crops) {
    for (std::int32_t y = r.y0; y <= r.y1; ++y, ++row) {
      for (std::int32_t x = r.x0; x <= r.x1; ++x) {
        plane.indices[std::size_t{row} * plane.width + static_cast<std::uint32_t>(x - r.x0)] =
            canvas.Indices()[static_cast<std::size_t>(y) * canvas.Width() + static_cast<std::size_t>(x)];
      }
    }
  }
  return plane;
}

/// Compares the plane with FOLDER/NAME.plane, naming the first differing pixel.
inline void ExpectPlaneGolden(const tools::IndexPlane& plane, const std::filesystem::path& folder,
                              const std::string& name) {
  const std::filesystem::path path = folder / (name + ".plane");
  if (std::getenv("QUORVEL_WRITE_GOLDEN") != nullptr) {
    const std::string text = tools::FormatIndexPlane(plane);
    tools::WriteBinaryFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    std::printf("wrote %s\n", path.string().c_str());
    return;
  }
  const tools::IndexPlane golden = tools::ReadIndexPlaneFile(path);
  ASSERT_EQ(golden.width, plane.width);
  ASSERT_EQ(golden.height, plane.height);
  for (std::uint32_t y = 0; y < plane.height; ++y) {
    for (std::uint32_t x = 0; x < plane.width; ++x) {
      const std::size_t i = std::size_t{y} * plane.width + x;
      ASSERT_EQ(int{plane.indices[i]}, int{golden.indices[i]}) << name << " differs first at " << x << "," << y;
    }
  }
}

/// One pixel whose palette index follows from the layout and colour rules alone,
/// worked out by hand: a golden plane rewritten from drifted drawing still fails it.
struct ExpectedPixel {
  std::int32_t x;
  std::int32_t y;
  int index;
  const char* what;
};

inline void ExpectPixels(const UiCanvas& canvas, const std::vector<ExpectedPixel>& pixels) {
  for (const ExpectedPixel& p : pixels) {
    const std::size_t i = static_cast<std::size_t>(p.y) * canvas.Width() + static_cast<std::size_t>(p.x);
    EXPECT_EQ(int{canvas.Indices().at(i)}, p.index) << p.what << " at " << p.x << "," << p.y;
  }
}

}  // namespace quorvel::client::ui::testing
