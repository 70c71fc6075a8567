// The game view's layers against a scripted session: models and view rig,
// lights and effects, the HUD snapshot with the frame's fields, the HUD and
// its overlays, the carried models, the lists and the routes' questions.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "app/game_view.h"
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
#include "tests/support/fake_audio_output.h"
#include "tests/world/effects/effects_test_support.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::client::testing {
namespace {

namespace protocol = server::protocol;

// The physics settings the prediction world is built from. Spawn sends them ahead of the own
// vehicle.
net::Packet ViewPhysics() {
  protocol::PhysicsSessionSettings settings;
  settings.vehicle_defaults = physics::BuildReferenceVehicleDefaults();
  return MakePacket(86, settings);
}

// A team 1 Tank at (100, 100, 200). Several expectations below, such as the target's distance, are
// worked out from this position.
net::Packet OwnTank(std::uint32_t sequence, std::uint32_t id) {
  protocol::TankMessage tank;
  tank.sequence = sequence;
  tank.entity_id = id;
  tank.vehicle_type = 0;
  tank.team = 1;
  tank.position = {100.0f, 100.0f, 200.0f};
  return MakePacket(24, tank);
}

// Wraps a single transient record in the array message that the server would send, so the
// explosion passes through the view's normal packet path.
net::Packet Explosion(Vector3 at) {
  protocol::TransientObject record;
  record.kind = 39;
  record.position = at;
  protocol::TransientArrayMessage message;
  message.objects = {record};
  return MakePacket(13, message);
}

// The sample data with a model that cannot be read under `broken`.
std::filesystem::path BrokenShapeFolder(const std::string& broken) {
  std::filesystem::path root = test_support::UniqueTempPath("game_view_broken_shape");
  tools::WriteSampleDataFolder(root);
  tools::StoredZipWriter zip;
  {
    // The archive lives in its own block so that it is closed before the file it reads from is
    // overwritten below.
    const data::AssetArchive shapes(root / "shapes.zip");
    for (const auto& entry : shapes.Entries()) zip.Add(entry.first, shapes.ReadEntry(entry.first));
  }
  // Three bytes are far too few for a model, so the entry can be found but reading it as a shape
  // fails. That is a different case from a name that is absent.
  zip.Add(broken, {1, 2, 3});
  tools::WriteBinaryFile(root / "shapes.zip", zip.Finish());
  return root;
}

// Counts lines that contain the part, not occurrences, so a line that has it twice counts once.
std::size_t CountOf(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Canvas pixels are palette indices, and index 0 counts as blank.
std::size_t InkedPixels(const ui::UiCanvas& canvas) {
  return static_cast<std::size_t>(
      std::count_if(canvas.Indices().begin(), canvas.Indices().end(), [](std::uint8_t p) { return p != 0; }));
}

// One view with a recording backend and a scripted session. The view is declared after the
// backend, the sounds, the log and the session, so it is destroyed before them; its sound recorder
// and log callback refer to those members and must not outlive them.
class GameViewTest : public ::testing::Test {
 protected:
  GameViewTest() {
    backend.Initialize(640, 480);
    view = std::make_unique<GameView>(
        backend, std::make_unique<RecordingSounds>(sounds), SampleDataFolder(),
        [this](const std::string& line) { logged.push_back(line); },
        [](const GameSession&) {
          return ConnectionView{true, nullptr};
        });
    // Player 3 on team 1 is the local player, matching the team of the Tank that Spawn creates.
    session.local_player_id = 3;
    session.players[3].team = 1;
    session.players[3].name = "Me";
    session.roster_order = {3};
  }
  ~GameViewTest() override {
    // The error code overload does not throw for file system errors, so a folder that cannot be
    // removed does not turn a passing test into a failing one.
    std::error_code ignored;
    if (!broken_data.empty()) std::filesystem::remove_all(broken_data, ignored);
  }

  // The repair pad's model of team 1 cannot be read.
  void BreakPadModel() {
    broken_data = BrokenShapeFolder("repair_2");
    // Swaps the catalogue the models are looked up in. Both tests that use this do so before the
    // first PlaceModels, while the view has not yet tried any model.
    session.asset_catalog = std::make_unique<data::AssetCatalog>(broken_data);
  }

  // The sample map with the prediction world and an own Tank (id 40) in it.
  void Spawn() {
    // The order matters: physics settings, then the world, then the vehicle that is placed in it.
    // A failed assertion here ends Spawn but not the test that called it, because a fatal failure
    // returns only from the current function.
    session.HandlePacket(ViewPhysics(), 1);
    session.HandlePacket(WorldStats("melee"), 1);
    session.HandlePacket(OwnTank(10, 40), 5);
    ASSERT_NE(session.network_world, nullptr);
    ASSERT_NE(session.network_world->LocalVehicle(), nullptr);
  }

  // Puts an entity straight into the session's table without a packet. The sequence grows with
  // each call and starts above the 10 used for the own Tank, so each batch is newer than the one
  // before.
  void Add(std::uint32_t id, int unit, int team, Vector3 at, bool in_play = true) {
    net::EntityUpdate u = LiveThing(id, unit, team, at);
    u.identity_flag = in_play;
    session.entities.ApplyBatch(Batch(++sequence, {u}), 0);
  }

  osk::renderer::testing::RecordingBackend backend;
  std::vector<SoundCall> sounds;
  std::vector<std::string> logged;
  ScriptedSession session;
  std::uint32_t sequence = 100;
  std::unique_ptr<GameView> view;
  world::WorldMesh mesh;
  // Stays empty unless BreakPadModel ran; the destructor uses that to decide whether there is a
  // folder to remove.
  std::filesystem::path broken_data;
};

TEST_F(GameViewTest, ModelsOfVisibleEntitiesAndMissingModelsTriedOnce) {
  Spawn();
  BreakPadModel();
  Add(50, 0, 2, {300, 300, 10});         // a Tank: drawn
  Add(51, 0, 1, {310, 300, 10}, false);  // not in play
  Add(52, 17, 1, {320, 300, 10});        // a flare: never a model
  Add(53, 27, 1, {330, 300, 10});        // a repair pad whose model is broken
  Add(54, 26, 1, {340, 300, 10});        // a refuel pad: a stand-in model
  GameViewControls controls;
  controls.clock = 1000;
  controls.view_height = 360;
  const Camera fallback = MakeLookAtCamera({0, 0, 50}, {100, 100, 0}, 640, 480);
  // Several frames are needed for two of the checks: instances must not pile up, and the broken
  // model must not be tried or logged again.
  for (int frame = 0; frame < 3; ++frame) {
    controls.clock += 40;
    view->PlaceModels(session, mesh, controls, fallback, std::nullopt);
    // Six entities exist and three are drawn: the own Tank first, then 50 and 54. Entity 51 is out
    // of play, 52 has no model of its own and 53 cannot be read.
    ASSERT_EQ(mesh.instances.size(), 3u) << "frame " << frame;  // rebuilt, not accumulated
    EXPECT_EQ(mesh.instances[0].own_vehicle, 1u);
    EXPECT_EQ(mesh.instances[1].own_vehicle, 0u);
    EXPECT_EQ(mesh.instances[1].team, 2);
    EXPECT_FLOAT_EQ(mesh.instances[1].pose.x, 300.0f);
    EXPECT_FLOAT_EQ(mesh.instances[2].pose.x, 340.0f);
  }
  EXPECT_EQ(CountOf(logged, "cannot be drawn"), 1u);
  EXPECT_EQ(view->MissingModels().size(), 1u);

  // Without an own body the models stay and the fallback camera is used.
  session.own_vehicle_id = 0;
  const Camera camera = view->PlaceModels(session, mesh, controls, fallback, std::nullopt);
  EXPECT_EQ(mesh.instances.size(), 3u);  // the Tank 40 is an entity like the others now
  // The translation part of the first row is enough to tell the fallback camera from one placed at
  // the vehicle.
  EXPECT_EQ(camera.view[0][3], fallback.view[0][3]);
  EXPECT_TRUE(view->DrawsOwnModel());
  EXPECT_FALSE(view->CockpitView());
}

TEST_F(GameViewTest, TheRigFollowsTheOwnVehicleAndTheOverrideWins) {
  Spawn();
  GameViewControls controls;
  controls.clock = 1000;
  controls.previous_frame_ms = 960;
  controls.view_height = 360;
  // The second argument is the camera mode to start in: 0 is the cockpit and 1 the chase view.
  view->OnOwnVehicleChange(session, 0, 0.0f, controls.clock);
  const Camera fallback;
  Camera camera = view->PlaceModels(session, mesh, controls, fallback, std::nullopt);
  EXPECT_TRUE(view->CockpitView());
  EXPECT_FALSE(view->DrawsOwnModel());
  // Half of the view height of 360, not half of the 480 rows of the backend: the picture is
  // centred in the part above the panel.
  EXPECT_DOUBLE_EQ(camera.centre_y, 180.0);
  const physics::Vector3 own = session.network_world->PresentationPose(controls.clock).position;
  // The Tank has no yaw, so its nose points along x and a point 100 units further along x must lie
  // in front of the camera.
  const ProjectedPoint ahead = ProjectPoint({own.x + 100.0f, own.y, own.z}, camera);
  EXPECT_GT(ahead.depth, 0.0f);  // the cockpit looks along the vehicle's nose
  EXPECT_GT(camera.far_plane, 100.0f);

  controls.camera_cycles = 1;  // to the chase view: the own model is drawn
  view->PlaceModels(session, mesh, controls, fallback, std::nullopt);
  EXPECT_EQ(view->CameraMode(), 1);
  EXPECT_TRUE(view->DrawsOwnModel());
  EXPECT_FALSE(view->CockpitView());

  // Two steps from mode 1 end at mode 0, as in a ring of three: (1 + 2) mod 3 = 0.
  controls.camera_cycles = 2;  // back to the cockpit, then an override
  view->PlaceModels(session, mesh, controls, fallback, std::nullopt);
  EXPECT_EQ(view->CameraMode(), 0);
  Camera fixed = MakeLookAtCamera({0, 0, 50}, {10, 0, 50}, 640, 480);
  // The step count is applied on each call it is passed to, so it goes back to 0 before the
  // override is tried; otherwise the mode would move on again.
  controls.camera_cycles = 0;
  camera = view->PlaceModels(session, mesh, controls, fallback, fixed);
  // The override was made for 480 rows, yet it comes back centred on 180: it is fitted to the view
  // height like the rig's own camera.
  EXPECT_DOUBLE_EQ(camera.centre_y, 180.0);
  EXPECT_EQ(camera.view[1][3], fixed.view[1][3]);
  // The mode is still the cockpit, but an outside camera can see the vehicle, so the own model is
  // drawn.
  EXPECT_TRUE(view->DrawsOwnModel());
}

// The server may put the own vehicle anywhere a float reaches. The rig's
// camera there is used as long as the renderers can take its rows as floats;
// past that the view keeps the fallback camera, counted and logged once.
TEST(GameViewCameraTest, AVehicleBeyondTheRenderersReachKeepsTheFallbackCamera) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  // Pi / 4, or 45 degrees. A unit row at that angle weighs x and y by about 0.7071 each, so with
  // both at the largest float the sum is about 1.41 times what a float can hold.
  constexpr float kQuarterTurn = 0.7853982f;
  struct Case {
    const char* name;
    Vector3 position;
    float yaw;
    bool fallback;
  };
  const Case cases[] = {
      {"on the map", {100.0f, 100.0f, 200.0f}, kQuarterTurn, false},
      // Facing along an axis, each row reaches one coordinate: the largest float fits.
      {"the largest float, facing along x", {kLargest, kLargest, 0.0f}, 0.0f, false},
      // Half-way between two axes, a row adds both: twice the largest float.
      {"the largest float, facing half-way", {kLargest, kLargest, 0.0f}, kQuarterTurn, true},
  };
  // Each case gets its own view, because the counter and the note that the message was already
  // logged belong to the view and would carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    osk::renderer::testing::RecordingBackend backend;
    ASSERT_TRUE(backend.Initialize(640, 480));
    std::vector<SoundCall> sounds;
    std::vector<std::string> logged;
    GameView view(
        backend, std::make_unique<RecordingSounds>(sounds), SampleDataFolder(),
        [&logged](const std::string& line) { logged.push_back(line); },
        [](const GameSession&) {
          return ConnectionView{true, nullptr};
        });
    ScriptedSession session;
    session.HandlePacket(ViewPhysics(), 1);
    session.HandlePacket(WorldStats("melee"), 1);
    session.HandlePacket(OwnTank(10, 40), 5);
    net::EntityUpdate own;
    own.entity_id = 40;
    // Four bits, 1 to 4, for the four fields set below. The mask says which fields the update
    // carries, so it has to change together with them.
    own.component_mask = 0x1Eu;  // position, velocity, angles, spin
    own.position = c.position;
    own.velocity = Vector3{};
    own.angles = Vector3{0.0f, 0.0f, c.yaw};
    own.spin = Vector3{};
    // Sequence 20 is newer than the 10 of the spawn message, so the update is not discarded as
    // old.
    session.HandlePacket(MakePacket(14, Batch(20, {own})), 10);
    // Makes sure the extreme position really reached the pose the camera is built from; without
    // this the fallback checks could pass or fail for another reason.
    ASSERT_EQ(session.network_world->PresentationPose(1000).position.x, c.position.x);
    view.OnOwnVehicleChange(session, 1, 0.0f, 1000);  // the chase view

    world::WorldMesh mesh;
    GameViewControls controls;
    controls.clock = 1000;
    const Camera fallback = MakeLookAtCamera({0, 0, 50}, {10, 0, 50}, 640, 480);
    // Two frames separate the counter from the log: an unusable camera is counted twice but logged
    // once.
    for (int frame = 0; frame < 2; ++frame) {
      const Camera camera = view.PlaceModels(session, mesh, controls, fallback, std::nullopt);
      // Equal translations in the second row mean that the fallback was returned. The comparison
      // has to match the case's flag in both directions.
      EXPECT_EQ(camera.view[1][3] == fallback.view[1][3], c.fallback) << camera.view[1][3];
      controls.clock += 40;
    }
    EXPECT_EQ(view.UnusableRigCameras(), c.fallback ? 2u : 0u);
    EXPECT_EQ(CountOf(logged, "beyond a float's reach"), c.fallback ? 1u : 0u);
  }
}

