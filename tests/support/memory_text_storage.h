#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/text_storage.h"

namespace quorvel::client {

/// Files kept in memory, with the same lock, temporary-file and rename steps
/// as the real storage and injectable failures, so several clients sharing
/// one player folder can be played through in one process.
class MemoryTextStorage final : public TextStorage {
 public:
  /// Where the next `Write` fails: after writing part of the temporary file,
  /// or at the rename.
  enum class Fault { kNone, kWrite, kRename };

  std::optional<std::string> Read(const std::filesystem::path& path) override;
  void Update(const std::filesystem::path& path, const Transform& transform) override;
  void Write(const std::filesystem::path& path, const std::string& text) override;

  /// The stored bytes (no line-end translation); no value when absent.
  std::optional<std::string> Bytes(const std::filesystem::path& path) const;
  void SetBytes(const std::filesystem::path& path, std::string bytes);
  bool Exists(const std::filesystem::path& path) const;

  /// A lock held by another client: `Update` of that path fails until released.
  void HoldLock(const std::filesystem::path& path);
  void ReleaseLock(const std::filesystem::path& path);
  bool IsLocked(const std::filesystem::path& path) const;

  void FailNextWrite(Fault fault) { fault_ = fault; }
  /// The next `Read` of an existing file fails as an unreadable file does.
  void FailNextRead() { fail_read_ = true; }

 private:
  std::map<std::filesystem::path, std::string> files_;
  std::set<std::filesystem::path> locks_;
  Fault fault_ = Fault::kNone;
  bool fail_read_ = false;
};

}  // namespace quorvel::client
