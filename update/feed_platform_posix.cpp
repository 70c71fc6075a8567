// The native build has neither the system's HTTP client nor its cryptography:
// downloads and signature checks fail with the library's own messages, and
// tests give the check a downloader and a verifier of their own.
#include <unistd.h>

#include <system_error>

#include "update/feed_check.h"
#include "update/update_text.h"

namespace osk::update {

void PrepareUpdateFolder(const std::filesystem::path& root) {
  const std::filesystem::path dir = UpdateFolderPath(root);
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(dir, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    throw std::filesystem::filesystem_error("status", dir, error);
  }
  if (!std::filesystem::is_directory(status)) {
    ThrowUpdateError(L"Could not create " + dir.wstring() + L". The installation folder must be writable.");
  }
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir, ignored))) {
    ThrowUpdateError(L"Linked update folders are not supported: " + dir.wstring());
  }
}

void DownloadToFile(const std::wstring&, const std::filesystem::path&, std::uint64_t, const DownloadProgress&) {
  ThrowUpdateError(L"Could not start a network session: " + WinHttpErrorText(0));
}

std::wstring WinHttpErrorText(std::uint32_t code) { return L"network error " + std::to_wstring(code); }

bool VerifyFeedSignature(std::string_view, const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) {
  ThrowUpdateError(L"Windows cryptography is unavailable: ECDSA_P256");
}

std::vector<std::uint8_t> ComputeSha256(std::string_view) {
  ThrowUpdateError(L"Windows cryptography is unavailable: SHA256");
}

void DeleteFileQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace osk::update