TEST_F(GameViewTest, ExplosionsFromServerMessagesLightTheWorld) {
  Spawn();
  world::SceneRenderer renderer(backend);
  // Effects are switched on before the packet arrives, since the explosion is created while the
  // packet is handled.
  view->SetEffectsActive(true);
  view->OnPacket(Explosion({120, 100, 200}), session, 2000);
  EXPECT_EQ(view->GetEffects().Counters().explosions, 1u);
  EXPECT_FALSE(sounds.empty());  // the explosion's sound went to the run's sounds

  GameViewControls controls;
  controls.clock = 2000;
  const Camera camera = view->PlaceModels(session, mesh, controls, Camera{}, std::nullopt);
  renderer.PrepareWorld(*session.world_assets, mesh, false, false);
  // Forgets the calls made while preparing the world, so the Clear found below belongs to
  // DrawWorld.
  backend.ClearCalls();
  // Drawn 100 ms after the explosion, while its light still burns. The true argument is dynamic
  // lighting; the second call passes false and must also remove the light left from this one.
  view->DrawWorld(session, renderer, mesh, camera, 2100, true, GameViewDrawOptions(false));
  ASSERT_EQ(renderer.lights.size(), 1u);
  EXPECT_FLOAT_EQ(renderer.lights[0].x, 120.0f);
  EXPECT_TRUE(std::any_of(backend.Calls().begin(), backend.Calls().end(),
                          [](const auto& call) { return call.operation == "Clear"; }));  // the world pass ran
  view->DrawWorld(session, renderer, mesh, camera, 2100, false, GameViewDrawOptions(false));
  EXPECT_TRUE(renderer.lights.empty());  // dynamic lighting off

  // The explosion's quads are drawn by the effects step.
  backend.ClearCalls();
  view->DrawEffects(session, camera, 2100, false);
  EXPECT_GT(view->GetEffects().Counters().effect_quads, 0u);

  // A world change resets them.
  view->OnPacket(WorldStats("melee"), session, 2200);
  EXPECT_FALSE(view->GetEffects().IsActive());
  EXPECT_TRUE(view->GetEffects().Quads().empty());
}

