// The generated terrain of the border tiles: RANMAR and a midpoint-
// displacement patch, both with fixed rounding points so that every machine
// builds the same tiles.
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/heightfield.h"

namespace quorvel::client::physics {
namespace {

// The standard RANMAR constants as single-precision floats.
constexpr float kStartC = 0.021602869f;  // 362436 / 2^24
constexpr float kStepC = 0.45623308f;    // 7654321 / 2^24
constexpr float kModulusC = 0.9999998f;  // 16777213 / 2^24
constexpr double kTwoPiDouble = 6.283185307179586;
constexpr int kPatchSize = 33;

using Grid = std::vector<float>;

float& At(Grid& g, int row, int column) {
  // Row-major with a stride of kPatchSize: row 2, column 5 is element 71.
  return g[static_cast<std::size_t>(row) * kPatchSize + static_cast<std::size_t>(column)];
}

float ToFloat(double v) { return static_cast<float>(v); }

// Fills the square's centre and edge midpoints, recurses into three quadrants and loops on for the
// fourth. A bit set in `skip` leaves one edge midpoint as it stands: 4 the c0 column, 8 the r0
// row, 1 the c1 column, 2 the r1 row. Only the row span ends the loop, so the area must be square.
void DisplaceSquare(Grid& g, RanmarRandom& random, int r0, int c0, int r1, int c1, float amplitude, double factor,
                    unsigned skip) {
  while (r1 != r0 + 1) {
    const int rm = r0 + (r1 - r0) / 2;
    const int cm = c0 + (c1 - c0) / 2;
    const double a = At(g, r0, c0), b = At(g, r0, c1), d = At(g, r1, c1), e = At(g, r1, c0);
    const double amp = amplitude;
    // Five deviates are drawn in this order whatever `skip` says, so a skipped midpoint does not
    // shift the numbers later squares receive.
    const double g1 = random.Gaussian();
    const double g2 = random.Gaussian();
    const double g3 = random.Gaussian();
    const double g4 = random.Gaussian();
    const double g5 = random.Gaussian();
    const float centre = ToFloat(g1 * amp + (b + a + d + e) * 0.25);
    At(g, rm, cm) = centre;
    // The edge midpoints build on the centre as stored, already rounded to float.
    const double c = centre;
    const float column0 = ToFloat(g2 * amp + (e + a + c) / 3.0);
    const float row0 = ToFloat(g3 * amp + (a + c + b) / 3.0);
    const float column1 = ToFloat(g4 * amp + (b + c + d) / 3.0);
    const float row1 = ToFloat(g5 * amp + (e + d + c) / 3.0);
    // The column midpoints take the value built from the opposite column.
    if ((skip & 4) == 0) At(g, rm, c0) = column1;
    if ((skip & 8) == 0) At(g, r0, cm) = row0;
    if ((skip & 1) == 0) At(g, rm, c1) = column0;
    if ((skip & 2) == 0) At(g, r1, cm) = row1;
    // With FractalPatch's 200 and 0.2, the spans 32, 16, 8, 4 and 2 use 200, 40, 8, 1.6 and 0.32.
    amplitude = ToFloat(amp * factor);
    DisplaceSquare(g, random, r0, c0, rm, cm, amplitude, factor, 4);
    DisplaceSquare(g, random, r0, cm, rm, c1, amplitude, factor, 2);
    DisplaceSquare(g, random, rm, c0, r1, cm, amplitude, factor, 8);
    r0 = rm;
    c0 = cm;
    skip = 1;
  }
}

}  // namespace

void RanmarRandom::Seed(std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t l) {
  // The product of two 32-bit seeds needs 64 bits before the first remainder is taken.
  std::int64_t si = i, sj = j, sk = k, sl = l;
  for (float& entry : u_) {
    float s = 0.0f;
    float t = 0.5f;
    for (int bit = 0; bit < 24; ++bit) {
      const std::int64_t m = ((si * sj % 179) * sk) % 179;
      si = sj;
      sj = sk;
      sk = m;
      sl = (53 * sl + 1) % 169;
      // Bits weigh 0.5 down to 2^-24, so the sum is exact in a float; the first and third alone
      // give 0.625.
      if ((sl * m) % 64 >= 32) s += t;
      t *= 0.5f;
    }
    entry = s;
  }
  i97_ = 96;
  j97_ = 32;
  c_ = kStartC;
}

float RanmarRandom::Next() {
  float uni = u_[static_cast<std::size_t>(i97_)] - u_[static_cast<std::size_t>(j97_)];
  if (uni < 0.0f) uni += 1.0f;
  u_[static_cast<std::size_t>(i97_)] = uni;
  // Both indices step down together and wrap to 96, keeping their distance around the ring of 97.
  if (--i97_ < 0) i97_ = 96;
  if (--j97_ < 0) j97_ = 96;
  // Subtraction modulo kModulusC: the first call goes from 0.0216 to -0.4346, which wraps to
  // 0.5654.
  c_ -= kStepC;
  if (c_ < 0.0f) c_ += kModulusC;
  uni -= c_;
  if (uni < 0.0f) uni += 1.0f;
  return uni;
}

float RanmarRandom::Gaussian() {
  // The logarithm of zero is infinite, so zero draws are discarded; a call uses at least two
  // numbers.
  float u1 = Next();
  while (u1 == 0.0f) u1 = Next();
  const float u2 = Next();
  return ToFloat(std::cos(static_cast<double>(u2) * kTwoPiDouble) *
                 std::sqrt(-2.0 * std::log(static_cast<double>(u1))));
}

std::vector<float> FractalPatch(RanmarRandom& generator) {
  Grid g(std::size_t{kPatchSize} * kPatchSize, 0.0f);
  DisplaceSquare(g, generator, 0, 0, kPatchSize - 1, kPatchSize - 1, 200.0f, 0.2, 0);
  // The displacement also writes edge midpoints, so the border can be cleared only after it.
  for (int k = 0; k < kPatchSize; ++k) {
    At(g, 0, k) = 0.0f;
    At(g, kPatchSize - 1, k) = 0.0f;
    At(g, k, 0) = 0.0f;
    At(g, k, kPatchSize - 1) = 0.0f;
  }
  return g;
}

}  // namespace quorvel::client::physics
