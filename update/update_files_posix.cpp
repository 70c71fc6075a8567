// The native build's file checks: symbolic links stand in for every kind of
// reparse point, and a small reader stands in for the system's INI reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "data/file_paths.h"
#include "update/update_files.h"
#include "update/update_text.h"

namespace osk::update {

namespace {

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

// A plain file opened one name at a time from the root, each relative to the
// folder before it and without following a link: a link anywhere on the way
// is refused, and nothing swapped in once a folder is open is ever reached.
class PlainFile {
 public:
  /// Not open when path is missing, a folder, a link or reached through one;
  /// other failures throw.
  explicit PlainFile(const std::filesystem::path& path) {
    const std::filesystem::path full = quorvel::client::data::FullPath(path);
    const std::filesystem::path relative = full.relative_path();
    if (relative.empty()) return;
    int folder = open(full.root_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (auto part = relative.begin(); folder >= 0; ++part) {
      const bool last = std::next(part) == relative.end();
      const int next =
          openat(folder, part->c_str(), (last ? O_RDONLY | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW) | O_CLOEXEC);
      const int error = errno;
      close(folder);
      folder = -1;
      if (next < 0) {
        if (error == ENOENT || error == ELOOP || error == ENOTDIR) return;
        ThrowUpdateError(L"Could not read " + path.wstring());
      }
      if (!last) {
        folder = next;
        continue;
      }
      descriptor_ = next;
      struct stat info {};
      const bool read = fstat(descriptor_, &info) == 0;
      if (!read || S_ISDIR(info.st_mode)) Close();
      if (!read) ThrowUpdateError(L"Could not read " + path.wstring());
    }
  }
  ~PlainFile() { Close(); }
  PlainFile(const PlainFile&) = delete;
  PlainFile& operator=(const PlainFile&) = delete;

  bool IsOpen() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }

 private:
  void Close() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  int descriptor_ = -1;
};

}  // namespace

bool HasNoReparsePoints(const std::filesystem::path& path) {
  try {
    return PlainFile(path).IsOpen();
  } catch (const std::wstring&) {
    return false;
  }
}

bool ReadCheckedSmallFile(const std::filesystem::path& path, std::uint64_t limit, std::string& out) {
  const PlainFile file(path);
  if (!file.IsOpen()) return false;
  ReadBounded(
      [&](char* buffer, std::size_t size) {
        const ssize_t got = read(file.Descriptor(), buffer, size);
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
