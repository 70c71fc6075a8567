#pragma once

#include <string>

#include "app/options.h"

namespace quorvel::client {

/// `--local` or `--static`: loads the map, opens the window over the
/// presentation backend, runs frames until the window closes or the frame
/// limit is reached, then writes the screenshot and the scene report.
/// Returns the two summary lines for standard output; throws
/// std::runtime_error on any failure (nothing is written after it).
/// COM must be initialised on the calling thread.
std::string RunLocalInspection(LaunchOptions options);

}  // namespace quorvel::client
