// The feed download with WinHTTP (synchronous, so no callback runs on a
// system thread) into a file of the hidden update folder.
#include <windows.h>
// winhttp.h after windows.h
#include <winhttp.h>

#include <memory>
#include <system_error>

#include "data/file_paths.h"
#include "update/feed_check.h"
#include "update/update_text.h"

namespace osk::update {

namespace data = quorvel::client::data;

namespace {

// Lets unique_ptr close WinHTTP handles. It runs only for non-null handles, and handles declared
// in one scope close in reverse order: request, connection, session.
struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// Reads the calling thread's last error, so it belongs directly in the failure branch, before
// another system call can overwrite the code.
std::wstring LastErrorText() { return WinHttpErrorText(GetLastError()); }

// The download file: removed again on every failure once it exists.
class DownloadFile {
 public:
  explicit DownloadFile(const std::filesystem::path& path) : path_(path) {
    // A name already there (even a link) is removed first, and the new file
    // must be ours: nothing planted in the folder redirects the write.
    DeleteFileW(path_.c_str());
    // CREATE_NEW fails if the name exists, so a file that reappears after the delete is an error,
    // not a target. The share mode omits delete, so the file cannot be removed or renamed while
    // this handle is open.
    handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) ThrowUpdateError(L"Could not write " + path_.wstring());
  }
  ~DownloadFile() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      // Reached only when Finish was not called, for example when a read error or the size limit
      // unwinds DownloadToFile. The handle closes first, because its share mode would make the
      // delete fail.
      CloseHandle(handle_);
      DeleteFileW(path_.c_str());
    }
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  void Write(const void* data, DWORD size) {
    DWORD written = 0;
    if (!WriteFile(handle_, data, size, &written, nullptr) || written != size) {
      ThrowUpdateError(L"Could not write " + path_.wstring());
    }
  }
  /// Keeps the file; a failure to flush or close removes it and throws.
  void Finish() {
    const bool flushed = FlushFileBuffers(handle_) != 0;
    const bool closed = CloseHandle(handle_) != 0;
    // Marks the file as settled, so the destructor neither closes the handle again nor deletes a
    // finished file.
    handle_ = INVALID_HANDLE_VALUE;
    if (!flushed || !closed) {
      DeleteFileW(path_.c_str());
      ThrowUpdateError(L"Could not write " + path_.wstring());
    }
  }

 private:
  std::filesystem::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

void PrepareUpdateFolder(const std::filesystem::path& root) {
  const std::filesystem::path dir = UpdateFolderPath(root);
  std::error_code ignored;
  // The error is dropped because the check of the folder below decides.
  data::CreateFolders(dir, ignored);
  std::error_code error;
  const data::PathKind kind = data::KindOfPath(dir, error);
  if (error) throw std::filesystem::filesystem_error("status", dir, error);
  if (kind != data::PathKind::kFolder) {
    ThrowUpdateError(L"Could not create " + dir.wstring() + L". The installation folder must be writable.");
  }
  // GetFileAttributesW describes a link itself, not its target, which is what lets this test
  // recognise a linked folder.
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ThrowUpdateError(L"Linked update folders are not supported: " + dir.wstring());
  }
  // Hidden is added to the existing attributes. The result is not checked, so a folder that cannot
  // be hidden is still used.
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_HIDDEN)) {
    SetFileAttributesW(dir.c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
  }
}

void DownloadToFile(const std::wstring& url, const std::filesystem::path& file, std::uint64_t limit,
                    const DownloadProgress& progress) {
  // WinHttpCrackUrl copies the parts into these buffers and terminates them. A part that does not
  // fit makes the call fail, so an overlong address is reported as invalid instead of being cut.
  wchar_t host[256] = {};
  wchar_t url_path[2048] = {};
  wchar_t extra[1024] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = url_path;
  parts.dwUrlPathLength = 2048;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 1024;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) ThrowUpdateError(L"The update address is not a valid URL: " + url);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (!secure && !IsLoopbackHost(host)) ThrowUpdateError(L"Update addresses must use HTTPS: " + url);

  const InternetHandle session(WinHttpOpen(L"QuorvelUpdate/1.2", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) ThrowUpdateError(L"Could not start a network session: " + LastErrorText());
  // Milliseconds for name resolution, connecting, sending and receiving, in that order.
  WinHttpSetTimeouts(session.get(), 10000, 15000, 30000, 60000);
  const InternetHandle connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
  if (!connection) ThrowUpdateError(L"Could not reach " + std::wstring(host) + L": " + LastErrorText());
  // The extra part holds the query: "/feed" and "?c=1" become "/feed?c=1".
  const std::wstring target = std::wstring(url_path) + extra;
  const InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                  WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                  WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0)));
  if (!request) ThrowUpdateError(L"Could not download " + url + L": " + LastErrorText());
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    ThrowUpdateError(L"Could not download " + url + L": " + LastErrorText());
  }
  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    // A response without a readable status fails the test below and is reported as HTTP 0.
    status = 0;
  }
  if (status != 200) {
    ThrowUpdateError(L"The update server returned HTTP " + std::to_wstring(status) + L" for " + url);
  }

  // Created only after a 200 answer, so a refused request leaves an older file of this name in
  // place.
  DownloadFile out(file);
  std::vector<char> buffer(kDownloadBlockBytes);
  std::uint64_t total = 0;
  while (true) {
    DWORD received = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &received)) {
      ThrowUpdateError(L"The download of " + url + L" was interrupted: " + LastErrorText());
    }
    // A successful read of zero bytes is the end of the body. An empty body therefore leaves an
    // empty file and no progress call.
    if (received == 0) break;
    total += received;
    // Tested before the write, so the file never grows past limit: with limit 100, a total of 100
    // passes and 101 throws.
    if (total > limit) ThrowUpdateError(L"The download of " + url + L" is larger than the feed allows.");
    out.Write(buffer.data(), received);
    progress(total);
  }
  out.Finish();
}

// Searches winhttp.dll's message table before the system's, because WinHTTP's own codes are
// described there.
std::wstring WinHttpErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_HMODULE |
                         FORMAT_MESSAGE_FROM_SYSTEM,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return L"network error " + std::to_wstring(code);
  std::wstring message = TrimWhitespace(std::wstring_view(text, length));
  // The system allocated this buffer; message already holds its own copy.
  LocalFree(text);
  return message;
}

void DeleteFileQuietly(const std::filesystem::path& file) { DeleteFileW(file.c_str()); }

std::uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace osk::update
