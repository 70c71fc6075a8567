/*
 * Reads integers one byte at a time, so ReadU8 does the bounds check for the wider reads and their
 * failure names the first missing byte.
 */
#include "data/asset_cursor.h"

#include <string>

#include "data/asset_archive.h"
#include "data/asset_error.h"

namespace quorvel::client::data {

void ThrowTruncatedAsset(std::uint64_t position) {
  ThrowAssetError("Truncated binary asset at byte " + std::to_string(position));
}

// A start offset beyond the end counts as nothing left; a plain subtraction would wrap to a huge
// value.
std::uint64_t AssetCursor::Remaining() const { return position_ >= bytes_.size() ? 0 : bytes_.size() - position_; }

std::uint8_t AssetCursor::ReadU8() {
  if (position_ >= bytes_.size()) ThrowTruncatedAsset(position_);
  return bytes_[position_++];
}

std::uint16_t AssetCursor::ReadU16() {
  // The low byte is read in its own statement because the operands of | have no fixed order: bytes
  // 34 12 give 0x1234.
  const std::uint16_t low = ReadU8();
  return static_cast<std::uint16_t>(low | (ReadU8() << 8));
}

std::uint32_t AssetCursor::ReadU32() {
  std::uint32_t value = ReadU8();
  value |= std::uint32_t{ReadU8()} << 8;
  value |= std::uint32_t{ReadU8()} << 16;
  value |= std::uint32_t{ReadU8()} << 24;
  return value;
}

void AssetCursor::Require(std::uint64_t count) const {
  // Compared this way round because position_ + count could overflow for a huge count.
  if (Remaining() < count) ThrowTruncatedAsset(position_);
}

void AssetCursor::Skip(std::uint64_t count) {
  Require(count);
  position_ += count;
}

std::uint16_t ReadU16At(const AssetArchive& archive, std::uint64_t offset) {
  AssetCursor cursor(archive.Bytes(), offset);
  return cursor.ReadU16();
}

}  // namespace quorvel::client::data
