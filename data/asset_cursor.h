#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::client::data {

class AssetArchive;

/// Little-endian reader over a byte vector; every failure is the common truncation text.
class AssetCursor {
 public:
  explicit AssetCursor(const std::vector<std::uint8_t>& bytes, std::uint64_t position = 0)
      : bytes_(bytes), position_(position) {}

  std::uint8_t ReadU8();
  /// Two ReadU8 calls, least significant byte first.
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  /// Throws unless at least `count` bytes remain; does not move.
  void Require(std::uint64_t count) const;
  /// Require, then step over `count` bytes.
  void Skip(std::uint64_t count);

  std::uint64_t Position() const { return position_; }
  std::uint64_t Remaining() const;
  std::uint64_t Size() const { return bytes_.size(); }
  /// Pointer to the byte at the position; valid only after a Require covering it.
  const std::uint8_t* Here() const { return bytes_.data() + position_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint64_t position_;
};

[[noreturn]] void ThrowTruncatedAsset(std::uint64_t position);

/// Two bytes at an absolute offset of an archive's bytes, little-endian.
std::uint16_t ReadU16At(const AssetArchive& archive, std::uint64_t offset);

}  // namespace quorvel::client::data