TEST_F(GameViewTest, AHitTintsThePresentedFrame) {
  Spawn();
  view->SetEffectsActive(true);
  const Camera camera = MakeLookAtCamera({0, 0, 0}, {1, 0, 0}, 640, 480);
  // The first draw sees the Tank before the hit, so that the next one can notice the drop in
  // health and start the fade.
  view->DrawEffects(session, camera, 1000, false);
  session.entities.Find(40)->health = 0.5f;
  view->DrawEffects(session, camera, 1100, false);
  ASSERT_EQ(view->GetEffects().Fade().mode, 1);
  // Lets 50 ms of the fade pass, so that the tint has a strength to show.
  view->DrawEffects(session, camera, 1150, false);

  osk::renderer::testing::RecordingBackend presentation;
  ASSERT_TRUE(presentation.Initialize(4, 4));
  // Opaque black, so any colour read back comes from the fade alone.
  presentation.Clear(0xFF000000u, 1.0f, true, false);
  view->ApplyScreenFade(presentation);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(presentation.ReadPixels(pixels));
  // Red is the lowest byte and blue the third. The first must have grown from 0 while the third
  // stays at 0.
  EXPECT_GT(pixels[0] & 0xFFu, 0u);  // red added
  EXPECT_EQ((pixels[0] >> 16) & 0xFFu, 0u);
}

