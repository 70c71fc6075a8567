// Physics sessions whose tunings the codec takes, however far out, through the
// real session's prediction and the game view's drawing steps onto the
// recording backend: every pose of the own vehicle drawn is finite and the
// backend takes every camera, after a spawn and after a respawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/client_preferences.h"
#include "app/game_view.h"
#include "net/protocol/codec.h"
#include "net/protocol/protocol_errors.h"
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
#include "tests/net/session/scripted_play.h"
#include "tests/support/fake_audio_output.h"
#include "tests/support/server_message_encoder.h"
#include "tests/support/unique_temp_path.h"
#include "tests/world/effects/effects_test_support.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::client::testing {
namespace {

namespace protocol = server::protocol;

struct TuningField {
  const char* name;
  std::function<void(physics::MovementTuning&, double)> set;
};

#define QUORVEL_TUNING_FIELD(field)                                                                    \
  TuningField {                                                                                        \
#field, [](physics::MovementTuning & t, double v) { t.field = static_cast<decltype(t.field)>(v); } \
  }

const TuningField kTuningFields[] = {
    QUORVEL_TUNING_FIELD(turn_adjust),
    QUORVEL_TUNING_FIELD(move_adjust),
    QUORVEL_TUNING_FIELD(backward_adjust),
    QUORVEL_TUNING_FIELD(strafe_adjust),
    QUORVEL_TUNING_FIELD(maximum_velocity),
    QUORVEL_TUNING_FIELD(low_fuel_level),
    QUORVEL_TUNING_FIELD(maximum_altitude),
    QUORVEL_TUNING_FIELD(speed_height_pickup),
    QUORVEL_TUNING_FIELD(gravity_percent),
    QUORVEL_TUNING_FIELD(gravity),
    QUORVEL_TUNING_FIELD(minimum_jet),
    QUORVEL_TUNING_FIELD(jet_response),
    QUORVEL_TUNING_FIELD(maximum_fuel),
    QUORVEL_TUNING_FIELD(jump_velocity),
    QUORVEL_TUNING_FIELD(jump_acceleration),
    QUORVEL_TUNING_FIELD(jump_fuel_cost),
    QUORVEL_TUNING_FIELD(fuel_regeneration),
    QUORVEL_TUNING_FIELD(density),
    QUORVEL_TUNING_FIELD(friction),
    QUORVEL_TUNING_FIELD(linear_drag),
    QUORVEL_TUNING_FIELD(angular_drag),
    QUORVEL_TUNING_FIELD(active_jet_friction),
    QUORVEL_TUNING_FIELD(acceleration_limit),
    QUORVEL_TUNING_FIELD(jet_tables.max_xy_speed),
    QUORVEL_TUNING_FIELD(jet_tables.jet_abate_max),
    QUORVEL_TUNING_FIELD(jet_tables.tilt_err_mag),
    QUORVEL_TUNING_FIELD(jet_tables.roll_err_mag),
    QUORVEL_TUNING_FIELD(jet_tables.tilt_max),
    QUORVEL_TUNING_FIELD(jet_tables.roll_max),
    QUORVEL_TUNING_FIELD(jet_tables.roll_turn_fac),
    QUORVEL_TUNING_FIELD(jet_tables.roll_strafe_fac),
    QUORVEL_TUNING_FIELD(jet_tables.base_react),
    QUORVEL_TUNING_FIELD(jet_tables.slope_react),
};

#undef QUORVEL_TUNING_FIELD

// The codec takes a tuning value of at most 1e12 in size; as a float that is
// 999999995904.
constexpr double kCodecLargest = 1e12;

// The sample data, which holds the Scout's models, so that a Scout spawned
// there has a body to predict. Made once per program.
const std::filesystem::path& ScoutDataFolder() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path folder = test_support::UniqueTempPath("view_tunings_data");
    tools::WriteSampleDataFolder(folder);
    return folder;
  }();
  return root;
}

tools::fake_server::ScenarioOptions ScoutPlayOptions() {
  tools::fake_server::ScenarioOptions options = PlayOptions();
  options.data_folder = ScoutDataFolder();
  return options;
}

struct TuningGroup {
  const char* name;
  std::uint32_t vehicle_type;  // 0 Tank, 1 Scout
  double value;
};

class GameViewTuningTest : public ::testing::TestWithParam<TuningGroup> {
 protected:
  GameViewTuningTest() {
    backend.Initialize(640, 480);
    view = std::make_unique<GameView>(
        backend, std::make_unique<RecordingSounds>(sounds), ScoutDataFolder(),
        [this](const std::string& line) { logged.push_back(line); },
        [](const GameSession&) {
          return ConnectionView{true, nullptr};
        });
    session.log_sink = [this](const std::string& line) { session_log.push_back(line); };
  }

  // The physics session with one field of this group's vehicle at `value`,
  // as the codec decodes it; nothing when the codec refuses it.
  std::optional<net::Packet> Session(const TuningField& field, double value) {
    protocol::PhysicsSessionSettings settings;
    settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
    field.set(GetParam().vehicle_type == 1 ? settings.vehicle_defaults.scout : settings.vehicle_defaults.tank, value);
    const std::vector<std::uint8_t> bytes = protocol::testing::EncodeServerMessage(MakePacket(86, settings), codec);
    try {
      return codec.Decode(bytes);
    } catch (const protocol::DecodeError&) {
      return std::nullopt;
    }
  }

  void Spawn(std::uint32_t id) {
    protocol::TankMessage tank;
    tank.sequence = sequence += 20;
    tank.entity_id = id;
    tank.vehicle_type = GetParam().vehicle_type;
    tank.team = 1;
    tank.position = {100.0f, 100.0f, 200.0f};
    session.HandlePacket(MakePacket(24, tank), now);
    ASSERT_EQ(session.own_vehicle_id, static_cast<std::int32_t>(id));
    view->OnOwnVehicleChange(session, 1, 0.0f, now);  // the chase view: the own model is drawn
  }

