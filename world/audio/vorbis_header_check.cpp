// Ogg page: "OggS", version, flags, granule (8), serial (4), sequence (4), checksum (4), segment
// count n, n lacing values, then the segments. A packet is the concatenation of segments up to the
// first lacing value below 255. Vorbis headers: a type byte (1 identification, 3 comment, 5 setup)
// and "vorbis"; the comment header holds little-endian 32-bit lengths, the setup header is a
// bit stream read from the least significant bit of each byte first.
#include "world/audio/vorbis_header_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quorvel::client::world {
namespace {

constexpr int kHeaderPackets = 3;

// The first three packets of the stream, or fewer when the pages run out or break.
std::vector<std::vector<std::uint8_t>> HeaderPackets(std::span<const std::uint8_t> bytes) {
  std::vector<std::vector<std::uint8_t>> packets(1);
  std::size_t at = 0;
  while (at + 27 <= bytes.size() && static_cast<int>(packets.size()) <= kHeaderPackets) {
    if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) break;
    const std::size_t segments = bytes[at + 26];
    std::size_t body = at + 27 + segments;
    if (body > bytes.size()) break;
    for (std::size_t s = 0; s < segments; ++s) {
      const std::size_t length = bytes[at + 27 + s];
      if (body + length > bytes.size()) return {};
      std::vector<std::uint8_t>& packet = packets.back();
      packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body),
                    bytes.begin() + static_cast<std::ptrdiff_t>(body + length));
      body += length;
      if (length < 255) {
        if (static_cast<int>(packets.size()) == kHeaderPackets) return packets;
        packets.emplace_back();
      }
    }
    at = body;
  }
  return {};
}

bool HasVorbisSignature(const std::vector<std::uint8_t>& packet, std::uint8_t type) {
  return packet.size() >= 7 && packet[0] == type && std::memcmp(packet.data() + 1, "vorbis", 6) == 0;
}

bool CommentsFit(const std::vector<std::uint8_t>& packet) {
  std::size_t at = 7;
  const auto read32 = [&](std::uint64_t& value) {
    if (packet.size() - at < 4) return false;
    value = packet[at] | packet[at + 1] << 8 | packet[at + 2] << 16 | static_cast<std::uint64_t>(packet[at + 3]) << 24;
    at += 4;
    return true;
  };
  std::uint64_t vendor = 0;
  if (!read32(vendor) || vendor > packet.size() - at) return false;
  at += vendor;
  std::uint64_t count = 0;
  if (!read32(count) || count > (packet.size() - at) / 4) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t length = 0;
    if (!read32(length) || length > packet.size() - at) return false;
    at += length;
  }
  return at < packet.size();  // the framing byte
}

class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // False once the packet ends.
  bool Read(int count, std::uint64_t& value) {
    value = 0;
    if (count > 0 && static_cast<std::uint64_t>(count) > bytes_.size() * 8 - position_) return false;
    for (int i = 0; i < count; ++i, ++position_) {
      value |= static_cast<std::uint64_t>((bytes_[position_ / 8] >> (position_ % 8)) & 1) << i;
    }
    return true;
  }
  bool Skip(std::uint64_t count) {
    if (count > bytes_.size() * 8 - position_) return false;
    position_ += count;
    return true;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::uint64_t position_ = std::uint64_t{7} * 8;
};

