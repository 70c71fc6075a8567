/*
 * Keeps text files in a map and imitates saving through a temporary file and locking through a
 * lock file, with faults a test can arm. Update takes the lock, reads, transforms and writes;
 * Write fills the ".tmp" entry before replacing the target, so a failed write leaves the old text
 * in place.
 */
#include "tests/support/memory_text_storage.h"

#include <stdexcept>
#include <utility>

namespace quorvel::client {

std::optional<std::string> MemoryTextStorage::Read(const std::filesystem::path& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  // The armed failure is used up only by a read of a file that exists.
  if (std::exchange(fail_read_, false)) return std::nullopt;
  return TextModeLineEnds(found->second);
}

void MemoryTextStorage::Write(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = WithSuffix(path, ".tmp");
  const Fault fault = fault_;
  // Disarmed before it strikes, so one fault hits one Write.
  fault_ = Fault::kNone;
  if (fault == Fault::kWrite) {
    files_[temporary] = text.substr(0, text.size() / 2);
    throw std::runtime_error(kCannotSaveText);
  }
  files_[temporary] = text;
  if (fault == Fault::kRename) throw std::runtime_error(kCannotReplaceText);
  files_[path] = std::move(files_[temporary]);
  files_.erase(temporary);
}

void MemoryTextStorage::Update(const std::filesystem::path& path, const Transform& transform) {
  const std::filesystem::path lock = WithSuffix(path, ".lock");
  if (locks_.count(lock) != 0) throw std::runtime_error(kLockHeldElsewhereText);
  locks_.insert(lock);
  files_.try_emplace(lock);
  // Frees the lock even when the transform or Write throws; the ".lock" file entry stays.
  struct Release {
    std::set<std::filesystem::path>& locks;
    const std::filesystem::path& lock;
    ~Release() { locks.erase(lock); }
  } release{locks_, lock};
  const std::optional<std::string> current = Read(path);
  // Read returns empty for a missing file and a failed read alike. Without this check a failed
  // read would replace the existing text with one made from nothing.
  if (!current && Exists(path)) throw std::runtime_error(kCannotReadText);
  const std::string next = transform(current.value_or(std::string()));
  Write(path, next);
}

std::optional<std::string> MemoryTextStorage::Bytes(const std::filesystem::path& path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

void MemoryTextStorage::SetBytes(const std::filesystem::path& path, std::string bytes) {
  files_[path] = std::move(bytes);
}

bool MemoryTextStorage::Exists(const std::filesystem::path& path) const { return files_.count(path) != 0; }

void MemoryTextStorage::HoldLock(const std::filesystem::path& path) { locks_.insert(WithSuffix(path, ".lock")); }

void MemoryTextStorage::ReleaseLock(const std::filesystem::path& path) { locks_.erase(WithSuffix(path, ".lock")); }

bool MemoryTextStorage::IsLocked(const std::filesystem::path& path) const {
  return locks_.count(WithSuffix(path, ".lock")) != 0;
}

}  // namespace quorvel::client
