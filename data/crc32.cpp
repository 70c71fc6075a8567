// CRC-32 (reflected 0xEDB88320). Long runs fold 64 bytes at a time with
// carry-less multiplication where the processor has it; the rest goes by slicing
// sixteen bytes at a time, where table k holds the CRC of a byte followed by k
// zero bytes. The result equals the plain bit-by-bit definition for every input.
#include "data/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORVEL_CRC32_FOLDING 1
#endif

namespace quorvel::client::data {
namespace {

constexpr int kSlices = 16;
using CrcTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1u) ? 0xEDB88320u : 0u);
    tables[0][i] = value;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t prev = tables[k - 1][i];
      tables[k][i] = (prev >> 8) ^ tables[0][prev & 0xFFu];
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

std::uint32_t LoadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t SliceBy16(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
  const auto& t = kTables;
  while (length >= kSlices) {
    const std::uint32_t a = LoadLe32(bytes) ^ crc;
    const std::uint32_t b = LoadLe32(bytes + 4);
    const std::uint32_t c = LoadLe32(bytes + 8);
    const std::uint32_t d = LoadLe32(bytes + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
          t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^
          t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
          t[0][d >> 24];
    bytes += kSlices;
    length -= kSlices;
  }
  while (length-- > 0) crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFFu];
  return crc;
}

#ifdef QUORVEL_CRC32_FOLDING
constexpr std::size_t kFoldBlock = 64;

__m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One lane moved 128 bits on (by the constant pair k) and added to the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) __m128i FoldLane(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x11), _mm_clmulepi64_si128(lane, k, 0x00)), next);
}

// Folds four 128-bit lanes over the input, then reduces them to 32 bits (Barrett).
// Constants are powers of x modulo the bit-reflected polynomial: x^(512+-32) for the
// four-lane fold, x^(128+-32) for the single fold, x^64 for the 64-bit step, and the
// polynomial with its Barrett quotient. `length` is a multiple of 16, at least 64;
// `crc` and the result are the running (not inverted) value.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t Fold(std::uint32_t crc, const std::uint8_t* bytes,
                                                            std::size_t length) {
  const __m128i k4lanes = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k1lane = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(bytes + 16);
  __m128i x3 = Load(bytes + 32);
  __m128i x4 = Load(bytes + 48);
  bytes += kFoldBlock;
  length -= kFoldBlock;
  while (length >= kFoldBlock) {
    x1 = FoldLane(x1, k4lanes, Load(bytes));
    x2 = FoldLane(x2, k4lanes, Load(bytes + 16));
    x3 = FoldLane(x3, k4lanes, Load(bytes + 32));
    x4 = FoldLane(x4, k4lanes, Load(bytes + 48));
    bytes += kFoldBlock;
    length -= kFoldBlock;
  }
  x1 = FoldLane(x1, k1lane, x2);
  x1 = FoldLane(x1, k1lane, x3);
  x1 = FoldLane(x1, k1lane, x4);
  while (length >= 16) {
    x1 = FoldLane(x1, k1lane, Load(bytes));
    bytes += 16;
    length -= 16;
  }
  // 128 -> 64 bits.
  x2 = _mm_clmulepi64_si128(x1, k1lane, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k64, 0x00), x2);
  // Barrett reduction to 32 bits.
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), polynomial, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), polynomial, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasFolding() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
#ifdef QUORVEL_CRC32_FOLDING
  if (length >= kFoldBlock && HasFolding()) {
    const std::size_t folded = length & ~std::size_t{15};
    crc = Fold(crc, bytes, folded);
    bytes += folded;
    length -= folded;
  }
#endif
  return SliceBy16(crc, bytes, length) ^ 0xFFFFFFFFu;
}

}  // namespace quorvel::client::data
