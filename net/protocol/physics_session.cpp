/*
 * Decodes the physics session message and turns settings into a byte image for exact comparison.
 * ReadPhysicsSession checks the opcode and version, then reads two tunings, the jet sets and the
 * closing factors through small readers that throw DecodeError on bad values. PhysicsSessionBits
 * walks the same settings through BitImage, and SamePhysicsSession compares two such images. The
 * field lists in ReadTuning and BitImage mirror each other, so a field added to one usually
 * belongs in the other too.
 */
#include "net/protocol/physics_session.h"

#include <bit>
#include <cmath>
#include <string>

#include "net/protocol/bit_reader.h"
#include "net/protocol/protocol_errors.h"

namespace quorvel::server::protocol {
namespace {

using client::physics::Curve;
using client::physics::FeedbackTable;
using client::physics::MovementTuning;
using client::physics::SupportJetSet;

constexpr float kLargestF32 = 999999995904.0f;  // 1e12 rounded to float

// The bound is inclusive. NaN needs the isfinite test, since a comparison with NaN is false and
// would let it through.
float ReadF32(BitReader& r) {
  const float v = std::bit_cast<float>(r.ReadU32());
  if (!std::isfinite(v) || std::fabs(v) > kLargestF32) throw DecodeError("Invalid physics scalar");
  return v;
}

// Joins two words, high one first: 0x3FF00000 followed by 0 gives 1.0. The words are widened to 64
// bits beforehand so that the shift by 32 is defined.
double ReadF64(BitReader& r) {
  const std::uint64_t high = r.ReadU32();
  const std::uint64_t low = r.ReadU32();
  const double v = std::bit_cast<double>((high << 32) | low);
  if (!std::isfinite(v) || std::fabs(v) > 1e12) throw DecodeError("Invalid physics scalar");
  return v;
}

// Accepts just 0 and 1, so a misaligned read is likely to fail here instead of passing as true.
bool ReadBoolean(BitReader& r) {
  const std::uint32_t byte = r.ReadU8();
  if (byte > 1) throw DecodeError("Invalid physics boolean");
  return byte == 1;
}

Curve ReadCurve(BitReader& r) {
  const std::uint32_t count = r.ReadU16();
  // Checked before the allocation, which caps a curve at 128 floats or 512 bytes. HeapBytes relies
  // on this limit for its fixed curve estimate.
  if (count < 2 || count > 128) throw DecodeError("Invalid physics curve length");
  Curve curve(count);
  for (float& sample : curve) sample = ReadF32(r);
  return curve;
}

FeedbackTable ReadFeedbackTable(BitReader& r) {
  FeedbackTable t;
  t.abs_max_error = ReadF32(r);
  t.mul_error = ReadF32(r);
  t.abs_max_prime = ReadF32(r);
  t.mul_prime = ReadF32(r);
  t.abs_out = ReadF32(r);
  t.use_damper = ReadBoolean(r);
  t.raw = ReadCurve(r);
  t.cor = ReadCurve(r);
  t.err = ReadCurve(r);
  t.prm = ReadCurve(r);
  // Zero and negative scales are refused; the other three scalars may have either sign.
  if (!(t.abs_max_error > 0.0f) || !(t.abs_max_prime > 0.0f)) {
    throw DecodeError("Invalid physics feedback scale");
  }
  return t;
}

// The pointer lists set the wire order, so reordering one changes the format. zero_push is not
// read here and keeps its default.
MovementTuning ReadTuning(BitReader& r) {
  MovementTuning m;
  for (double* field :
       {&m.turn_adjust, &m.move_adjust, &m.backward_adjust, &m.strafe_adjust, &m.maximum_velocity, &m.low_fuel_level,
        &m.maximum_altitude, &m.speed_height_pickup, &m.gravity_percent, &m.gravity, &m.minimum_jet, &m.jet_response,
        &m.maximum_fuel, &m.jump_velocity, &m.jump_acceleration, &m.jump_fuel_cost, &m.fuel_regeneration}) {
    *field = ReadF64(r);
  }
  for (float* field :
       {&m.density, &m.friction, &m.linear_drag, &m.angular_drag, &m.active_jet_friction, &m.acceleration_limit}) {
    *field = ReadF32(r);
  }
  auto& jets = m.jet_tables;
  jets.fast_react = ReadFeedbackTable(r);
  jets.slow_react = ReadFeedbackTable(r);
  for (Curve* curve :
       {&jets.jet_speed, &jets.jet_height, &jets.jet_height_consider, &jets.jet_abate, &jets.speed_roll}) {
    *curve = ReadCurve(r);
  }
  for (float* field :
       {&jets.max_xy_speed, &jets.jet_abate_max, &jets.tilt_err_mag, &jets.roll_err_mag, &jets.tilt_max, &jets.roll_max,
        &jets.roll_turn_fac, &jets.roll_strafe_fac, &jets.base_react, &jets.slope_react}) {
    *field = ReadF32(r);
  }
  jets.degen_on_slope = ReadBoolean(r);
  // Gravity may be 0, while the other limits tested here must be above 0. Writing each test as a
  // negated comparison would also refuse NaN.
  if (!(m.maximum_velocity > 0.0) || !(m.maximum_altitude > 0.0) || !(m.gravity >= 0.0) || !(m.maximum_fuel > 0.0) ||
      !(m.density > 0.0f) || !(jets.max_xy_speed > 0.0f)) {
    throw DecodeError("Invalid vehicle physics limits");
  }
  return m;
}

// Collects values as bytes for comparison. The layout is its own and is not the wire format:
// integers are little-endian and lengths take 8 bytes.
class BitImage {
 public:
  void Put(std::uint64_t bits, int bytes) {
    // Lowest byte first, whatever the host's byte order: 0x01020304 with 4 bytes becomes 04 03 02
    // 01.
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  void Put(float v) { Put(std::bit_cast<std::uint32_t>(v), 4); }
  void Put(double v) { Put(std::bit_cast<std::uint64_t>(v), 8); }
  void Put(bool v) { Put(v ? 1u : 0u, 1); }
  void Put(const Curve& curve) {
    Put(static_cast<std::uint64_t>(curve.size()), 8);
    for (const float sample : curve) Put(sample);
  }
  void Put(const std::string& text) {
    // The length prefix keeps neighbouring strings apart: "ab" then "c" would otherwise give the
    // same bytes as "a" then "bc".
    Put(static_cast<std::uint64_t>(text.size()), 8);
    out_.insert(out_.end(), text.begin(), text.end());
  }
  void Put(const FeedbackTable& t) {
    for (const float v : {t.abs_max_error, t.mul_error, t.abs_max_prime, t.mul_prime, t.abs_out}) Put(v);
    Put(t.use_damper);
    for (const Curve* curve : {&t.raw, &t.cor, &t.err, &t.prm}) Put(*curve);
  }
  void Put(const MovementTuning& m) {
    for (const double v :
         {m.turn_adjust, m.move_adjust, m.backward_adjust, m.strafe_adjust, m.maximum_velocity, m.low_fuel_level,
          m.maximum_altitude, m.speed_height_pickup, m.gravity_percent, m.gravity, m.minimum_jet, m.jet_response,
          m.maximum_fuel, m.jump_velocity, m.jump_acceleration, m.jump_fuel_cost, m.fuel_regeneration}) {
      Put(v);
    }
    for (const float v :
         {m.density, m.friction, m.linear_drag, m.angular_drag, m.active_jet_friction, m.acceleration_limit}) {
      Put(v);
    }
    const auto& jets = m.jet_tables;
    Put(jets.fast_react);
    Put(jets.slow_react);
    for (const Curve* curve :
         {&jets.jet_speed, &jets.jet_height, &jets.jet_height_consider, &jets.jet_abate, &jets.speed_roll}) {
      Put(*curve);
    }
    for (const float v : {jets.max_xy_speed, jets.jet_abate_max, jets.tilt_err_mag, jets.roll_err_mag, jets.tilt_max,
                          jets.roll_max, jets.roll_turn_fac, jets.roll_strafe_fac, jets.base_react, jets.slope_react}) {
      Put(v);
    }
    Put(jets.degen_on_slope);
    // Not part of the message, but settings that differ in it still compare as different.
    Put(jets.zero_push);
  }
  // Moves the buffer out, so the image is finished after this call.
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace

// The message version is left out. A version 1 message therefore matches a version 2 message that
// sends visibility 0, if the rest is equal.
std::vector<std::uint8_t> PhysicsSessionBits(const PhysicsSessionSettings& s) {
  BitImage image;
  image.Put(s.step_ms, 4);
  image.Put(s.vehicle_defaults.physics_version);
  image.Put(s.vehicle_defaults.configuration);
  image.Put(s.vehicle_defaults.tank);
  image.Put(s.vehicle_defaults.scout);
  for (const SupportJetSet& set : s.support_jets) {
    for (const auto& jet : set) {
      for (const float v : {jet.position.x, jet.position.y, jet.position.z, jet.direction.x, jet.direction.y,
                            jet.direction.z, jet.reserved}) {
        image.Put(v);
      }
    }
  }
  for (const float v : {s.factor_a, s.factor_b, s.maximum_visibility}) image.Put(v);
  return image.Take();
}

bool SamePhysicsSession(const PhysicsSessionSettings& a, const PhysicsSessionSettings& b) {
  return PhysicsSessionBits(a) == PhysicsSessionBits(b);
}

SupportJetSet DefaultSessionJets() {
  SupportJetSet set{};
  for (auto& jet : set) {
    jet.position = {0.0f, 0.0f, 0.0f};
    jet.direction = {0.0f, 0.0f, -1.0f};
    jet.reserved = 0.0f;
  }
  return set;
}

PhysicsSessionSettings ReadPhysicsSession(std::span<const std::uint8_t> message) {
  BitReader r(message);
  if (r.ReadU8() != 86) throw DecodeError("Invalid physics session opcode");
  const std::uint32_t version = r.ReadU32();
  if (version != kPhysicsSessionV1 && version != kPhysicsSessionV2) {
    throw DecodeError("Invalid physics session version");
  }
  PhysicsSessionSettings s;
  s.step_ms = r.ReadU32();
  // Keeps step_ms at 1 or more, so a decoded session has no zero-length step.
  if (s.step_ms < 1 || s.step_ms > 550) throw DecodeError("Invalid physics tick duration");
  s.vehicle_defaults.physics_version = r.ReadString();
  s.vehicle_defaults.configuration = r.ReadString();
  s.vehicle_defaults.tank = ReadTuning(r);
  s.vehicle_defaults.scout = ReadTuning(r);
  for (SupportJetSet& set : s.support_jets) {
    for (auto& jet : set) {
      jet.position.x = ReadF32(r);
      jet.position.y = ReadF32(r);
      jet.position.z = ReadF32(r);
      jet.direction.x = ReadF32(r);
      jet.direction.y = ReadF32(r);
      jet.direction.z = ReadF32(r);
      // Stored as a float, so PhysicsSessionBits writes four bytes for what is one byte on the
      // wire.
      jet.reserved = ReadBoolean(r) ? 1.0f : 0.0f;  // the jet's flag byte
    }
  }
  s.factor_a = ReadF32(r);
  s.factor_b = ReadF32(r);
  // Version 1 ends before this field, and maximum_visibility then keeps its default of 0.
  if (version == kPhysicsSessionV2) {
    s.maximum_visibility = ReadF32(r);
    const float v = s.maximum_visibility;
    // 0 stands for not given and skips the range test. Otherwise 100 and 1000000 are both
    // accepted, while 50 or a negative value fails.
    if (v != 0.0f && (v < 100.0f || v > 1000000.0f)) throw DecodeError("Invalid maximum visibility");
  }
  // Must follow the version 2 field, which would otherwise still be unread at this point.
  r.ExpectEnd();
  return s;
}

}  // namespace quorvel::server::protocol
