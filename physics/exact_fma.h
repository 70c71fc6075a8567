#pragma once

namespace quorvel::client::physics {

/// a * b + c with a single rounding to nearest-even, on every build: the
/// Windows runtime's fma cannot be trusted to round once.
double ExactFma(double a, double b, double c);
/// ExactFma worked out in integers, as on a processor without the
/// instruction.
double SoftwareFma(double a, double b, double c);

}  // namespace quorvel::client::physics
