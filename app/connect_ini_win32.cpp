#include <windows.h>

#include <exception>

#include "app/connect_ini.h"
#include "app/launcher.h"
#include "renderer/platform_services.h"

namespace quorvel::client {
namespace {

constexpr DWORD kAddressBufferChars = 300;
constexpr DWORD kPortBufferChars = 16;

std::wstring ReadProfileValue(const std::filesystem::path& file, const wchar_t* key, DWORD buffer_chars) {
  std::wstring value(buffer_chars, L'\0');
  const DWORD length = GetPrivateProfileStringW(L"connect", key, L"", value.data(), buffer_chars, file.c_str());
  value.resize(length);
  return value;
}

}  // namespace

ConnectTarget ReadConnectIni(const std::filesystem::path& file) {
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  try {
    return ParseConnectTarget(ReadProfileValue(file, L"address", kAddressBufferChars),
                              ReadProfileValue(file, L"port", kPortBufferChars));
  } catch (const std::exception&) {
    return {};
  }
}

ConnectTarget FindConnectIni() {
  try {
    std::filesystem::path folder = LauncherRoot();
    if (folder.empty()) folder = osk::renderer::ExecutableDirectory();
    return ReadConnectIni(folder / L"connect.ini");
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel::client