int BitsFor(std::uint64_t value) {
  int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// base^exponent, or cap + 1 once it passes cap.
std::uint64_t PowerCapped(std::uint64_t base, std::uint64_t exponent, std::uint64_t cap) {
  if (base <= 1) return base;
  std::uint64_t power = 1;
  for (std::uint64_t i = 0; i < exponent; ++i) {
    power *= base;
    if (power > cap) return cap + 1;
  }
  return power;
}

// The largest r with r^dimensions <= entries, in integers.
std::uint64_t Lookup1Values(std::uint64_t entries, std::uint64_t dimensions) {
  auto r = static_cast<std::uint64_t>(std::pow(static_cast<double>(entries), 1.0 / static_cast<double>(dimensions)));
  while (r > 0 && PowerCapped(r, dimensions, entries) > entries) --r;
  while (PowerCapped(r + 1, dimensions, entries) <= entries) ++r;
  return r;
}

// The decoder library finds the same count in float arithmetic and converts (r + 1)^dimensions
// and r^dimensions to int: where one of them would not fit, the conversion is undefined. This
// follows its steps, in its precisions, and says whether every conversion fits.
bool LibraryLookup1Fits(std::uint64_t entries, std::uint64_t dimensions) {
  constexpr double kIntLimit = 2147483648.0;
  const auto power = [dimensions](float base) {
    return std::floor(std::pow(static_cast<double>(base), static_cast<double>(dimensions)));
  };
  const float quotient =
      static_cast<float>(std::log(static_cast<double>(static_cast<float>(entries)))) / static_cast<float>(dimensions);
  int r = static_cast<int>(std::floor(std::exp(static_cast<double>(quotient))));
  const double next = power(static_cast<float>(r) + 1);
  if (!(next < kIntLimit)) return false;
  if (static_cast<std::uint64_t>(next) <= entries) ++r;
  return power(static_cast<float>(r)) < kIntLimit;
}

bool CodebooksFit(const std::vector<std::uint8_t>& packet) {
  BitReader in(packet);
  std::uint64_t count = 0;
  if (!in.Read(8, count)) return false;
  for (std::uint64_t book = 0; book <= count; ++book) {
    std::uint64_t sync = 0, dimensions = 0, entries = 0, flag = 0, value = 0;
    if (!in.Read(24, sync) || sync != 0x564342 || !in.Read(16, dimensions) || !in.Read(24, entries)) return false;
    if (dimensions == 0 || !in.Read(1, flag)) return false;
    std::uint64_t longest = 0;  // the longest codeword an entry has, in bits
    if (flag != 0) {            // ordered lengths: runs of entries per length
      std::uint64_t entry = 0;
      if (!in.Read(5, value)) return false;
      for (std::uint64_t length = value + 1; entry < entries; ++length) {
        if (!in.Read(BitsFor(entries - entry), value)) return false;
        if (value != 0) longest = length;
        entry += value;
      }
      if (entry > entries) return false;
    } else {
      std::uint64_t sparse = 0;
      if (!in.Read(1, sparse)) return false;
      for (std::uint64_t e = 0; e < entries; ++e) {
        if (sparse != 0 && !in.Read(1, flag)) return false;
        if ((sparse == 0 || flag != 0)) {
          if (!in.Read(5, value)) return false;
          longest = std::max(longest, value + 1);
        }
      }
    }
    // The library searches a book of at most 8 entries codeword by codeword
    // with a mask of 1 << length in int, undefined from 31 bits on. Such a
    // book cannot hold a complete code that long (7 bits at most).
    if (entries <= 8 && longest >= 31) return false;
    std::uint64_t lookup = 0;
    if (!in.Read(4, lookup) || lookup > 2) return false;
    if (lookup == 0) continue;
    std::uint64_t bits = 0;
    if (!in.Skip(64) || !in.Read(4, bits) || !in.Skip(1)) return false;
    if (lookup == 1 && !LibraryLookup1Fits(entries, dimensions)) return false;
    const std::uint64_t values = lookup == 1 ? Lookup1Values(entries, dimensions) : entries * dimensions;
    if (!in.Skip(values * (bits + 1))) return false;
  }
  return true;
}

}  // namespace

bool HasSaneVorbisHeaders(std::span<const std::uint8_t> bytes) {
  const std::vector<std::vector<std::uint8_t>> packets = HeaderPackets(bytes);
  if (static_cast<int>(packets.size()) != kHeaderPackets) return false;
  return HasVorbisSignature(packets[0], 1) && HasVorbisSignature(packets[1], 3) && CommentsFit(packets[1]) &&
         HasVorbisSignature(packets[2], 5) && CodebooksFit(packets[2]);
}

}  // namespace quorvel::client::world
