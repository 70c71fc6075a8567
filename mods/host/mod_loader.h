#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace quorvel::client {

/// One loaded mod library; destroying it unloads the library.
class ModLibrary {
 public:
  virtual ~ModLibrary() = default;
  /// The address of an export, or null.
  virtual void* FindExport(const char* name) = 0;
};

/// Loads a library that lies in its package folder; throws std::runtime_error
/// "DLL load failed (Windows <code>)" when it cannot.
using ModLoader = std::function<std::unique_ptr<ModLibrary>(const std::filesystem::path& path)>;

/// LoadLibraryExW with the library's own folder and the system folder as
/// the only places its dependencies are searched.
ModLoader SystemModLoader();

}  // namespace quorvel::client
