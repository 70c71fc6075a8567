#pragma once

// The library's one export and the state every callback shares.

#include "mods/host/mod_api.h"
#include "mods/q3_server_compat/compat_state.h"

namespace quorvel::q3compat {

inline constexpr char kCompatModId[] = "q3.server_compat";
inline constexpr char kCompatModVersion[] = "0.1.0";

/// The process-wide state; null before initialise and after shutdown.
CompatModState* CompatState();

}  // namespace quorvel::q3compat

extern "C" QUORVEL_MOD_EXPORT int32_t QuorvelModQuery(int32_t api_version, ModDescriptor* descriptor);
