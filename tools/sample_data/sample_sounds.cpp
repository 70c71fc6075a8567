/*
 * Writes a small sound folder: a text index that maps event names to samples, and the three
 * samples themselves, whose bytes come from arrays included into the code.
 */
#include "tools/sample_data/sample_sounds.h"

#include <cstdint>
#include <vector>

#include "tools/sample_data/sample_data_set.h"

namespace quorvel::tools {
namespace {

#include "sound_samples.inc"

// Taking the array by reference lets N be deduced, so the whole array is copied, zero bytes
// included, and no length has to be passed.
template <std::size_t N>
std::vector<std::uint8_t> Bytes(const unsigned char (&data)[N]) {
  return std::vector<std::uint8_t>(data, data + N);
}

}  // namespace

// Eleven events share three samples, and only the two that use hum have loop set to 1. The sample
// column holds a file name without its extension, so a new name here needs a matching .ogg in
// WriteSampleSounds.
std::string SampleSoundIndexText() {
  return "# Sample sounds of the project's own data.\n"
         "# name              sample  volume limit pitch  min   max  weight loop\n"
         "CLICK_MINOR          click   0.8    2     0      1     100  1      0\n"
         "CLICK_MAJOR          click   1.0    2     0.1    1     100  1      0\n"
         "KEY_PRESS            click   0.6    4     0.2    1     100  1      0\n"
         "GUN_FIRE             blast   1.0    8     0.15   10    400  1      0\n"
         "GENERIC_EXPLOSION    blast   1.0    16    0.2    20    1500 2      0\n"
         "TANK                 hum     0.7    4     0      20    300  1      1\n"
         "ZOOM_AMBIENT         hum     0.5    1     0      1     100  1      1\n"
         "ZOOMIN_HEAD          click   0.7    1     0      1     100  1      0\n"
         "ZOOMIN_TAIL          click   0.5    1     0      1     100  1      0\n"
         "ZOOMOUT_HEAD         click   0.7    1     0      1     100  1      0\n"
         "ZOOMOUT_TAIL         click   0.5    1     0      1     100  1      0\n";
}

void WriteSampleSounds(const std::filesystem::path& root) {
  const std::filesystem::path folder = root / "base_sound";
  const std::string index = SampleSoundIndexText();
  // Copying from begin to end writes the text without a terminating zero.
  WriteBinaryFile(folder / "index.zov", std::vector<std::uint8_t>(index.begin(), index.end()));
  WriteBinaryFile(folder / "click.ogg", Bytes(kClickOgg));
  WriteBinaryFile(folder / "blast.ogg", Bytes(kBlastOgg));
  WriteBinaryFile(folder / "hum.ogg", Bytes(kHumOgg));
}

}  // namespace quorvel::tools
