#include "physics/exact_fma.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvel::client::physics {
namespace {

using U128 = unsigned __int128;

struct Unpacked {
  std::uint64_t mantissa;  // value = mantissa * 2^exponent, mantissa < 2^53
  int exponent;
};

// Finite non-zero doubles only.
Unpacked Unpack(double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) return {fraction, -1074};
  return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

int TopBit(U128 v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 127 - std::countl_zero(high);
  return 63 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// Shifts a non-zero magnitude so that its top bit sits at bit 125, leaving
// room for the carry of one addition.
void Normalise(U128& v, int& exponent) {
  const int shift = 125 - TopBit(v);
  v <<= shift;
  exponent -= shift;
}

// Right shift that folds every bit shifted out into bit 0 (sticky bit).
U128 ShiftRightSticky(U128 v, int shift) {
  if (shift <= 0) return v;
  if (shift >= 128) return v != 0 ? 1 : 0;
  const U128 lost = v & ((U128{1} << shift) - 1);
  return (v >> shift) | (lost != 0 ? 1 : 0);
}

// Rounds magnitude * 2^exponent (magnitude non-zero) to the nearest double.
double Round(U128 magnitude, int exponent, bool negative) {
  const int top = TopBit(magnitude);
  int shift = top - 52;
  // Below the normal range the quantum stays 2^-1074.
  if (exponent + shift < -1074) shift = -1074 - exponent;
  std::uint64_t mantissa = 0;
  if (shift <= 0) {
    mantissa = static_cast<std::uint64_t>(magnitude << -shift);
  } else if (shift < 128) {
    mantissa = static_cast<std::uint64_t>(magnitude >> shift);
    const U128 rest = magnitude & ((U128{1} << shift) - 1);
    const U128 half = U128{1} << (shift - 1);
    if (rest > half || (rest == half && (mantissa & 1) != 0)) ++mantissa;
  }
  int quantum = exponent + shift;
  if (mantissa == (std::uint64_t{1} << 53)) {
    mantissa >>= 1;
    ++quantum;
  }
  std::uint64_t bits = 0;
  if (mantissa >= (std::uint64_t{1} << 52)) {
    const int biased = quantum + 1075;
    if (biased >= 2047) {
      bits = std::uint64_t{0x7ff} << 52;
    } else {
      bits = (static_cast<std::uint64_t>(biased) << 52) | (mantissa & ((std::uint64_t{1} << 52) - 1));
    }
  } else {
    bits = mantissa;  // subnormal or zero: quantum is -1074
  }
  if (negative) bits |= std::uint64_t{1} << 63;
  return std::bit_cast<double>(bits);
}

double SoftFma(double a, double b, double c) {
  if (!std::isfinite(a) || !std::isfinite(b)) return a * b + c;
  if (a == 0 || b == 0) return a * b + c;  // exact zero product: IEEE sum rules
  if (!std::isfinite(c)) return c;         // a finite product cannot change an infinite or NaN c
  // The exact product is non-zero: with c = 0 the result is the rounded product.
  if (c == 0) return a * b;

  const Unpacked ua = Unpack(a);
  const Unpacked ub = Unpack(b);
  const Unpacked uc = Unpack(c);
  U128 product = static_cast<U128>(ua.mantissa) * ub.mantissa;
  int product_exponent = ua.exponent + ub.exponent;
  const bool product_negative = std::signbit(a) != std::signbit(b);
  U128 addend = uc.mantissa;
  int addend_exponent = uc.exponent;
  const bool addend_negative = std::signbit(c);
  Normalise(product, product_exponent);
  Normalise(addend, addend_exponent);

  // Align the smaller exponent to the larger; with both normalised the
  // larger exponent holds the larger magnitude (or equal exponents).
  U128 big = product;
  U128 small = addend;
  int exponent = product_exponent;
  bool big_negative = product_negative;
  bool small_negative = addend_negative;
  int difference = product_exponent - addend_exponent;
  if (difference < 0) {
    big = addend;
    small = product;
    exponent = addend_exponent;
    big_negative = addend_negative;
    small_negative = product_negative;
    difference = -difference;
  }
  small = ShiftRightSticky(small, difference);

  U128 sum = 0;
  bool negative = big_negative;
  if (big_negative == small_negative) {
    sum = big + small;
  } else if (big >= small) {
    sum = big - small;
  } else {
    sum = small - big;
    negative = small_negative;
  }
  if (sum == 0) return 0.0;  // exact cancellation rounds to +0
  return Round(sum, exponent, negative);
}

#if !defined(__FMA__) && (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUORVEL_FMA_AT_RUN_TIME 1
// The processor's fused multiply-add rounds once, as SoftFma does.
__attribute__((target("fma"))) double ProcessorFma(double a, double b, double c) { return __builtin_fma(a, b, c); }

bool ProcessorHasFma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
  }();
  return has;
}
#endif

}  // namespace

double ExactFma(double a, double b, double c) {
#if defined(__FMA__)
  return __builtin_fma(a, b, c);
#else
#if defined(QUORVEL_FMA_AT_RUN_TIME)
  // Finite non-zero operands only: NaNs, infinities and zeros keep the
  // rules SoftFma spells out.
  if (std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && a != 0 && b != 0 && c != 0 && ProcessorHasFma()) {
    return ProcessorFma(a, b, c);
  }
#endif
  return SoftFma(a, b, c);
#endif
}

double SoftwareFma(double a, double b, double c) { return SoftFma(a, b, c); }

}  // namespace quorvel::client::physics
