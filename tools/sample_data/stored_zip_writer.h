#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::tools {

/// Per-entry choices; the defaults write a plain stored entry. The others exist to craft
/// archives the reader must refuse.
struct ZipEntryOptions {
  std::uint16_t method = 0;
  std::uint16_t central_flags = 0;
  std::optional<std::uint16_t> local_flags;  // default: the central flags
  std::optional<std::uint32_t> crc;          // default: the CRC-32 of the data
  std::optional<std::uint32_t> packed_size;  // default: the data size
  std::optional<std::string> local_name;     // default: the entry name
  std::vector<std::uint8_t> local_extra;
  std::vector<std::uint8_t> central_extra;
  std::string central_comment;
};

struct ZipEndOptions {
  std::string comment;
  std::optional<std::uint16_t> comment_length;  // default: the comment's size
  std::uint16_t disk = 0;
  std::uint16_t directory_disk = 0;
  std::optional<std::uint16_t> entries_on_disk;  // default: the entry count
};

/// Builds stored (uncompressed) single-disk ZIP archives in memory.
class StoredZipWriter {
 public:
  void Add(const std::string& name, const std::vector<std::uint8_t>& data, const ZipEntryOptions& options = {});
  /// Local headers and data, the central directory, then the end record.
  std::vector<std::uint8_t> Finish(const ZipEndOptions& end = {}) const;

 private:
  struct Entry {
    std::string name;
    std::vector<std::uint8_t> data;
    ZipEntryOptions options;
  };
  std::vector<Entry> entries_;
};

/// CRC-32 (ISO-HDLC), worked bit by bit: the writer's own, apart from the reader's.
std::uint32_t BitwiseCrc32(const std::uint8_t* bytes, std::size_t length);

}  // namespace quorvel::tools
