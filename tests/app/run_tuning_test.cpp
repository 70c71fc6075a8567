// Server values that carry the own vehicle's prediction past a float's range,
// through the real codec to the real run on the recording backend: physics
// sessions whose tunings sit at the codec's extremes, each followed by a spawn
// and a respawn, and the own vehicle put at the float's end by a TRANSLATION.
// The run plays on to its end, and every pose of the own vehicle it draws is
// finite.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "net/framing.h"
#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "physics/movement_tuning.h"
#include "tests/app/run_game_fixture.h"
#include "tests/support/server_message_encoder.h"
#include "tools/fake_game_server/server_wire.h"

namespace quorvel::client {
namespace {

using namespace run_testing;
namespace protocol = server::protocol;
namespace fake = tools::fake_server;
using Bytes = std::vector<std::uint8_t>;

constexpr double kLargestF64 = 1e12;
constexpr float kLargestF32 = 999999995904.0f;  // 1e12 as a float: the codec's bound
const std::string kHeldLine = "The own vehicle's predicted pose would pass a float's range; it is held where it was";

// One field of a vehicle's tuning, set to a value.
struct TuningField {
  const char* name;
  std::function<void(physics::MovementTuning&, double)> set;
  bool f64 = false;
};

std::vector<TuningField> TuningFields() {
  using T = physics::MovementTuning;
  std::vector<TuningField> fields;
  const auto f64 = [&](const char* name, double T::*member) {
    fields.push_back({name, [member](T& t, double v) { t.*member = v; }, true});
  };
  const auto f32 = [&](const char* name, float T::*member) {
    fields.push_back({name, [member](T& t, double v) { t.*member = static_cast<float>(v); }});
  };
  const auto jets = [&](const char* name, float physics::JetTables::*member) {
    fields.push_back({name, [member](T& t, double v) { t.jet_tables.*member = static_cast<float>(v); }});
  };
  const auto curve = [&](const char* name, physics::Curve physics::JetTables::*member) {
    fields.push_back({name, [member](T& t, double v) {
                        for (float& sample : t.jet_tables.*member) sample = static_cast<float>(v);
                      }});
  };
  f64("turn_adjust", &T::turn_adjust);
  f64("move_adjust", &T::move_adjust);
  f64("backward_adjust", &T::backward_adjust);
  f64("strafe_adjust", &T::strafe_adjust);
  f64("maximum_velocity", &T::maximum_velocity);
  f64("low_fuel_level", &T::low_fuel_level);
  f64("maximum_altitude", &T::maximum_altitude);
  f64("speed_height_pickup", &T::speed_height_pickup);
  f64("gravity_percent", &T::gravity_percent);
  f64("gravity", &T::gravity);
  f64("minimum_jet", &T::minimum_jet);
  f64("jet_response", &T::jet_response);
  f64("maximum_fuel", &T::maximum_fuel);
  f64("jump_velocity", &T::jump_velocity);
  f64("jump_acceleration", &T::jump_acceleration);
  f64("jump_fuel_cost", &T::jump_fuel_cost);
  f64("fuel_regeneration", &T::fuel_regeneration);
  f32("density", &T::density);
  f32("friction", &T::friction);
  f32("linear_drag", &T::linear_drag);
  f32("angular_drag", &T::angular_drag);
  f32("active_jet_friction", &T::active_jet_friction);
  f32("acceleration_limit", &T::acceleration_limit);
  jets("max_xy_speed", &physics::JetTables::max_xy_speed);
  jets("jet_abate_max", &physics::JetTables::jet_abate_max);
  jets("tilt_err_mag", &physics::JetTables::tilt_err_mag);
  jets("roll_err_mag", &physics::JetTables::roll_err_mag);
  jets("tilt_max", &physics::JetTables::tilt_max);
  jets("roll_max", &physics::JetTables::roll_max);
  jets("roll_turn_fac", &physics::JetTables::roll_turn_fac);
  jets("roll_strafe_fac", &physics::JetTables::roll_strafe_fac);
  jets("base_react", &physics::JetTables::base_react);
  jets("slope_react", &physics::JetTables::slope_react);
  curve("jet_speed", &physics::JetTables::jet_speed);
  curve("jet_height", &physics::JetTables::jet_height);
  curve("jet_height_consider", &physics::JetTables::jet_height_consider);
  curve("jet_abate", &physics::JetTables::jet_abate);
  curve("speed_roll", &physics::JetTables::speed_roll);
  for (const bool fast : {true, false}) {
    const auto table = [fast](T& t) -> physics::FeedbackTable& {
      return fast ? t.jet_tables.fast_react : t.jet_tables.slow_react;
    };
    const auto scalar = [&](const char* name, float physics::FeedbackTable::*member) {
      fields.push_back({name, [table, member](T& t, double v) { table(t).*member = static_cast<float>(v); }});
    };
    const auto samples = [&](const char* name, physics::Curve physics::FeedbackTable::*member) {
      fields.push_back({name, [table, member](T& t, double v) {
                          for (float& sample : table(t).*member) sample = static_cast<float>(v);
                        }});
    };
    scalar(fast ? "fast_react.abs_max_error" : "slow_react.abs_max_error", &physics::FeedbackTable::abs_max_error);
    scalar(fast ? "fast_react.mul_error" : "slow_react.mul_error", &physics::FeedbackTable::mul_error);
    scalar(fast ? "fast_react.abs_max_prime" : "slow_react.abs_max_prime", &physics::FeedbackTable::abs_max_prime);
    scalar(fast ? "fast_react.mul_prime" : "slow_react.mul_prime", &physics::FeedbackTable::mul_prime);
    scalar(fast ? "fast_react.abs_out" : "slow_react.abs_out", &physics::FeedbackTable::abs_out);
    samples(fast ? "fast_react.raw" : "slow_react.raw", &physics::FeedbackTable::raw);
    samples(fast ? "fast_react.cor" : "slow_react.cor", &physics::FeedbackTable::cor);
    samples(fast ? "fast_react.err" : "slow_react.err", &physics::FeedbackTable::err);
    samples(fast ? "fast_react.prm" : "slow_react.prm", &physics::FeedbackTable::prm);
  }
  return fields;
}

// The reference session the scripted server sends, with the support jets it sends.
protocol::PhysicsSessionSettings ReferenceSession() {
  return protocol::ReadPhysicsSession(fake::PhysicsSession(fake::ScenarioOptions{}.physics_version));
}

struct TuningCase {
  std::string name;
  Bytes message;  // the physics session as the server sends it
};

// Every field of the vehicle's tuning at `value` (the codec's bound for its
// width, with the sign of `value`, or zero), where the codec takes it.
std::vector<TuningCase> CasesAt(int vehicle, int sign) {
  std::vector<TuningCase> cases;
  for (const TuningField& field : TuningFields()) {
    protocol::PhysicsSessionSettings settings = ReferenceSession();
    physics::MovementTuning& tuning = vehicle == 1 ? settings.vehicle_defaults.scout : settings.vehicle_defaults.tank;
    const double value = sign * (field.f64 ? kLargestF64 : static_cast<double>(kLargestF32));
    field.set(tuning, value);
    Bytes message = protocol::testing::EncodePhysicsSession(settings, protocol::kPhysicsSessionV1);
    try {
      protocol::ReadPhysicsSession(message);
    } catch (const protocol::DecodeError&) {
      continue;  // a value the codec refuses never reaches the session
    }
    cases.push_back({std::string(vehicle == 1 ? "Scout " : "Tank ") + field.name + " at " + std::to_string(value),
                     std::move(message)});
  }
  return cases;
}

// What the server sends in one frame: made when it goes out (a spawn takes
// the place of the first spawn and a fresh sequence); nothing when empty.
struct Send {
  bool tcp = false;
  std::function<Bytes()> make;
  const std::string* case_name = nullptr;  // the case this opens
};

// The run against the scripted server's play session: the Tank spawned at
// login, then `sends` one a frame with the player driving, every frame's own
// model checked. Records the case in play when the run went wrong.
class RunTuningTest : public RunGameServerTest {
 protected:
  RunTuningTest() {
    codec.Decode(fake::Translation());
    codec.Decode(fake::Behavior());
  }

