#include <windows.h>

#include <exception>
#include <optional>
#include <string>

#include "app/client_log.h"
#include "app/connect_ini.h"
#include "app/launcher.h"
#include "renderer/platform_services.h"

namespace quorvel::client {
namespace {

constexpr DWORD kAddressBufferChars = 300;
constexpr DWORD kPortBufferChars = 16;

// No value when it fills the buffer: the function cuts a longer value to
// buffer_chars - 1 characters and returns that length, so the rest is unknown.
std::optional<std::wstring> ReadProfileValue(const std::filesystem::path& file, const wchar_t* key,
                                             DWORD buffer_chars) {
  std::wstring value(buffer_chars, L'\0');
  const DWORD length = GetPrivateProfileStringW(L"connect", key, L"", value.data(), buffer_chars, file.c_str());
  if (length >= buffer_chars - 1) return std::nullopt;
  value.resize(length);
  return value;
}

}  // namespace

ConnectTarget ReadConnectIni(const std::filesystem::path& file) {
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  try {
    const std::optional<std::wstring> address = ReadProfileValue(file, L"address", kAddressBufferChars);
    const std::optional<std::wstring> port = ReadProfileValue(file, L"port", kPortBufferChars);
    if (!address || !port) {
      // Read once a process, so the one line is the count too.
      WriteLogLine("connect.ini ignored: its " + std::string(address ? "port" : "address") +
                   " is too long to read whole");
      return {};
    }
    return ParseConnectTarget(*address, *port);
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
