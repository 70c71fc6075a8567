#include <stdexcept>

#include "mods/host/mod_loader.h"

namespace quorvel::client {

// The native build runs the portable host against in-process test mods; it
// has no mod libraries of its own.
ModLoader SystemModLoader() {
  return [](const std::filesystem::path&) -> std::unique_ptr<ModLibrary> {
    throw std::runtime_error("DLL load failed (Windows 0)");
  };
}

}  // namespace quorvel::client