TEST_F(GameViewTest, SnapshotTakesTheTargetAndTheFramesFields) {
  Spawn();
  // Differs from the own Tank in x alone, 300 against 100, which gives the distance of 200
  // expected below.
  Add(50, 0, 2, {300, 100, 200});
  GameViewControls controls;
  controls.clock = 1000;
  controls.view_height = 360;
  const Camera camera = view->PlaceModels(session, mesh, controls, Camera{}, std::nullopt);
  HudFrameFacts facts;
  facts.clock = 1000;
  facts.actions[5] = 0.75f;
  facts.thrust = 0.5f;
  facts.target_id = 50;
  facts.dock_open = true;
  facts.selected_slot = 8;
  // One entry is switched off in each filter, so that the comparisons below cannot pass on default
  // values.
  facts.filters.marker_kinds[2] = false;
  facts.filters.unit_kinds[27] = false;
  // The result is bound by reference, so everything about h is checked before the next
  // BuildSnapshot call.
  const ui::HudSnapshot& h = view->BuildSnapshot(session, facts, camera, nullptr);
  EXPECT_EQ(h.own_entity, 40u);
  EXPECT_FLOAT_EQ(h.altitude_control, 0.75f);
  EXPECT_FLOAT_EQ(h.thrust, 0.5f);
  EXPECT_TRUE(h.show_reticle);  // the cockpit view
  ASSERT_TRUE(h.target.has_value());
  EXPECT_EQ(h.target->contact.id, 50u);
  EXPECT_NEAR(h.target->distance, 200.0f, 1.0f);
  EXPECT_GT(h.target->model_radius, 1.0f);  // the sample Tank's model
  EXPECT_TRUE(h.world_view);
  EXPECT_TRUE(h.dock_open);
  EXPECT_EQ(h.selected_slot, 8);
  EXPECT_EQ(h.camera.centre_y, camera.centre_y);
  EXPECT_EQ(h.marker_kinds, facts.filters.marker_kinds);
  EXPECT_EQ(h.unit_kinds, facts.filters.unit_kinds);

  facts.map_open = true;
  // No entity has this id, so a target id that leads nowhere must give an empty target and not
  // keep the Tank from the previous snapshot.
  facts.target_id = 51;  // gone
  const ui::HudSnapshot& m = view->BuildSnapshot(session, facts, camera, nullptr);
  EXPECT_FALSE(m.world_view);
  EXPECT_TRUE(m.map_open);
  EXPECT_FALSE(m.target.has_value());

  // The marker layers read the frame's snapshot itself while the HUD is shown;
  // without the HUD they build it; both take the map's filters.
  const ui::HudSnapshot& wide = view->MarkerSnapshot(session, true, 1000, facts.filters);
  EXPECT_EQ(&wide, &view->Snapshot());
  EXPECT_TRUE(wide.map_open);
  EXPECT_EQ(wide.marker_kinds, facts.filters.marker_kinds);
  // Without the HUD the same object is filled anew: the map flag and the jet value fall back to
  // their defaults, and only the filters passed in carry over.
  const ui::HudSnapshot& plain = view->MarkerSnapshot(session, false, 1000, facts.filters);
  EXPECT_EQ(&plain, &view->Snapshot());
  EXPECT_FALSE(plain.map_open);
  EXPECT_FLOAT_EQ(plain.altitude_control, 0.0f);
  EXPECT_EQ(plain.marker_kinds, facts.filters.marker_kinds);
  EXPECT_EQ(plain.unit_kinds, facts.filters.unit_kinds);
}

