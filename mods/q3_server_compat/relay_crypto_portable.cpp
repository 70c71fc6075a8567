// Portable SHA-256 (FIPS 180-4) and HMAC (RFC 2104) for the native build;
// the Windows build uses the system's CNG instead (relay_crypto_win32.cpp).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "mods/q3_server_compat/relay_crypto.h"

namespace quorvel::q3compat {
namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be from 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// A streaming hash for one message. Between calls block_ holds the used_ bytes not yet compressed,
// fewer than 64, and state_ covers all full blocks before them. Finish does not restore the
// starting state, so each message needs a new object.
class Sha256 {
 public:
  void Update(const std::uint8_t* data, std::size_t size) {
    total_ += size;
    // Empty input skips the loop, so the null pointer of an empty span never reaches memcpy. With
    // 60 bytes buffered and 10 arriving, the first pass takes 4 and compresses, the second buffers
    // 6.
    while (size > 0) {
      const std::size_t take = std::min(size, block_.size() - used_);
      std::memcpy(block_.data() + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      if (used_ == block_.size()) {
        Compress();
        used_ = 0;
      }
    }
  }

  Sha256Digest Finish() {
    // Taken before padding, because the Update calls below add the padding to total_ as well.
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t one = 0x80;
    Update(&one, 1);
    // Zeros run up to byte 56 to leave 8 bytes for the length. A 60-byte message stands at 61
    // after the 0x80 byte, so three zeros finish that block and 56 more open another.
    const std::uint8_t zero = 0;
    while (used_ != 56) Update(&zero, 1);
    std::array<std::uint8_t, 8> length{};
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    // These 8 bytes fill the block exactly, so Update itself runs the last Compress before state_
    // is read.
    Update(length.data(), length.size());
    Sha256Digest out{};
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 4; ++j) out[i * 4 + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
    WipeSecret(block_);
    return out;
  }

 private:
  void Compress() {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      w[i] = (std::uint32_t{block_[i * 4]} << 24) | (std::uint32_t{block_[i * 4 + 1]} << 16) |
             (std::uint32_t{block_[i * 4 + 2]} << 8) | std::uint32_t{block_[i * 4 + 3]};
    }
    // Each word draws on those 2, 7, 15 and 16 places back, so the schedule must be filled in
    // ascending order.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The rounds work on a copy because the old state is added to their result at the end.
    std::array<std::uint32_t, 8> v = state_;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
      const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + ch + kRound[i] + w[i];
      const std::uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
      const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + maj;
      // The whole right side is evaluated from the old v before the assignment, so the eight
      // values shift together without temporaries.
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) state_[i] += v[i];
    // The schedule starts with the raw block, which under HMAC can be key material.
    WipeSecret(w.data(), sizeof w);
  }

  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

Sha256Digest ComputeSha256(std::span<const std::uint8_t> data) {
  Sha256 hash;
  hash.Update(data.data(), data.size());
  return hash.Finish();
}

Sha256Digest ComputeHmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> block{};
  // Key bytes are brought to exactly 64: a 100-byte key becomes its 32-byte digest and 32 zeros, a
  // 20-byte key is followed by 44 zeros, and a 64-byte key is used as it is.
  if (key.size() > block.size()) {
    Sha256Digest short_key = ComputeSha256(key);
    std::memcpy(block.data(), short_key.data(), short_key.size());
    WipeSecret(short_key);
  } else if (!key.empty()) {
    std::memcpy(block.data(), key.data(), key.size());
  }
  std::array<std::uint8_t, 64> pad{};
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
  Sha256 inner;
  inner.Update(pad.data(), pad.size());
  inner.Update(data.data(), data.size());
  Sha256Digest inner_digest = inner.Finish();
  // pad can be reused because the inner hash has already consumed its first contents.
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5c;
  Sha256 outer;
  outer.Update(pad.data(), pad.size());
  outer.Update(inner_digest.data(), inner_digest.size());
  // The outer hash has taken in pad and the inner digest by now, so they can be wiped before
  // Finish.
  WipeSecret(block);
  WipeSecret(pad);
  WipeSecret(inner_digest);
  return outer.Finish();
}

RelayNonce RandomNonce() {
  RelayNonce nonce{};
  try {
    std::random_device device;
    for (auto& byte : nonce) byte = static_cast<std::uint8_t>(device());
  } catch (const std::exception&) {
    // The same text as in the Windows build, so callers see one error on either platform.
    throw std::runtime_error("Windows cryptography operation failed");
  }
  return nonce;
}

namespace {

Sha256Digest HashExecutableFile() {
  std::ifstream file("/proc/self/exe", std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read the client fingerprint");
  Sha256 hash;
  std::vector<char> chunk(65536);
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read usually comes up short and sets the failure state, yet gcount still reports
    // its bytes; they are hashed before the loop tests the stream again.
    hash.Update(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(file.gcount()));
  }
  // The loop also ends on a read error; only end of file means that the whole executable was
  // hashed.
  if (!file.eof()) throw std::runtime_error("Cannot hash the client executable");
  return hash.Finish();
}

}  // namespace

// The running file does not change, and the sanitised native build hashes
// slowly: one digest per process.
Sha256Digest HashClientExecutable() {
  // Initialised on the first call, even with several threads. If hashing throws, the static stays
  // uninitialised and the next call tries again.
  static const Sha256Digest digest = HashExecutableFile();
  return digest;
}

}  // namespace quorvel::q3compat
