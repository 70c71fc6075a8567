#include "update/feed_check.h"

// Set by the build (QUORVEL_UPDATE_SIGNING_KEY); never from anything a feed,
// a server or a setting file can change.
#ifndef QUORVEL_UPDATE_SIGNING_KEY
#define QUORVEL_UPDATE_SIGNING_KEY ""
#endif

namespace osk::update {

std::string GetUpdateSigningKey() { return QUORVEL_UPDATE_SIGNING_KEY; }

}  // namespace osk::update
