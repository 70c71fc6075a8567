/*
 * Holds the support jet positions of the two vehicle classes, and the curve and feedback
 * arithmetic that the tuning tables are used with. FeedbackTable::Evaluate normalises an error and
 * its rate, looks both up through EvaluateCurve and blends the results into one bounded output.
 */
#include "physics/movement_tuning.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "maths/vector3.h"

namespace quorvel::client::physics {
namespace {

// The order is front -y, front +y, rear -y, rear +y, and all four point straight down.
SupportJetSet MakeJetSet(float front_x, float rear_x, float y, float z) {
  const Vector3 down{0.0f, 0.0f, -1.0f};
  return {SupportJet{{front_x, -y, z}, down, 0.0f}, SupportJet{{front_x, y, z}, down, 0.0f},
          SupportJet{{rear_x, -y, z}, down, 0.0f}, SupportJet{{rear_x, y, z}, down, 0.0f}};
}

}  // namespace

SupportJetSet TankSupportJets() {
  return MakeJetSet(3.334503173828125f, -4.6044921875f, 2.5984954833984375f, -1.3065032958984375f);
}

SupportJetSet TankSupportJetsTeam2() {
  return MakeJetSet(2.8860015869140625f, -4.5619964599609375f, 2.47650146484375f, -1.149993896484375f);
}

SupportJetSet ScoutSupportJets() {
  return MakeJetSet(1.858428955078125f, -2.07080078125f, 4.141632080078125f, -1.43365478515625f);
}

SupportJetSet ScoutSupportJetsTeam2() {
  return MakeJetSet(1.173797607421875f, -5.548828125f, 3.89483642578125f, -1.227142333984375f);
}

// For samples 0, 10, 20 and t = 0.75, n is 2 and n * t is 1.5, so i is 1, the segment starts at
// 0.5, f is 0.5 and the result is 15.
float EvaluateCurve(const Curve& curve, float t) {
  if (curve.empty()) return 0.0f;
  if (curve.size() == 1 || t <= 0.0f) return curve.front();
  if (t >= 1.0f) return curve.back();
  // A NaN position has no sample; converting it to an index would be undefined.
  if (std::isnan(t)) return std::numeric_limits<float>::quiet_NaN();
  const float n = static_cast<float>(curve.size() - 1);
  std::size_t i = static_cast<std::size_t>(n * t);
  // Keeps i + 1 inside the curve.
  if (i > curve.size() - 2) i = curve.size() - 2;
  const float step = 1.0f / n;
  const float start = step * static_cast<float>(i);
  const float f = static_cast<float>((static_cast<double>(t) - static_cast<double>(start)) * static_cast<double>(n));
  const double s0 = curve[i];
  const double s1 = curve[i + 1];
  return static_cast<float>(s0 + static_cast<double>(f) * (s1 - s0));
}

float FeedbackTable::Evaluate(float error, float rate) const {
  // Both maxima must be positive; the table parser enforces this for loaded files.
  const float error_scale = 1.0f / abs_max_error;
  const float rate_scale = 1.0f / abs_max_prime;
  float a = Clamp(error * error_scale, -1.0f, 1.0f);
  float b = Clamp(rate * rate_scale, -1.0f, 1.0f);
  float c = Clamp(static_cast<float>(static_cast<double>(mul_error) * error * error_scale), -1.0f, 1.0f);
  float d = Clamp(static_cast<float>(static_cast<double>(mul_prime) * rate_scale * rate), -1.0f, 1.0f);
  const bool c_negative = c < 0.0f;
  const bool d_negative = d < 0.0f;
  // The curves cover [0, 1] only, so the sign is taken off for the lookup and put back on the
  // result.
  if (c_negative) {
    c = -c;
    a = -a;
  }
  if (d_negative) {
    d = -d;
    b = -b;
  }
  float r = EvaluateCurve(raw, c);
  // Negated so that, with positive curve values and gains, a positive rate pulls the output down.
  float q = -EvaluateCurve(cor, d);
  float wr = 1.0f;
  float we = 1.0f;
  if (use_damper) {
    // The weights cross over: the error decides how much the rate term counts, and the rate how
    // much the error term does.
    wr = EvaluateCurve(prm, a);
    we = EvaluateCurve(err, b);
  }
  if (c_negative) r = -r;
  if (d_negative) q = -q;
  const float sum = static_cast<float>(static_cast<double>(wr) * q + static_cast<double>(we) * r);
  return Clamp(sum, -1.0f, 1.0f) * abs_out;
}

}  // namespace quorvel::client::physics