  template <typename Message>
  Bytes Encode(std::uint8_t opcode, Message message) {
    net::Packet packet;
    packet.opcode = opcode;
    packet.message = std::move(message);
    return protocol::testing::EncodeServerMessage(packet, codec);
  }

  Bytes Tank(std::uint32_t id, int vehicle, const physics::Vector3& at) {
    protocol::TankMessage tank;
    tank.sequence = NextSequence();
    tank.entity_id = id;
    tank.vehicle_type = static_cast<std::uint32_t>(vehicle);
    tank.team = 1;
    tank.position = {at.x, at.y, at.z};
    return Encode(24, tank);
  }

  Bytes Delete(std::uint32_t id) {
    protocol::DeleteObjectMessage deleted;
    deleted.sequence = NextSequence();
    deleted.objects = {{id, 0}};
    return Encode(21, deleted);
  }

  std::uint32_t NextSequence() { return sequence += 20; }

  // Plays `sends` from the first frame with an own vehicle on, a frame of
  // `frame_ms` each; the login takes fewer than kLoginFrames.
  void Play(const std::vector<Send>& sends) {
    constexpr std::uint32_t kLoginFrames = 80;
    options.frame_limit = static_cast<std::uint32_t>(sends.size()) + kLoginFrames;
    options.camera_mode = 1;  // the chase view: the own model is drawn
    RunState* run = nullptr;
    platform->on_set_up = [&](RunState& s) { run = &s; };
    std::size_t next = 0;
    bool started = false;
    platform->on_window = [&](FakeWindow& window) {
      window.present_cost = std::chrono::milliseconds(frame_ms);
      window.on_pump = [&, w = &window](int pump) {
        server->Poll(static_cast<std::uint64_t>(pump) * static_cast<std::uint64_t>(frame_ms));
        if (!started || next >= sends.size()) return;
        const Send& send = sends[next++];
        if (send.case_name != nullptr) in_play = *send.case_name;
        const Bytes bytes = send.make ? send.make() : Bytes{};
        if (send.tcp) {
          const Bytes frame = net::FrameTcpPayload(bytes);
          platform->link->to_client_stream.insert(platform->link->to_client_stream.end(), frame.begin(), frame.end());
        } else if (!bytes.empty()) {
          platform->link->to_client_datagrams.push_back(bytes);
        }
        // Driving forward and turning all along.
        w->events.push_back(KeyEvent("w", true));
        w->events.push_back(KeyEvent("a", true));
      };
    };
    options.frame_hook = [&](GameSession& session, const world::SceneDrawStats&, world::SoundSystem&,
                             const std::string&, std::uint32_t, std::uint64_t, bool) {
      report = session.counters;
      if (!started && session.own_vehicle_id != 0 && run->world_ready) {
        started = true;
        spawn_place = session.entities.Find(session.own_vehicle_id)->position;
      }
      for (const world::ModelInstance& instance : run->world_mesh->instances) {
        const world::ModelPose& p = instance.pose;
        if (instance.own_vehicle != 0 && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                                           std::isfinite(p.a0) && std::isfinite(p.a1) && std::isfinite(p.a2))) {
          if (unfinite.empty()) unfinite = in_play;
          ++unfinite_frames;
        }
      }
    };
    result = RunGame(options, *platform);
    played = next;
  }

