// Wine makes no link through the Win32 calls, but its process is a Linux
// process: the link is made and removed with the Linux system calls
// themselves, on the Unix names Wine gives the paths.
#include <windows.h>

#include <string>
#include <utility>

#include "tests/support/folder_link.h"

namespace quorvel::test_support {
namespace {

using UnixName = char*(__cdecl*)(const wchar_t*);

UnixName WineUnixName() {
  return reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

std::string TakeUnixName(UnixName unix_name, const std::filesystem::path& path) {
  char* name = unix_name(path.c_str());
  if (name == nullptr) return {};
  std::string taken(name);
  HeapFree(GetProcessHeap(), 0, name);
  return taken;
}

// x86-64 Linux system calls; the kernel answers a negative errno.
constexpr long kLinuxUnlink = 87;
constexpr long kLinuxSymlink = 88;

long LinuxCall(long number, const char* first, const char* second = nullptr) {
  long result = 0;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second) : "rcx", "r11", "memory");
  return result;
}

}  // namespace

FolderLink::FolderLink(std::filesystem::path link, const std::filesystem::path& target) : link_(std::move(link)) {
  if (const UnixName unix_name = WineUnixName()) {
    const std::string unix_target = TakeUnixName(unix_name, target);
    const std::string unix_link = TakeUnixName(unix_name, link_);
    if (unix_target.empty() || unix_link.empty()) {
      why_ = "Wine gave no Unix name for the link or its target";
    } else if (const long result = LinuxCall(kLinuxSymlink, unix_target.c_str(), unix_link.c_str()); result != 0) {
      why_ = "symlink failed (errno " + std::to_string(-result) + ")";
    }
    return;
  }
  if (!CreateSymbolicLinkW(link_.c_str(), target.c_str(),
                           SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    why_ = "no directory symbolic links here (Windows " + std::to_string(GetLastError()) + ")";
  }
}

FolderLink::~FolderLink() {
  if (!Made()) return;
  if (const UnixName unix_name = WineUnixName()) {
    const std::string unix_link = TakeUnixName(unix_name, link_);
    if (!unix_link.empty()) LinuxCall(kLinuxUnlink, unix_link.c_str());
    return;
  }
  RemoveDirectoryW(link_.c_str());  // removes the link, never what it points to
}

}  // namespace quorvel::test_support
