#pragma once

#include <cstdint>
#include <string>

#include "net/protocol/vector3.h"

namespace quorvel::server::protocol {

/// A map marker (beacon) as BEACON_STATUS reports it and the requests send it.
struct MapMarker {
  std::int32_t kind = 0;  ///< 0..3
  std::int32_t id = 0;
  std::int32_t value_a = 0;
  std::int32_t value_b = 0;
  std::int32_t value_c = 0;
  std::int32_t team = 0;
  Vector3 position;
  std::string title;
  std::string comment;
  std::string author;
};

}  // namespace quorvel::server::protocol
