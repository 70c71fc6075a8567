#include "app/build_identity.h"

// The release build passes its own version; a build without one is a
// development build, which the log and the dump names word differently.
#ifndef QUORVEL_BUILD_VERSION
#define QUORVEL_BUILD_VERSION "2026.10.15-dx12-present.1"
#endif

namespace quorvel::client {

std::string GetBuildVersion() { return QUORVEL_BUILD_VERSION; }

std::string BuildVersionLabel() { return "C++ " + GetBuildVersion(); }

}  // namespace quorvel::client
