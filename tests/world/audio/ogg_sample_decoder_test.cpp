#include "world/audio/ogg_sample_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"

namespace quorvel::client::world {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  const std::string bytes = testing::ReadBytes(std::filesystem::path(QUORVEL_SOUND_SAMPLES) / (name + ".ogg"));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string DecodeError(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  return testing::ErrorText([&] { DecodeOggSample(bytes, name); });
}

// Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected, initial value 0.
std::uint32_t OggCrc(const std::vector<std::uint8_t>& page) {
  std::uint32_t crc = 0;
  for (const std::uint8_t b : page) {
    crc ^= static_cast<std::uint32_t>(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// Rewrites the granule position (the stream's length in frames) of the last page.
std::vector<std::uint8_t> WithFinalLength(std::vector<std::uint8_t> file, std::uint64_t frames) {
  const std::string magic = "OggS";
  const auto last = std::find_end(file.begin(), file.end(), magic.begin(), magic.end());
  const std::size_t at = static_cast<std::size_t>(last - file.begin());
  for (int i = 0; i < 8; ++i) file[at + 6 + i] = static_cast<std::uint8_t>(frames >> (8 * i));
  for (int i = 0; i < 4; ++i) file[at + 22 + i] = 0;
  const std::uint32_t crc =
      OggCrc(std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(at), file.end()));
  for (int i = 0; i < 4; ++i) file[at + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return file;
}

// Overwrites bytes just after the first place that holds `marker`.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> file, const std::string& marker, std::size_t offset,
                                  const std::vector<std::uint8_t>& bytes) {
  const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
  EXPECT_NE(at, file.end()) << "marker not found";
  if (at == file.end()) return file;
  std::copy(bytes.begin(), bytes.end(), at + static_cast<std::ptrdiff_t>(marker.size() + offset));
  return file;
}

// Sign changes along one channel: about two per period of a tone.
int ZeroCrossings(const DecodedSample& s, int channel) {
  int count = 0;
  const auto step = static_cast<std::size_t>(s.channels);
  for (std::size_t i = static_cast<std::size_t>(channel) + step; i < s.pcm.size(); i += step) {
    if ((s.pcm[i - step] < 0) != (s.pcm[i] < 0)) ++count;
  }
  return count;
}

int Peak(const DecodedSample& s, int channel) {
  int peak = 0;
  for (std::size_t i = static_cast<std::size_t>(channel); i < s.pcm.size(); i += s.channels) {
    peak = std::max(peak, std::abs(static_cast<int>(s.pcm[i])));
  }
  return peak;
}

TEST(OggSampleDecoderTest, MonoFixture) {
  // 1000 frames of a fading 1 kHz tone at 22050 Hz: about 45 periods.
  const DecodedSample s = DecodeOggSample(Fixture("click"), "click");
  EXPECT_EQ(s.channels, 1);
  EXPECT_EQ(s.sample_rate, 22050);
  EXPECT_EQ(s.pcm.size(), 1000u);
  EXPECT_NEAR(ZeroCrossings(s, 0), 90, 6);
  EXPECT_GT(Peak(s, 0), 10000);
}

TEST(OggSampleDecoderTest, StereoFixtureIsLeftThenRight) {
  // 1000 frames at 44100 Hz: a 440 Hz tone on the left (about 10 periods), silence on the right.
  const DecodedSample s = DecodeOggSample(Fixture("blast"), "blast");
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.sample_rate, 44100);
  EXPECT_EQ(s.pcm.size(), 2000u);
  EXPECT_GT(Peak(s, 0), 10000);
  EXPECT_LT(Peak(s, 1), 1000);
  EXPECT_NEAR(ZeroCrossings(s, 0), 20, 3);
}

TEST(OggSampleDecoderTest, RefusedInputs) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  const std::string cannot = "Cannot decode original sound: ";
  const Case cases[] = {
      {"three_channels", Fixture("three_channels"), cannot + "three_channels"},
      {"rate_7000", Fixture("rate_7000"), cannot + "rate_7000"},
      {"empty", {}, cannot + "empty"},
      {"not Ogg", std::vector<std::uint8_t>(500, 0x41), cannot + "not Ogg"},
      {"exactly 16 MiB", std::vector<std::uint8_t>(kMaxSampleFileBytes, 0), cannot + "exactly 16 MiB"},
      {"over 16 MiB", std::vector<std::uint8_t>(kMaxSampleFileBytes + 1, 0), "Sound sample is too large"},
      // A small file that declares more values than a sample may hold is refused before decoding.
      {"declared length past the limit", WithFinalLength(Fixture("click"), kMaxDecodedValues + 1),
       cannot + "declared length past the limit"},
      {"unknown length", WithFinalLength(Fixture("click"), ~std::uint64_t{0}), cannot + "unknown length"},
      // Headers the decoder would trust: a vendor text longer than its packet, a codebook of no
      // dimension (right after the setup header's signature, codebook count and "BCV" sync).
      {"comment past its packet", Patched(Fixture("click"), std::string("\x03vorbis"), 0, {0xFF, 0xFF, 0xFF, 0x7F}),
       cannot + "comment past its packet"},
      {"codebook of no dimension", Patched(Fixture("click"), std::string("\x05vorbis"), 4, {0, 0}),
       cannot + "codebook of no dimension"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeError(c.bytes, c.name), c.error);
  }
}

TEST(OggSampleDecoderTest, DeclaredLengthAtTheLimitStillDecodes) {
  // The check is on the declared length; the real audio is shorter and decodes as it is (with
  // its last block untrimmed, since the end position no longer says where it stops).
  const DecodedSample s = DecodeOggSample(WithFinalLength(Fixture("click"), kMaxDecodedValues), "click");
  EXPECT_EQ(s.channels, 1);
  EXPECT_GE(s.pcm.size(), 1000u);
  EXPECT_LT(s.pcm.size(), 2048u);
}

}  // namespace
}  // namespace quorvel::client::world
