/*
 * Implements the profiling calls with the Windows performance counter, registry, power status and
 * file functions. CreateNewProfileFile passes its open handle to a Win32ProfileFile, which closes
 * it on destruction. Failed lookups come back as an empty string, an empty optional or zero rather
 * than as exceptions.
 */
#include <windows.h>

#include "renderer/profile_platform.h"

namespace osk::renderer {
namespace {

class Win32ProfileFile final : public ProfileFile {
 public:
  explicit Win32ProfileFile(HANDLE file) : file_(file) {}
  ~Win32ProfileFile() override { CloseHandle(file_); }
  bool Write(std::string_view line) override {
    while (!line.empty()) {
      // WriteFile takes a 32-bit count, so long data goes out in pieces of at most 1 GiB; 2.5 GiB
      // takes at least three calls.
      const DWORD chunk = static_cast<DWORD>(line.size() > 0x40000000u ? 0x40000000u : line.size());
      DWORD written = 0;
      if (!WriteFile(file_, line.data(), chunk, &written, nullptr) || written == 0) return false;
      line.remove_prefix(written);
    }
    return true;
  }

 private:
  HANDLE file_;
};

std::string ToUtf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  // The first call only measures and the second fills the string. With an explicit length no
  // terminator is counted or written.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

std::int64_t QpcNow() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::int64_t QpcFrequency() {
  LARGE_INTEGER frequency{};
  if (!QueryPerformanceFrequency(&frequency)) return 0;
  return frequency.QuadPart;
}

std::string ReadProcessorName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name;  // 512 bytes
  const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                      L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size);
  if (status != ERROR_SUCCESS) return "";
  // Counts wide characters up to the terminator and stops at 255, so the scan stays inside the
  // array.
  int length = 0;
  while (length < 255 && name[length] != L'\0') ++length;
  std::string text = ToUtf8(name, length);
  // 255 wide characters can need up to 765 bytes in UTF-8. Cutting before the trim lets it remove
  // blanks left at the cut too.
  if (text.size() > 512) text.resize(512);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::optional<bool> ReadAcPower() {
  SYSTEM_POWER_STATUS status{};
  // A line status of 255 means unknown; of the rest, only 1 counts as mains power.
  if (!GetSystemPowerStatus(&status) || status.ACLineStatus == 255) return std::nullopt;
  return status.ACLineStatus == 1;
}

std::unique_ptr<ProfileFile> CreateNewProfileFile(const std::filesystem::path& path) {
  // CREATE_NEW fails when the file exists. Other processes may read the profile while it is open,
  // but cannot open it for writing.
  const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with this value, not with null.
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32ProfileFile>(file);
}

}  // namespace osk::renderer
