#pragma once

#include <cstdint>

namespace quorvel::client::frontend {

/// The entry page's map occupies (291, 4)-(633, 347).
struct EntryMapPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

/// Where a world point lies on the entry map; (-1000, -1000) while the land size
/// is not positive (no map loaded).
EntryMapPoint EntryMapPosition(float x, float y, float land_width, float land_height);

}  // namespace quorvel::client::frontend
