// Stored-only ZIP reader. Fields read (little-endian), everything else ignored:
//   end record   E+0 sig 0x06054b50, +4 disk, +6 directory disk, +8 entries here,
//                +10 total entries, +12 directory size, +16 directory offset, +20 comment length
//   central      CR+0 sig 0x02014b50, +8 flags, +10 method, +16 CRC, +20 packed size,
//                +24 size, +28 name length, +30 extra length, +32 comment length,
//                +42 local header offset, +46 name
//   local        LH+0 sig 0x04034b50, +6 flags, +8 method, +26 name length, +28 extra length, +30 name
#include "data/asset_archive.h"

#include <algorithm>
#include <cstring>

#include "data/asset_cursor.h"
#include "data/asset_error.h"
#include "data/asset_file.h"
#include "data/crc32.h"

namespace quorvel::client::data {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint64_t kEndRecordBytes = 22;
constexpr std::uint64_t kCentralRecordBytes = 46;
constexpr std::uint64_t kLocalHeaderBytes = 30;
// The comment length is a 16-bit field, which limits how far before the end of the file the end
// record can start.
constexpr std::uint64_t kMaxCommentBytes = 65535;

// Callers have already checked that the field lies inside the bytes.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

}  // namespace

AssetArchive::AssetArchive(const std::filesystem::path& path) : bytes_(ReadAssetFile(path)) { ParseDirectory(); }

// Takes over the caller's buffer instead of copying it. The caller's vector is emptied before
// parsing, so it is empty even when ParseDirectory throws.
AssetArchive::AssetArchive(std::vector<std::uint8_t>&& bytes) : bytes_(std::move(bytes)) {
  bytes.clear();
  ParseDirectory();
}

// Finds the end record, checks it, then walks the central directory and maps each name to the
// offset of its record. Local headers and payloads are left for ReadEntry to check.
void AssetArchive::ParseDirectory() {
  const std::uint64_t size = bytes_.size();
  if (size < kEndRecordBytes) ThrowAssetError("Truncated ZIP");

  // The comparison keeps the unsigned subtraction from wrapping on small files. For 100000 bytes
  // the search goes down to 34443; for 5000 bytes it goes down to 0.
  const std::uint64_t lowest =
      size > kEndRecordBytes + kMaxCommentBytes ? size - kEndRecordBytes - kMaxCommentBytes : 0;
  std::uint64_t end = 0;
  bool found = false;
  // Searches backwards from the last possible position. The stop is tested inside the loop because
  // e is unsigned and lowest may be 0, so a condition such as e >= 0 would never end it; this way
  // lowest itself is still examined.
  for (std::uint64_t e = size - kEndRecordBytes;; --e) {
    // The signature bytes may also occur by chance in a comment or payload, so the record must end
    // exactly at the end of the file. In a file of 122 bytes, a record at 90 needs a comment
    // length of 10.
    if (Le32(bytes_, e) == kEndSignature && e + kEndRecordBytes + Le16(bytes_, e + 20) == size) {
      end = e;
      found = true;
      break;
    }
    if (e == lowest) break;
  }
  if (!found) ThrowAssetError("ZIP end record missing");

  const std::uint16_t total = Le16(bytes_, end + 10);
  if (Le16(bytes_, end + 4) != 0 || Le16(bytes_, end + 6) != 0 || Le16(bytes_, end + 8) != total) {
    ThrowAssetError("Multi-disk ZIP is unsupported");
  }
  entry_count_ = total;
  const std::uint64_t directory_size = Le32(bytes_, end + 12);
  directory_offset_ = Le32(bytes_, end + 16);
  // The offset is compared first so that the subtraction cannot wrap. The directory has to end at
  // or before the end record.
  if (directory_offset_ > end || end - directory_offset_ < directory_size) {
    ThrowAssetError("ZIP directory is out of range");
  }
  const std::uint64_t directory_end = directory_offset_ + directory_size;
  if (entry_count_ == 0) {
    if (directory_size != 0) ThrowAssetError("ZIP directory length mismatch");
    return;
  }

  std::uint64_t cr = directory_offset_;
  for (std::uint64_t i = 0; i < entry_count_; ++i) {
    // The fixed part must lie inside the file before its length fields are read; the full record
    // is then checked against the directory's end.
    if (cr > size || size - cr < kCentralRecordBytes) ThrowTruncatedAsset(cr);
    if (Le32(bytes_, cr) != kCentralSignature) ThrowAssetError("Invalid ZIP directory record");
    if (Le16(bytes_, cr + 10) != 0 || (Le16(bytes_, cr + 8) & 1u) != 0) {
      ThrowAssetError("Only unencrypted stored ZIP entries are supported");
    }
    const std::uint64_t name_length = Le16(bytes_, cr + 28);
    const std::uint64_t record_length =
        kCentralRecordBytes + name_length + Le16(bytes_, cr + 30) + Le16(bytes_, cr + 32);
    if (cr > directory_end || directory_end - cr < record_length) {
      ThrowAssetError("ZIP entry exceeds central directory");
    }
    const auto* name = reinterpret_cast<const char*>(bytes_.data() + cr + kCentralRecordBytes);
    // When a name occurs twice, the later record replaces the earlier one, so entries_ can hold
    // fewer items than entry_count_.
    entries_.insert_or_assign(std::string(name, name_length), cr);
    cr += record_length;
  }
  // The declared number of records must use up exactly the declared directory size, with no bytes
  // left over.
  if (cr != directory_end) ThrowAssetError("ZIP directory length mismatch");
}