TEST_F(GameViewTest, HudAndOverlaysDrawOnTheirCanvases) {
  Spawn();
  Add(50, 0, 2, {300, 100, 200});
  ui::UiAssets assets(SampleDataFolder());
  ui::UiCanvas overlay(assets.Palette(), 640, 480, true);
  GameViewControls controls;
  controls.clock = 1000;
  controls.view_height = 360;
  const Camera camera = view->PlaceModels(session, mesh, controls, Camera{}, std::nullopt);
  HudFrameFacts facts;
  facts.clock = 1000;
  facts.target_id = 50;
  view->BuildSnapshot(session, facts, camera, nullptr);

  view->DrawHud(overlay, assets, 1000, true);
  EXPECT_GT(InkedPixels(overlay), 10000u);  // the cockpit panel

  ui::UiCanvas& wide = view->WideHudCanvas(assets.Palette(), 854);
  EXPECT_EQ(&view->WideHudCanvas(assets.Palette(), 854), &wide);  // kept while the width stays
  EXPECT_EQ(view->WideHudCanvas(assets.Palette(), 768).Width(), 768u);
  // Fetched again instead of using the earlier reference, because the request for width 768 has
  // replaced the canvas in between.
  ui::UiCanvas& hud = view->WideHudCanvas(assets.Palette(), 854);
  view->DrawHud(hud, assets, 1000, false);
  EXPECT_GT(InkedPixels(hud), 10000u);

  ui::UiCanvas& marks = view->WideOverlayCanvas(assets.Palette(), 854);
  view->DrawWideOverlay(marks, assets, session, true, false, camera, 360, 1000, MapFilters{});
  const std::size_t with_target = InkedPixels(marks);
  EXPECT_GT(with_target, 0u);  // the target bracket
  EXPECT_DOUBLE_EQ(view->Snapshot().camera.centre_x, camera.centre_x) << "drawn with the camera fitted, then put back";
  // The test does not clear the canvas between the two draws, so fewer inked pixels also show that
  // the call wipes what it drew before.
  view->DrawWideOverlay(marks, assets, session, false, false, camera, 360, 1000, MapFilters{});
  EXPECT_LT(InkedPixels(marks), with_target);

  // Blanks the canvas before each overlay, so that the count belongs to the next draw alone.
  overlay.Clear(0);
  view->DrawZoomLabel(overlay, assets, 0.5f, 360);
  EXPECT_GT(InkedPixels(overlay), 0u);

  overlay.Clear(0);
  view->DrawPlayerList(overlay, assets, session);
  EXPECT_GT(InkedPixels(overlay), 0u);

  overlay.Clear(0);
  view->DrawDebugOverlay(overlay, assets, session, world::SceneDrawStats{}, 1000);
  EXPECT_EQ(InkedPixels(overlay), 0u);  // off until "=" is pressed
}

