// Also compiled by the host compiler in the cross build: standard library only.
#include "tools/mip_tables/palette_mip_table_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace quorvel::tools {
namespace {

// One entry per ordered pair of palette indices (256 * 256), two bytes each: colour index, then
// signed error.
constexpr std::size_t kEntries = 65536;
constexpr std::size_t kTableBytes = 2 * kEntries;
// Together with the bright limit this keeps errors within a signed byte, so the cast when storing
// loses nothing.
constexpr int kMaxDarkError = 108;
constexpr int kMaxBrightError = -109;

struct Rgb {
  double r, g, b;
};

// The weights sum to 1, so a grey of level 100 has brightness 100. Being linear, the brightness of
// a mean lies between those of its two colours.
double Brightness(const Rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// Squared distance: leaving out the root does not change which colour is nearest.
double Distance(const Rgb& a, const Rgb& b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Nearest colour whose brightness lies on the wanted side of the target (sign +1: not
// brighter, -1: not darker); with no such colour, the nearest of all.
int Nearest(const std::array<Rgb, 256>& colours, const Rgb& target, int sign) {
  const double target_brightness = Brightness(target);
  int best = -1;
  // Tracks the nearest colour regardless of side, as the fallback. BuildPaletteMipTables never
  // needs it, because one colour of each pair is always on the wanted side of their mean.
  int best_any = 0;
  double best_distance = 0.0;
  double best_any_distance = Distance(colours[0], target);
  for (int c = 0; c < 256; ++c) {
    const double distance = Distance(colours[c], target);
    if (distance < best_any_distance) {
      best_any = c;
      best_any_distance = distance;
    }
    const double shortfall = (target_brightness - Brightness(colours[c])) * sign;
    // The small tolerance keeps colours of equal brightness eligible despite floating-point
    // rounding.
    if (shortfall < -1e-9) continue;
    // The strict comparison gives ties to the lowest index.
    if (best < 0 || distance < best_distance) {
      best = c;
      best_distance = distance;
    }
  }
  return best < 0 ? best_any : best;
}

}  // namespace

std::vector<std::uint8_t> BuildPaletteMipTables(const std::vector<std::uint8_t>& palette_file) {
  if (palette_file.size() != 768) throw std::runtime_error("Palette must contain 256 RGB triples");
  std::array<Rgb, 256> colours{};
  for (std::size_t i = 0; i < 256; ++i) {
    // Triples are stored low byte first: blue, green, red.
    colours[i] = {double(palette_file[3 * i + 2]), double(palette_file[3 * i + 1]), double(palette_file[3 * i])};
  }
  std::vector<std::uint8_t> tables(2 * kTableBytes, 0);
  for (int a = 0; a < 256; ++a) {
    // Starting at a visits each unordered pair once; the key loop below fills both orders.
    for (int b = a; b < 256; ++b) {
      const Rgb mean{(colours[a].r + colours[b].r) / 2, (colours[a].g + colours[b].g) / 2,
                     (colours[a].b + colours[b].b) / 2};
      for (int table = 0; table < 2; ++table) {
        int index = a;
        int error = 0;
        if (a != b) {
          index = Nearest(colours, mean, table == 0 ? 1 : -1);
          // For greys 100 and 104 with nothing nearer to their mean 102, table 0 picks 100 with
          // error 2 and table 1 picks 104 with error -2, stored as 0xFE.
          error = static_cast<int>(std::lround(Brightness(mean) - Brightness(colours[index])));
          error = table == 0 ? std::clamp(error, 0, kMaxDarkError) : std::clamp(error, kMaxBrightError, 0);
        }
        // For a = 1, b = 2 the keys are 513 and 258, so in table 0 the entries start at bytes 1026
        // and 516. When a equals b, both keys are the same and the entry is written twice.
        for (const std::size_t key : {std::size_t(a | (b << 8)), std::size_t(b | (a << 8))}) {
          tables[table * kTableBytes + 2 * key] = static_cast<std::uint8_t>(index);
          tables[table * kTableBytes + 2 * key + 1] = static_cast<std::uint8_t>(static_cast<std::int8_t>(error));
        }
      }
    }
  }
  return tables;
}

}  // namespace quorvel::tools