  protocol::Codec codec;
  std::uint32_t sequence = 5000;
  int frame_ms = 100;
  physics::Vector3 spawn_place;
  std::string in_play = "the login";
  std::string unfinite;  // the first case that drew a pose not finite
  int unfinite_frames = 0;
  std::size_t played = 0;
  int result = -1;
  SessionCounters report;
};

// Each field of both vehicles' tunings at the codec's most negative and most
// positive values and at zero: each session is sent mid-game, then the own
// vehicle is removed and spawned anew under it, then the session is sent
// again and the vehicle respawned, driving all along.
class RunTuningTableTest : public RunTuningTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(RunTuningTableTest, EveryTuningTheCodecTakesPlaysToTheRunsEnd) {
  const auto [vehicle, sign] = GetParam();
  const std::vector<TuningCase> cases = CasesAt(vehicle, sign);
  ASSERT_GE(cases.size(), 30u);
  constexpr int kDrivingFrames = 1;
  std::vector<Send> sends;
  std::uint32_t own = fake::kPlayOwnVehicleId;
  std::uint32_t next_id = 3000;
  const auto drive = [&] { sends.insert(sends.end(), kDrivingFrames, Send{}); };
  for (const TuningCase& c : cases) {
    const auto session = [&c] { return c.message; };
    const auto spawn = [this, id = next_id++, vehicle] { return Tank(id, vehicle, spawn_place); };
    const auto respawn = [this, id = next_id++, vehicle] { return Tank(id, vehicle, spawn_place); };
    sends.push_back({false, [this, own] { return Delete(own); }, &c.name});
    sends.push_back({true, session});
    sends.push_back({false, spawn});
    drive();
    sends.push_back({true, session});
    sends.push_back({false, respawn});
    drive();
    own = next_id - 1;
  }
  Play(sends);
  EXPECT_EQ(result, 0) << "in play: " << in_play;
  EXPECT_EQ(played, sends.size()) << "in play: " << in_play;
  EXPECT_EQ(unfinite_frames, 0) << "first in " << unfinite;
  EXPECT_EQ(report.spawns, 1u + 2u * cases.size());
  EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), kHeldLine), report.held_poses != 0 ? 1 : 0);
}

