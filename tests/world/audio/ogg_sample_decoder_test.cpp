#include "world/audio/ogg_sample_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb_vorbis.h>

namespace quorvel::client::world {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  const std::string bytes = testing::ReadBytes(std::filesystem::path(QUORVEL_SOUND_SAMPLES) / (name + ".ogg"));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> CorpusFile(const std::string& name) {
  const std::string bytes = testing::ReadBytes(std::filesystem::path(QUORVEL_OGG_CORPUS) / name);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The decoder library's own conversion to interleaved 16-bit values, safe for streams within -1..1.
std::vector<std::int16_t> LibraryPcm(const std::vector<std::uint8_t>& bytes) {
  int error = 0;
  stb_vorbis* v = stb_vorbis_open_memory(bytes.data(), static_cast<int>(bytes.size()), &error, nullptr);
  EXPECT_NE(v, nullptr);
  if (v == nullptr) return {};
  const int channels = stb_vorbis_get_info(v).channels;
  std::vector<std::int16_t> pcm;
  std::vector<short> block(8192);
  for (int n; (n = stb_vorbis_get_frame_short_interleaved(v, channels, block.data(), 8192)) > 0;) {
    pcm.insert(pcm.end(), block.begin(), block.begin() + n * channels);
  }
  stb_vorbis_close(v);
  return pcm;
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

TEST(OggSampleDecoderTest, SamplesRoundToNearestEvenAndSaturate) {
  constexpr float kStep = 1.0f / 32768;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    std::int16_t pcm;
  } cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {0.5f * kStep, 0},  // ties go to the even neighbour
      {1.5f * kStep, 2},
      {2.5f * kStep, 2},
      {-1.5f * kStep, -2},
      {0.75f * kStep, 1},
      {-0.25f * kStep, 0},
      {0.5f, 16384},
      {32766.5f * kStep, 32766},
      {32766.75f * kStep, 32767},
      {1.0f, 32767},  // full scale one way is one short of it the other
      {-1.0f, -32768},
      {-32767.5f * kStep, -32768},
      {1.5f, 32767},
      {-1.5f, -32768},
      {3.0e9f, 32767},
      {-3.0e9f, -32768},
      {inf, 32767},
      {-inf, -32768},
      {nan, 0},
      {-nan, 0},
      {1.0e-40f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(PcmFromFloat(c.value), c.pcm);
  }
}

TEST(OggSampleDecoderTest, StreamsWithinFullScaleDecodeAsTheLibraryConvertsThem) {
  for (const char* name : {"click", "blast"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = Fixture(name);
    const std::vector<std::int16_t> expected = LibraryPcm(bytes);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(DecodeOggSample(bytes, name).pcm, expected);
  }
}

TEST(OggSampleDecoderTest, StreamsFarPastFullScaleSaturate) {
  // Crafted files whose samples lie far outside -1..1 (the library's own 16-bit conversion
  // overflows on them): 753 of 1000 mono samples, and 1000 of 2000 stereo ones.
  const struct {
    const char* file;
    std::int32_t channels;
    std::size_t outside;
  } cases[] = {{"sample-conversion-overflow", 1, 753}, {"interleaved-conversion-overflow", 2, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const DecodedSample s = DecodeOggSample(CorpusFile(c.file), c.file);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.pcm.size(), 1000u * static_cast<std::size_t>(c.channels));
    const auto saturated =
        std::count_if(s.pcm.begin(), s.pcm.end(), [](std::int16_t v) { return v == 32767 || v == -32768; });
    EXPECT_GE(static_cast<std::size_t>(saturated), c.outside);
  }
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
      // A lookup table of so many dimensions that the decoder's count of its values overflows.
      {"lookup values past int", CorpusFile("lookup1-power-overflow"), cannot + "lookup values past int"},
      // A book of few entries with a codeword of 31 bits, which the decoder would mask past an int.
      {"small book, long codeword", CorpusFile("small-book-long-codeword"), cannot + "small book, long codeword"},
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