  void Remove(std::uint32_t id) {
    protocol::DeleteObjectMessage deleted;
    deleted.sequence = sequence += 20;
    deleted.objects = {{id, 0}};
    session.HandlePacket(MakePacket(21, deleted), now);
  }

  // Frames in the run's order: the server's traffic, input, prediction, then
  // the models and view, the world and the effects.
  void Drive(const std::string& in_play, int frames = 2) {
    constexpr std::uint64_t kFrameMs = 200;  // five predicted steps a frame
    for (int frame = 0; frame < frames; ++frame) {
      const std::uint64_t previous = now;
      now += kFrameMs;
      play.server.Poll(now);
      session.Tick(now);
      ActionArray actions{};
      actions[1] = 1.0f;  // turn
      actions[2] = 1.0f;  // forward
      actions[4] = 1.0f;  // jump
      actions[5] = 1.0f;  // jet
      session.ProcessInput(actions, now);
      session.Update(now);
      session.TakePendingPackets();
      if (session.own_vehicle_id == 0 || !session.world_assets) continue;
      GameViewControls controls;
      controls.clock = now;
      controls.previous_frame_ms = previous;
      controls.view_height = 360;
      const Camera camera = view->PlaceModels(session, mesh, controls, fallback, std::nullopt);
      for (const world::ModelInstance& instance : mesh.instances) {
        const world::ModelPose& p = instance.pose;
        if (instance.own_vehicle != 0 && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                                           std::isfinite(p.a0) && std::isfinite(p.a1) && std::isfinite(p.a2))) {
          ADD_FAILURE() << in_play << ", frame " << frame << ": the own vehicle drawn at a pose not finite";
        }
      }
      const Camera scaled = ScaleCameraToViewport(camera, 640, 360);
      try {
        view->DrawWorld(session, renderer, mesh, scaled, now, true, GameViewDrawOptions(false));
        view->DrawEffects(session, scaled, now, false);
      } catch (const std::exception& e) {
        ADD_FAILURE() << in_play << ", frame " << frame << ": " << e.what();
        return;
      }
    }
  }

  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(ScoutDataFolder(), ignored);
  }

  ScriptedPlay play{ScoutPlayOptions()};
  GameSession& session = play.session;
  std::vector<std::string> session_log;
  osk::renderer::testing::RecordingBackend backend;
  std::vector<SoundCall> sounds;
  std::vector<std::string> logged;
  std::unique_ptr<GameView> view;
  world::SceneRenderer renderer{backend};
  world::WorldMesh mesh;
  protocol::Codec codec;
  const Camera fallback = MakeLookAtCamera({0, 0, 50}, {100, 100, 0}, 640, 480);
  std::uint32_t sequence = 5000;  // after the scripted server's own
  std::uint64_t now = 1;
};

// Each tuning field of the group's vehicle: its physics session is sent
// mid-game over the vehicle in play, which drives on; then the vehicle is
// removed and a new one spawned under that session, and drives.
TEST_P(GameViewTuningTest, EveryTuningTheCodecTakesIsDrawnFinite) {
  const TuningGroup& group = GetParam();
  // Logged in to the scripted server on the sample map, its Tank spawned.
  net::ServerConnectionSettings settings;
  settings.handle = "Pilot";
  settings.password = "secret";
  settings.timeout_ms = 5000;
  session.Connect(settings, now);
  for (int frame = 0; frame < 100 && !(session.network_world && session.network_world->LocalVehicle()); ++frame) {
    Drive("the login", 1);
  }
  ASSERT_NE(session.network_world, nullptr);
  ASSERT_EQ(session.Connection().State(), net::kStateReady) << session.Connection().FailureText();
  std::uint32_t own = 4000;
  Spawn(own);
  renderer.PrepareWorld(*session.world_assets, mesh, false, false);
  int taken = 0;
  for (const TuningField& field : kTuningFields) {
    const std::string name = std::string(group.name) + " " + field.name;
    const std::optional<net::Packet> physics = Session(field, group.value);
    if (!physics) continue;  // refused at decode: never reaches the session
    ++taken;
    session.HandlePacket(*physics, now);
    Drive(name + " after a spawn");
    Remove(own);
    Spawn(++own);
    ASSERT_TRUE(session.network_world && session.network_world->LocalVehicle() != nullptr)
        << name << ": the respawned vehicle is predicted";
    Drive(name + " after a respawn");
  }
  // The codec refuses only the limits that must be positive (five, and a
  // negative gravity); every other field is played.
  const int fields = static_cast<int>(std::size(kTuningFields));
  EXPECT_EQ(taken, group.value < 0 ? fields - 6 : group.value == 0 ? fields - 5 : fields);
  const auto held_lines = std::count_if(session_log.begin(), session_log.end(), [](const std::string& line) {
    return line.find("predicted pose would pass a float's range") != std::string::npos;
  });
  EXPECT_EQ(held_lines, session.counters.held_poses != 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Tunings, GameViewTuningTest,
                         ::testing::Values(TuningGroup{"Tank most negative", 0, -kCodecLargest},
                                           TuningGroup{"Tank zero", 0, 0.0},
                                           TuningGroup{"Tank most positive", 0, kCodecLargest},
                                           TuningGroup{"Scout most negative", 1, -kCodecLargest},
                                           TuningGroup{"Scout zero", 1, 0.0},
                                           TuningGroup{"Scout most positive", 1, kCodecLargest}),
                         [](const ::testing::TestParamInfo<TuningGroup>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name)) {
                             if (c != ' ') name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quorvel::client::testing
