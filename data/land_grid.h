#pragma once

namespace quorvel::client::data {

/// The map's land height grid; an empty grid until the land reader fills it.
struct LandGrid {};

}  // namespace quorvel::client::data