TEST_F(GameViewTest, CarriedCargoDrawsItsModelAndABrokenOneIsSkipped) {
  Spawn();
  BreakPadModel();
  world::SceneRenderer renderer(backend);
  GameViewControls controls;
  controls.clock = 1000;
  const Camera camera = view->PlaceModels(session, mesh, controls, Camera{}, std::nullopt);
  HudFrameFacts facts;
  facts.clock = 1000;
  // Either operation counts as drawing, so a model that is skipped must not even clear its part of
  // the picture.
  const auto drew = [this] {
    return std::any_of(backend.Calls().begin(), backend.Calls().end(),
                       [](const auto& call) { return call.operation == "Clear" || call.operation == "DrawMesh"; });
  };

  // An uplink held active by the own vehicle: drawn at the carrying block.
  session.uplinks[1] = {1, 40, 3};
  view->BuildSnapshot(session, facts, camera, nullptr);
  ASSERT_EQ(view->Snapshot().active_uplink, 1u);
  backend.ClearCalls();
  view->DrawCarriedModels(session, renderer, backend, 1000);
  EXPECT_TRUE(drew());

  // Carried repair pad cargo (team 1) whose model cannot be read: skipped, logged once.
  session.uplinks[1] = {};
  protocol::CarryingInfoMessage cargo;
  cargo.player_id = 3;
  cargo.carrying = true;
  // Item 2 becomes unit kind 27, the repair pad, whose team 1 model is the broken one.
  cargo.item = 2;
  session.cargo[3] = cargo;
  view->BuildSnapshot(session, facts, camera, nullptr);
  ASSERT_EQ(view->Snapshot().carried_type, 27);
  // A repeated frame must neither throw nor log again, and a failed model must not wipe the
  // carried type that the HUD shows.
  for (int frame = 0; frame < 3; ++frame) {
    backend.ClearCalls();
    EXPECT_NO_THROW(view->DrawCarriedModels(session, renderer, backend, 1000));
    EXPECT_FALSE(drew());
    EXPECT_EQ(view->Snapshot().carried_type, 27) << "the HUD still shows what is carried";
  }
  EXPECT_EQ(CountOf(logged, "repair_2"), 1u);
}