// Starts from the central record, checks that the local header agrees with it, and returns a copy
// of the payload once its CRC matches. Any disagreement throws, so the caller never receives
// partial data.
std::vector<std::uint8_t> AssetArchive::ReadEntry(const std::string& name) const {
  const auto it = entries_.find(name);
  if (it == entries_.end()) ThrowAssetError("Archive entry missing: " + name);
  const std::uint64_t cr = it->second;
  const std::uint64_t size = bytes_.size();
  const std::uint64_t lh = Le32(bytes_, cr + 42);
  if (lh > size || size - lh < kLocalHeaderBytes) ThrowTruncatedAsset(lh);
  if (Le32(bytes_, lh) != kLocalSignature || Le16(bytes_, lh + 8) != 0) {
    ThrowAssetError("Invalid stored ZIP local header");
  }
  const std::uint64_t data_size = Le32(bytes_, cr + 24);
  if (Le32(bytes_, cr + 20) != data_size) ThrowAssetError("Stored ZIP size mismatch");
  const std::uint64_t local_name_length = Le16(bytes_, lh + 26);
  // The local header's own extra length is used, since it may differ from the one in the central
  // record and it decides where the payload starts.
  const std::uint64_t header_length = kLocalHeaderBytes + local_name_length + Le16(bytes_, lh + 28);
  if (size - lh < header_length) ThrowTruncatedAsset(lh);
  // The lengths are compared first, so memcmp reads only name bytes that the check above has
  // placed inside the file.
  if (local_name_length != name.size() ||
      std::memcmp(bytes_.data() + lh + kLocalHeaderBytes, name.data(), name.size()) != 0 ||
      Le16(bytes_, lh + 6) != Le16(bytes_, cr + 8)) {
    ThrowAssetError("ZIP local/central header disagreement");
  }
  const std::uint64_t data_start = lh + header_length;
  // The payload must end before the central directory begins, which also keeps the copy below
  // within the buffer.
  if (data_start > directory_offset_ || directory_offset_ - data_start < data_size) {
    ThrowAssetError("ZIP payload exceeds data area");
  }
  std::vector<std::uint8_t> data(bytes_.begin() + static_cast<std::ptrdiff_t>(data_start),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(data_start + data_size));
  if (Crc32(data.data(), data.size()) != Le32(bytes_, cr + 16)) ThrowAssetError("ZIP CRC mismatch: " + name);
  return data;
}

}  // namespace quorvel::client::data
