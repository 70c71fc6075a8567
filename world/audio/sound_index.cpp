/*
 * Reads the sound index, a text file with one sound per line, into a map from sound name to
 * definition. LoadSoundIndex opens the file and hands the stream to ReadSoundIndex, which parses
 * each line, checks its values and only then stores it. IsSafeSampleName guards the sample name,
 * since that name later becomes part of a file name. The first bad line ends the reading with an
 * exception.
 */
#include "world/audio/sound_index.h"

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorvel::client::world {
namespace {

// The finite test is there for infinity, which the comparison alone would accept.
bool IsFiniteAtLeastZero(float v) { return std::isfinite(v) && v >= 0.0f; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens these names (with any extension) as devices, not as files of the folder.
bool IsDeviceName(std::string_view sample) {
  std::string base;
  // Only the part before the first dot counts, so "com1.x" becomes "COM1" and is caught below.
  for (const char c : sample.substr(0, sample.find('.'))) base.push_back(AsciiUpper(c));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::array<std::string_view, 7> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const std::string_view name : kPlain) {
    if (base == name) return true;
  }
  // The length test comes first so that at least one character is left after the prefix; plain
  // "COM" is not a device name.
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(base).substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  // Superscript one, two and three count as digits too, in UTF-8 and in the Latin-1 code page.
  static constexpr std::array<std::string_view, 6> kSuperscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3",
                                                                    "\xB9",     "\xB2",     "\xB3"};
  for (const std::string_view s : kSuperscripts) {
    if (digit == s) return true;
  }
  return false;
}

[[noreturn]] void ThrowBadRule() { throw std::runtime_error("Invalid sound sample path or limits"); }

}  // namespace

bool IsSafeSampleName(std::string_view sample) {
  if (sample.empty()) return false;
  for (const char c : sample) {
    // As plain char, UTF-8 bytes could be negative and be taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return !IsDeviceName(sample);
}

void ReadSoundIndex(std::istream& in, SoundDefinitions& definitions) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    // A blank line yields no word and is skipped like a comment, so name[0] always exists here.
    if (!(words >> name) || name[0] == '#') continue;
    SoundDefinition d;
    // Read as an integer because extracting a bool accepts only 0 and 1; here 2 also means true.
    std::int32_t loop = 0;
    if (!(words >> d.sample >> d.volume >> d.instance_limit >> d.pitch_variation >> d.min_distance >> d.max_distance >>
          d.weight >> loop)) {
      throw std::runtime_error("Invalid original sound index record: " + name);
    }
    // Checked in this order so that the first broken rule is the one reported.
    if (!IsSafeSampleName(d.sample)) ThrowBadRule();
    if (!IsFiniteAtLeastZero(d.volume)) ThrowBadRule();
    if (d.instance_limit < -1 || d.instance_limit > 256) ThrowBadRule();
    // Must come before the range test: with NaN both comparisons there are false, and the value
    // would pass.
    if (!std::isfinite(d.min_distance) || !std::isfinite(d.max_distance)) ThrowBadRule();
    if (d.min_distance < 0.0f || d.min_distance > d.max_distance) ThrowBadRule();
    if (!IsFiniteAtLeastZero(d.weight)) ThrowBadRule();
    if (!IsFiniteAtLeastZero(d.pitch_variation)) ThrowBadRule();
    d.loop = loop != 0;
    // Reached only when every rule holds, so a bad line never replaces an earlier definition.
    definitions.insert_or_assign(name, std::move(d));
  }
}

SoundDefinitions LoadSoundIndex(const std::filesystem::path& sound_folder) {
  std::ifstream in(sound_folder / kSoundIndexFileName);
  if (!in) throw std::runtime_error("Missing original sound index");
  // A bad line discards this local map, whereas a direct caller of ReadSoundIndex keeps the
  // entries read before it.
  SoundDefinitions definitions;
  ReadSoundIndex(in, definitions);
  return definitions;
}

}  // namespace quorvel::client::world
