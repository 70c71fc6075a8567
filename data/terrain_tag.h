#pragma once

namespace quorvel::client::data {

/// One resolved terrain tag of the map's tag map.
struct TerrainTag {};

}  // namespace quorvel::client::data
