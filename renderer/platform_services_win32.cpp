#include "renderer/platform_services.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace osk::renderer {

std::filesystem::path ExecutableDirectory() {
  constexpr DWORD kCapacity = 32768;
  std::wstring name(kCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, name.data(), kCapacity);
  // A result that fills the whole buffer means the name was cut short.
  if (length == 0 || length >= kCapacity) {
    throw std::runtime_error("Cannot resolve executable directory");
  }
  name.resize(length);
  return std::filesystem::path(name).parent_path();
}

}  // namespace osk::renderer