// The road of the corpus input translation_edge_updates: no physics session,
// but a TRANSLATION whose vector rows reach the float's ends, then updates
// that put the own vehicle at the lowest float in position, velocity, angles
// and spin while the player drives. The next predicted step would pass a
// float's range: the vehicle is held where the server put it.
TEST_F(RunTuningTest, ATranslationThatPutsTheOwnVehicleAtTheFloatsEndHoldsItsPose) {
  protocol::TranslationTable table = codec.Table();
  constexpr double kLargest = std::numeric_limits<float>::max();
  for (std::size_t row = 16; row < protocol::kTranslationRows; ++row) {
    table.rows[row].start = kLargest;
    table.rows[row].range = 2.0 * kLargest;
  }
  const Bytes translation = Encode(50, protocol::TranslationMessage{table});
  codec.Decode(translation);
  const auto lowest = [this] {
    constexpr float kLowest = std::numeric_limits<float>::lowest();
    net::EntityUpdate own;
    own.entity_id = fake::kPlayOwnVehicleId;
    own.component_mask = 0x1Eu;  // position, velocity, angles, spin
    own.position = own.velocity = own.angles = own.spin = protocol::Vector3{kLowest, kLowest, kLowest};
    net::Update batch;
    batch.sequence = NextSequence();
    batch.updates = {own};
    return Encode(14, batch);
  };
  const std::string name = "the own vehicle at the lowest float";
  std::vector<Send> sends;
  sends.push_back({true, [translation] { return translation; }, &name});
  for (int i = 0; i < 3; ++i) {
    sends.push_back({false, lowest});
    sends.insert(sends.end(), 3, Send{});
  }
  options.report_file = folder / "report.json";
  Play(sends);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(played, sends.size());
  EXPECT_EQ(unfinite_frames, 0);
  EXPECT_GT(report.held_poses, 0u);
  // The session report tells the mended run from a clean one.
  const JsonValue written = ParsedJson(ReadBytes(options.report_file));
  ASSERT_NE(written.Find("held_poses"), nullptr);
  EXPECT_EQ(written.Find("held_poses")->text, std::to_string(report.held_poses));
  EXPECT_EQ(std::count(platform->log.begin(), platform->log.end(), kHeldLine), 1);
}

INSTANTIATE_TEST_SUITE_P(Tunings, RunTuningTableTest,
                         ::testing::Values(std::pair{0, -1}, std::pair{0, 0}, std::pair{0, 1}, std::pair{1, -1},
                                           std::pair{1, 0}, std::pair{1, 1}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                           const char* sign = info.param.second < 0   ? "MostNegative"
                                              : info.param.second > 0 ? "MostPositive"
                                                                      : "Zero";
                           return std::string(info.param.first == 1 ? "Scout" : "Tank") + sign;
                         });

}  // namespace
}  // namespace quorvel::client