TEST_F(GameViewTest, ChatEntryAndOverlayKeyForTheRoutes) {
  // Builds a key event; the defaults describe a first press, and the repeat flag marks what a held
  // key sends.
  const auto key = [](int code, bool down = true, bool repeat = false) {
    ui::UiEvent e;
    e.kind = ui::UiEventKind::kKey;
    e.key = code;
    e.down = down;
    e.repeat = repeat;
    return e;
  };
  view->LayOutChatPanel({142, 358, 724, 458}, {715, 361, 723, 455});
  EXPECT_EQ(view->GetHud().message_panel.rect.x1, 724);
  EXPECT_EQ(view->GetHud().message_panel.scroll_bar.rect.x0, 715);

  // The result tells the routes what happened: 1 for a key that was taken, 2 for typed text and 3
  // when Enter finishes the line.
  EXPECT_EQ(view->HudMessageKey(key(ui::kUiKeyEquals), 10), 1);
  EXPECT_TRUE(view->DebugOverlay());
  EXPECT_EQ(view->HudMessageKey(key(ui::kUiKeyEquals, true, true), 11), 1);  // a repeat does not toggle
  EXPECT_TRUE(view->DebugOverlay());

  EXPECT_FALSE(view->ChatEntryOpen());
  EXPECT_EQ(view->HudMessageKey(key(ui::kUiKeyEnter), 20), 1);
  EXPECT_TRUE(view->ChatEntryOpen());
  ui::UiEvent text;
  text.kind = ui::UiEventKind::kText;
  text.text = "hi =";
  EXPECT_EQ(view->HudMessageKey(text, 21), 2);
  // While the entry is open the key belongs to the line. The character itself comes as a text
  // event, so the key event is taken but changes nothing.
  EXPECT_EQ(view->HudMessageKey(key(ui::kUiKeyEquals), 22), 1);  // typed into the line, no toggle
  EXPECT_TRUE(view->DebugOverlay());
  EXPECT_EQ(view->HudMessageKey(key(ui::kUiKeyEnter), 23), 3);
  EXPECT_FALSE(view->ChatEntryOpen());
  // The text outlives the closing of the entry until it is read, and reading empties it, so a line
  // cannot be sent twice.
  EXPECT_EQ(view->ChatEntryText(), "hi =");
  EXPECT_EQ(view->ChatEntryText(), "");  // taken once

  // A vehicle change starts the message state afresh.
  view->HudMessageKey(key(ui::kUiKeyEnter), 30);
  view->GetHud().info_queue.push_back("old");
  view->OnOwnVehicleChange(session, 0, 0.0f, 40);
  EXPECT_FALSE(view->ChatEntryOpen());
  EXPECT_TRUE(view->GetHud().info_queue.empty());
}

TEST(GameViewSoundTest, PlaysThroughTheRunsSoundSystem) {
  osk::renderer::testing::RecordingBackend backend;
  backend.Initialize(640, 480);
  // A fake output replaces the audio device, while the sound system itself is the real one.
  world::SoundSystem sound(SampleDataFolder(), std::make_unique<FakeAudioOutput>());
  GameView view(backend, sound, SampleDataFolder());
  view.SetEffectsActive(true);
  view.GetEffects().Explode({0, 0, 0}, 3, 1, 1000, {}, false);  // GENERIC_EXPLOSION
  const world::AudioStats& stats = sound.Stats();
  // Any of the four outcomes proves that the request reached the sound system. Whether the sound
  // is audible is not the point, so the sum is checked and not a single counter.
  EXPECT_GT(stats.voices_played + stats.failed_plays + stats.distance_rejected + stats.limited, 0u);
  view.ResetEffects();
  EXPECT_FALSE(view.GetEffects().IsActive());
}

}  // namespace
}  // namespace quorvel::client::testing
