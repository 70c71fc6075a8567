/*
 * Loads mod libraries through the Windows loader and ties each module handle to a ModLibrary
 * object, or throws with the Windows error code.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "mods/host/mod_loader.h"

namespace quorvel::client {
namespace {

class SystemModLibrary final : public ModLibrary {
 public:
  explicit SystemModLibrary(HMODULE module) : module_(module) {}
  // Addresses obtained from FindExport are dead after this, so the object must outlive every use
  // of them.
  ~SystemModLibrary() override { FreeLibrary(module_); }
  void* FindExport(const char* name) override { return reinterpret_cast<void*>(GetProcAddress(module_, name)); }

 private:
  HMODULE module_;
};

// A share's name in its long form ("\\?\UNC\server\share\..."): Wine refuses
// the plain form with the search flags below (error 87), Windows takes both.
std::wstring LoaderName(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  const bool share = name.starts_with(LR"(\\)") && !name.starts_with(LR"(\\?\)") && !name.starts_with(LR"(\\.\)");
  // Dropping the two leading backslashes turns "\\server\share\a.dll" into
  // "\\?\UNC\server\share\a.dll"; a path such as "C:\a.dll" stays as it is.
  return share ? LR"(\\?\UNC\)" + name.substr(2) : name;
}

}  // namespace

ModLoader SystemModLoader() {
  return [](const std::filesystem::path& path) -> std::unique_ptr<ModLibrary> {
    HMODULE module = LoadLibraryExW(LoaderName(path).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
      throw std::runtime_error("DLL load failed (Windows " + std::to_string(GetLastError()) + ")");
    }
    return std::make_unique<SystemModLibrary>(module);
  };
}

}  // namespace quorvel::client
