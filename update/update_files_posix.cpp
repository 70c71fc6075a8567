// The native build's file checks: symbolic links stand in for every kind of
// reparse point, and a small reader stands in for the system's INI reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "update/update_files.h"
#include "update/update_text.h"

namespace osk::update {

namespace {

std::filesystem::path NormalAbsolute(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

// The value of key in [section], case-insensitive names, as the system's
// reader gives it: blanks around it removed.
std::wstring IniValue(const std::string& text, std::string_view section, std::string_view key) {
  bool in_section = false;
  for (const std::string& raw : SplitLines(text)) {
    std::string_view line = raw;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      in_section = close != std::string_view::npos && ToLowerAscii(line.substr(1, close - 1)) == section;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_section || equals == std::string_view::npos) continue;
    std::string_view name = line.substr(0, equals);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (ToLowerAscii(name) != key) continue;
    std::wstring value = WidenBytes(line.substr(equals + 1));
    const std::size_t first = value.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    return value.substr(first, value.find_last_not_of(L" \t") - first + 1);
  }
  return {};
}

}  // namespace

bool HasNoReparsePoints(const std::filesystem::path& path) {
  const std::filesystem::path full = NormalAbsolute(path);
  std::filesystem::path prefix = full.root_path();
  for (const std::filesystem::path& part : full.relative_path()) {
    prefix /= part;
    struct stat info {};
    if (lstat(prefix.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
  }
  struct stat info {};
  return lstat(full.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool ReadCheckedSmallFile(const std::filesystem::path& path, std::uint64_t limit, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return false;
    ThrowUpdateError(L"Could not read " + path.wstring());
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // What was opened decides: a folder, or a file reached through a link on
  // the way (its real path differs from the one asked for), is refused.
  struct stat info {};
  if (fstat(fd, &info) != 0) ThrowUpdateError(L"Could not read " + path.wstring());
  if (S_ISDIR(info.st_mode)) return false;
  char real[PATH_MAX];
  const std::string fd_link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(fd_link.c_str(), real, sizeof real - 1);
  if (length <= 0 || std::string(real, static_cast<std::size_t>(length)) != NormalAbsolute(path).string()) {
    return false;
  }
  ReadBounded(
      [&](char* buffer, std::size_t size) {
        const ssize_t got = read(fd, buffer, size);
        if (got < 0) ThrowUpdateError(L"Could not read " + path.wstring());
        return static_cast<std::size_t>(got);
      },
      limit, path, out);
  return true;
}

bool ReadUpdateSettings(const std::filesystem::path& root, Settings& out) {
  std::string text;
  try {
    if (!ReadCheckedSmallFile(root / "update.ini", 1 << 20, text)) return false;
  } catch (const std::wstring&) {
    return false;
  }
  return StoreUpdateSettings(SettingValue(IniValue(text, "update", "feed")),
                             SettingValue(IniValue(text, "update", "check_on_start")), out);
}

}  // namespace osk::update
