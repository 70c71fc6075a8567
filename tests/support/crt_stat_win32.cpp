// Windows' own C runtime (msvcrt.dll) answers "not found" from _wstat64 for any
// name holding '?' or '*' before it asks the system, so every "\\?\" name
// fails there; Wine's msvcrt asks the system. The standard library's status
// queries call _wstat64, so a pass under Wine would prove nothing about them.
// Programs linked with -Wl,--wrap=__imp__wstat64 (the import's address slot)
// get this stand-in, which refuses such names as Windows does and passes every
// other name through to the real import.
#include <sys/stat.h>

#include <cerrno>
#include <cwchar>

using Wstat64 = int(__cdecl*)(const wchar_t*, struct _stat64*);

// The linker binds this name to the real import's address slot, and every
// other reference to that slot to the one defined below.
extern "C" Wstat64 __real___imp__wstat64;
extern "C" Wstat64 const __wrap___imp__wstat64;

namespace {

int __cdecl WindowsWstat64(const wchar_t* name, struct _stat64* status) {
  if (name != nullptr && std::wcspbrk(name, L"?*") != nullptr) {
    errno = ENOENT;
    return -1;
  }
  return __real___imp__wstat64(name, status);
}

}  // namespace

Wstat64 const __wrap___imp__wstat64 = WindowsWstat64;
