#pragma once

// A network share of the test's own, empty at first and removed at the end.
// Wine resolves \\HOST\SHARE\... to $WINEPREFIX/dosdevices/unc/HOST/SHARE, so
// under Wine the share is a folder made there; on Windows it is a temporary
// folder reached through the drive's administrative share of this machine.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/unique_temp_path.h"

namespace quorvel::test_support {

class TestShare {
 public:
  TestShare() {
    const std::string name = UniqueTempPath("share").filename().string();
    const char* prefix = std::getenv("WINEPREFIX");
    using DosName = wchar_t*(__cdecl*)(const char*);
    const auto dos_name = reinterpret_cast<DosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dos_name != nullptr && prefix != nullptr) {
      wchar_t* hosts = dos_name((std::string(prefix) + "/dosdevices/unc").c_str());
      if (hosts == nullptr) return;
      local_ = std::filesystem::path(hosts) / kHost / name;
      HeapFree(GetProcessHeap(), 0, hosts);
      unc_ = std::filesystem::path(LR"(\\)" + std::wstring(kHost) + L"\\" + std::wstring(name.begin(), name.end()));
    } else {
      local_ = UniqueTempPath("share");
      const std::wstring drive = local_.root_name().wstring();  // "C:"
      if (drive.size() != 2) return;
      unc_ = LR"(\\localhost\)" + drive.substr(0, 1) + L"$" + local_.relative_path().wstring().insert(0, L"\\");
    }
    std::error_code error;
    std::filesystem::create_directories(local_, error);
    if (error || GetFileAttributesW(unc_.c_str()) == INVALID_FILE_ATTRIBUTES) unc_.clear();
  }
  ~TestShare() {
    std::error_code ignored;
    if (!local_.empty()) std::filesystem::remove_all(local_, ignored);
  }
  TestShare(const TestShare&) = delete;
  TestShare& operator=(const TestShare&) = delete;

  bool IsReady() const { return !unc_.empty(); }
  /// The share's folder by a drive name.
  const std::filesystem::path& Local() const { return local_; }
  /// "\\HOST\SHARE".
  const std::filesystem::path& Unc() const { return unc_; }
  /// "\\?\UNC\HOST\SHARE".
  std::filesystem::path LongUnc() const { return LR"(\\?\UNC\)" + unc_.wstring().substr(2); }

 private:
  static constexpr const wchar_t* kHost = L"quorvel-test";
  std::filesystem::path local_;
  std::filesystem::path unc_;
};

}  // namespace quorvel::test_support
