/*
 * Checks Crc32 in two ways: against fixed values worked out elsewhere, and against
 * tools::BitwiseCrc32 over generated bytes. The fixed values would show both functions going wrong
 * alike, while the comparison reaches far more starts and lengths than a table could. Input is
 * passed as pointer and length, so zero bytes inside it count.
 */
#include "data/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::client::data {
namespace {

std::uint32_t CrcOf(const std::string& text) {
  return Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Crc32, KnownValues) {
  // Expected values from Python's zlib.crc32.
  struct Case {
    const char* name;
    std::string input;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"check value", "123456789", 0xCBF43926u},
      {"empty", "", 0x00000000u},
      {"one byte", "a", 0xE8B7BE43u},
      {"sentence", "The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {"32 zero bytes", std::string(32, '\0'), 0x190A55ADu},
      {"32 bytes 0xFF", std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CrcOf(c.input), c.crc);
  }
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Crc32(all.data(), all.size()), 0x29058C73u);
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  // Holds the longest span read below: start 15 plus 65549 bytes ends at 65564.
  std::vector<std::uint8_t> bytes(70000);
  std::uint32_t state = 12345;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    // The high byte is used because the low bits of such a generator repeat after few steps.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  for (std::size_t start = 0; start < 16; ++start) {
    // 7 shares no factor with 16, so the lengths leave every remainder modulo 16 at each start.
    for (std::size_t length = 0; start + length <= 300; length += 7) {
      ASSERT_EQ(Crc32(bytes.data() + start, length), tools::BitwiseCrc32(bytes.data() + start, length))
          << "start " << start << " length " << length;
    }
    for (const std::size_t length : {1023u, 1024u, 1025u, 4096u + 48u, 65536u + 13u}) {
      ASSERT_EQ(Crc32(bytes.data() + start, length), tools::BitwiseCrc32(bytes.data() + start, length))
          << "start " << start << " length " << length;
    }
  }
}

}  // namespace
}  // namespace quorvel::client::data
