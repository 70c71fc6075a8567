#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel::client::data {

/// A stored (uncompressed), unencrypted, single-disk ZIP archive held whole in memory.
/// Every entry read is checked against its CRC-32. Immutable once constructed.
class AssetArchive {
 public:
  explicit AssetArchive(const std::filesystem::path& path);
  /// Takes over the bytes; the source is left empty.
  explicit AssetArchive(std::vector<std::uint8_t>&& bytes);

  AssetArchive(AssetArchive&&) noexcept = default;
  AssetArchive& operator=(AssetArchive&&) noexcept = default;
  AssetArchive(const AssetArchive&) = delete;
  AssetArchive& operator=(const AssetArchive&) = delete;

  /// An independent copy of one entry's stored data.
  std::vector<std::uint8_t> ReadEntry(const std::string& name) const;
  bool Contains(const std::string& name) const { return entries_.contains(name); }

  /// Entry name (raw bytes) -> offset of its central directory record.
  const std::map<std::string, std::uint64_t>& Entries() const { return entries_; }
  std::uint64_t EntryCount() const { return entry_count_; }
  std::uint64_t DirectoryOffset() const { return directory_offset_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void ParseDirectory();

  std::vector<std::uint8_t> bytes_;
  std::map<std::string, std::uint64_t> entries_;
  std::uint64_t entry_count_ = 0;
  std::uint64_t directory_offset_ = 0;
};

}  // namespace quorvel::client::data
