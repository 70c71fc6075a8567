// Status tables of the host functions: the checks every function shares, the
// session gate, record sizes, movement values, drawing and the frame's hooks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "physics/movement_tuning.h"
#include "renderer/window/window_event.h"
#include "tests/mods/host/mod_host_fixture.h"
#include "tools/sample_data/sample_tables.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client {
namespace {

using Call = std::function<std::int32_t(const HostApi& api, void* context, std::uint64_t generation)>;

// One row of the table that the shared checks walk. session_bound marks the functions that must
// turn away a mod other than the session mod.
struct Function {
  const char* name;
  bool session_bound;
  Call call;
};

// Each function with arguments that pass its own checks.
std::vector<Function> Functions() {
  // Static, because the lambdas below have no captures and run after this function has returned.
  // All rows share these buffers, so the calls must not overlap in time.
  static ModSessionSnapshot snapshot;
  static ModVehicleState vehicle;
  static ModEntity entities[4];
  static ModRayHit ray;
  static ModMovementProfile profile;
  static ModOwnerPolicy policy;
  static char text[64];
  static std::uint8_t bytes[1400];
  static std::uint32_t count;
  static const float point[3] = {0.0f, 0.0f, 0.0f};
  static const float tuning[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  return {
      {"read_setting", false,
       [](const HostApi& a, void* c, std::uint64_t) { return a.read_setting(c, "k", "d", text, sizeof text); }},
      {"get_session_snapshot", false,
       [](const HostApi& a, void* c, std::uint64_t) {
         // The caller states the record's size before the call; a size that is one byte off is
         // refused with 1, which would hide the check under test.
         snapshot.size = sizeof snapshot;
         return a.get_session_snapshot(c, &snapshot);
       }},
      {"get_vehicle_state", false,
       [](const HostApi& a, void* c, std::uint64_t) {
         vehicle.size = sizeof vehicle;
         return a.get_vehicle_state(c, &vehicle);
       }},
      {"list_entities", false,
       [](const HostApi& a, void* c, std::uint64_t) { return a.list_entities(c, entities, 4, &count); }},
      {"query_ray", false,
       [](const HostApi& a, void* c, std::uint64_t) {
         ray.size = sizeof ray;
         return a.query_ray(c, point, point, 0, &ray);
       }},
      {"read_link_token", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.read_link_token(c, g, text, sizeof text); }},
      {"send_packet", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.send_packet(c, g, 1, bytes, 4); }},
      {"deliver_packet", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.deliver_packet(c, g, 1, bytes, 4); }},
      {"get_movement_profile", false,
       [](const HostApi& a, void* c, std::uint64_t) {
         // The set_movement_profile row sends this same record and does not set the size itself,
         // so this row has to stay ahead of it in the table.
         profile.size = sizeof profile;
         return a.get_movement_profile(c, &profile);
       }},
      {"set_movement_profile", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.set_movement_profile(c, g, &profile); }},
      {"commit_readiness", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.commit_readiness(c, g, 1, 1); }},
      {"set_owner_policy", true,
       [](const HostApi& a, void* c, std::uint64_t g) {
         policy.size = sizeof policy;
         // This function takes no generation argument: the record carries it, so it has to be
         // filled in before each call.
         policy.generation = g;
         return a.set_owner_policy(c, &policy);
       }},
      {"open_udp_socket", true, [](const HostApi& a, void* c, std::uint64_t g) { return a.open_udp_socket(c, g, 9); }},
      {"send_datagram", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.send_datagram(c, g, bytes, 4); }},
      {"receive_datagram", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.receive_datagram(c, g, bytes, 1400, &count); }},
      {"draw_text", false, [](const HostApi& a, void* c, std::uint64_t) { return a.draw_text(c, 0, 0, 0, 1, "x"); }},
      {"fill_rect", false, [](const HostApi& a, void* c, std::uint64_t) { return a.fill_rect(c, 0, 0, 1, 1, 1); }},
      {"draw_image", false, [](const HostApi& a, void* c, std::uint64_t) { return a.draw_image(c, "x", 0, 0); }},
      {"fail_session", true, [](const HostApi& a, void* c, std::uint64_t g) { return a.fail_session(c, g, "x"); }},
      {"set_input_tuning", true,
       [](const HostApi& a, void* c, std::uint64_t g) { return a.set_input_tuning(c, g, tuning); }},
  };
}

// Fixture for the host function tests: it brings up three mods and a connecting session, after
// which a test calls through the function table stored in a mod's record. A test that needs its
// own data folder sets data_folder_ before SelectAndConnect.
class ModHostApi : public ModHostFixture {
 protected:
  // The session mod s and the plain mod a, in a session that is connecting.
  void SelectAndConnect() {
    AddMod(testing::kSessionMod);
    AddMod(testing::kGoodA);
    AddMod(testing::kGoodB);
    options_.session_mod_id = "s";
    Select("[mods]\na=true\nb=true\ns=true\n");
    // The 10 is the time of the connection and comes back as the [10] in front of the log lines
    // that the tests look for.
    session_.Connect(net::ServerConnectionSettings{}, 10);
  }
  std::uint64_t Generation() { return host_->Internals().generation; }
};

// The statuses as these tests use them: 0 is success, 1 a bad argument or record, 2 not possible
// now, 3 a caller or moment that is refused, and 4 a failure that is also logged.
TEST_F(ModHostApi, ChecksEveryFunctionShares) {
  SelectAndConnect();
  // The calls below pass the generation as a plain 1. If the current one were different, a refusal
  // for a stale generation could pass for the refusal under test.
  ASSERT_EQ(Generation(), 1u);
  const HostApi& session_api = Record("s").api;
  const HostApi& plain_api = Record("a").api;
  for (const Function& f : Functions()) {
    SCOPED_TRACE(f.name);
    // A null context names no mod, so the answer is 1 for a bad argument, even from functions that
    // would otherwise answer 3.
    EXPECT_EQ(f.call(session_api, nullptr, 1), 1);
    std::int32_t status = -1;
    // Any thread but the host's own gets 3. Joining at once keeps the shared static buffers to one
    // thread at a time, and the starting -1 cannot be mistaken for an answer.
    std::thread([&] { status = f.call(session_api, session_api.context, 1); }).join();
    EXPECT_EQ(status, 3);
    // Only the session mod may act on the session (set_input_tuning: "not now").
    const std::string name = f.name;
    // get_movement_profile takes no generation, so it is not marked session_bound, yet a plain mod
    // is refused there too.
    if (f.session_bound || name == "get_movement_profile") {
      EXPECT_EQ(f.call(plain_api, plain_api.context, 1), name == "set_input_tuning" ? 2 : 3);
    }
    // Drawing only inside the caller's own on_draw.
    if (name.rfind("draw_", 0) == 0 || name == "fill_rect") {
      // No on_draw is running here, so even a healthy mod on the right thread is refused.
      EXPECT_EQ(f.call(plain_api, plain_api.context, 1), 3);
    }
  }
  // A failed mod gets 3 from everything; its log lines are still written.
  Record("s").failed = true;
  // The arguments, the thread and the generation are the good ones, so the failed flag alone
  // accounts for each 3.
  for (const Function& f : Functions()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.call(session_api, session_api.context, 1), 3);
  }
  session_api.log(session_api.context, kModLogWarning, "still here");
  EXPECT_TRUE(Logged("[10][s][warning] still here"));
  Record("s").failed = false;
}

// Sends each sized record with a size one too small and one too large. Both must give 1, so a mod
// built against another layout is turned away before the host reads or writes its fields.
TEST_F(ModHostApi, RecordsOneByteOffAreRefusedAndLeftAlone) {
  SelectAndConnect();
  const HostApi& api = Record("s").api;
  struct Case {
    const char* name;
    std::function<std::int32_t(std::uint32_t size_change)> call;
  };
  // Each out-record is filled with 0xAB; a refusal must leave every byte.
  std::vector<std::uint8_t> memory(1024);
  // The size is the first four bytes of a record, written over the 0xAB pattern. The buffer is
  // larger than the biggest record, 784 bytes, so a write past a record's end is seen as well.
  auto fill = [&](std::size_t size, std::uint32_t change) {
    std::memset(memory.data(), 0xAB, memory.size());
    const std::uint32_t value = static_cast<std::uint32_t>(size) + change;
    std::memcpy(memory.data(), &value, 4);
  };
  const std::uint64_t g = Generation();
  const float point[3] = {0.0f, 0.0f, 0.0f};
  const Case cases[] = {
      {"snapshot",
       [&](std::uint32_t d) {
         fill(sizeof(ModSessionSnapshot), d);
         return api.get_session_snapshot(api.context, reinterpret_cast<ModSessionSnapshot*>(memory.data()));
       }},
      {"vehicle",
       [&](std::uint32_t d) {
         fill(sizeof(ModVehicleState), d);
         return api.get_vehicle_state(api.context, reinterpret_cast<ModVehicleState*>(memory.data()));
       }},
      {"ray",
       [&](std::uint32_t d) {
         fill(sizeof(ModRayHit), d);
         return api.query_ray(api.context, point, point, 0, reinterpret_cast<ModRayHit*>(memory.data()));
       }},
      {"movement profile",
       [&](std::uint32_t d) {
         fill(sizeof(ModMovementProfile), d);
         return api.get_movement_profile(api.context, reinterpret_cast<ModMovementProfile*>(memory.data()));
       }},
      {"set movement profile",
       [&](std::uint32_t d) {
         fill(sizeof(ModMovementProfile), d);
         return api.set_movement_profile(api.context, g, reinterpret_cast<ModMovementProfile*>(memory.data()));
       }},
      {"owner policy",
       [&](std::uint32_t d) {
         // The generation in this record is 0xAB filler, and a wrong generation alone gives 3. The
         // expected 1 therefore shows that the size is checked first.
         fill(sizeof(ModOwnerPolicy), d);
         return api.set_owner_policy(api.context, reinterpret_cast<ModOwnerPolicy*>(memory.data()));
       }},
  };
  for (const Case& c : cases) {
    // The -1 becomes 4294967295 and the sum in fill wraps round: 504 + 4294967295 gives 503 in 32
    // bits, one less than the snapshot's size.
    for (const std::uint32_t change : {static_cast<std::uint32_t>(-1), 1u}) {
      SCOPED_TRACE(std::string(c.name) + (change == 1 ? " +1" : " -1"));
      EXPECT_EQ(c.call(change), 1);
      // Starts at 4 because the test itself wrote the size there. The assert stops at the first
      // changed byte instead of reporting up to 1020 of them.
      for (std::size_t i = 4; i < memory.size(); ++i) {
        ASSERT_EQ(memory[i], 0xAB) << "byte " << i;
      }
    }
  }
  ModSessionSnapshot* null_snapshot = nullptr;
  EXPECT_EQ(api.get_session_snapshot(api.context, null_snapshot), 1);
  EXPECT_EQ(api.set_owner_policy(api.context, nullptr), 1);
}

TEST_F(ModHostApi, SessionQueriesBeforeThereIsAnything) {
  SelectAndConnect();
  const HostApi& api = Record("a").api;
  ModVehicleState vehicle{};
  vehicle.size = sizeof vehicle;
  EXPECT_EQ(api.get_vehicle_state(api.context, &vehicle), 2);  // no vehicle yet
  // Starts at 99 so that the 0 checked below must have been written by the host.
  std::uint32_t count = 99;
  EXPECT_EQ(api.list_entities(api.context, nullptr, 0, &count), 0);
  EXPECT_EQ(count, 0u);
  // A null array is accepted only with a capacity of 0, which asks for the count alone. The count
  // pointer itself is required even then.
  EXPECT_EQ(api.list_entities(api.context, nullptr, 1, &count), 1);
  EXPECT_EQ(api.list_entities(api.context, nullptr, 0, nullptr), 1);
  ModRayHit hit{};
  hit.size = sizeof hit;
  const float from[3] = {0.0f, 0.0f, 0.0f};
  const float nan[3] = {0.0f, std::nanf(""), 0.0f};
  // There is no prediction world in any of these three calls, so the two answers of 1 show that
  // the arguments are checked before the world is looked for.
  EXPECT_EQ(api.query_ray(api.context, from, nan, 0, &hit), 1);
  EXPECT_EQ(api.query_ray(api.context, from, from, -1, &hit), 1);
  EXPECT_EQ(api.query_ray(api.context, from, from, 0, &hit), 2);  // no prediction world

  const HostApi& provider = Record("s").api;
  char token[8] = "?";
  EXPECT_EQ(provider.read_link_token(provider.context, Generation(), token, sizeof token), 2);
  const std::uint8_t bytes[2] = {1, 2};
  EXPECT_EQ(provider.send_packet(provider.context, Generation(), 4, bytes, 2), 1);  // route 4 is delivery only
  EXPECT_EQ(provider.send_packet(provider.context, Generation(), 1, bytes, 0), 1);
  EXPECT_EQ(provider.send_packet(provider.context, Generation(), 1, nullptr, 2), 1);
  EXPECT_EQ(provider.deliver_packet(provider.context, Generation(), 3, bytes, 2), 1);  // not a delivery route
  // 65536 is one more than 16 bits can hold. The array has only two bytes, so the length must be
  // refused before any data is read.
  EXPECT_EQ(provider.deliver_packet(provider.context, Generation(), 1, bytes, 65536), 1);
  // Requests wait for Ready: the connection's refusal is a failure, logged.
  EXPECT_EQ(provider.send_packet(provider.context, Generation(), 3, bytes, 2), 4);
  EXPECT_TRUE(Logged("[10][s][error] Connection is not ready"));
  // The two refused commits must leave readiness open, since the valid one after them has to
  // succeed.
  EXPECT_EQ(provider.commit_readiness(provider.context, Generation(), 2, 1), 1);
  EXPECT_EQ(provider.commit_readiness(provider.context, Generation(), 1, -1), 1);
  EXPECT_EQ(provider.commit_readiness(provider.context, Generation(), 1, 1), 0);
}

// Reads the default profile, then sends copies of it with changed values, and checks what the
// session received and that the host still reports the defaults.
TEST_F(ModHostApi, MovementProfileValues) {
  SelectAndConnect();
  const HostApi& api = Record("s").api;
  ModMovementProfile defaults{};
  defaults.size = sizeof defaults;
  ASSERT_EQ(api.get_movement_profile(api.context, &defaults), 0);
  const physics::VehicleDefaults reference = physics::BuildReferenceVehicleDefaults();
  EXPECT_EQ(defaults.step_ms, 40u);
  EXPECT_EQ(defaults.tank.gravity, reference.tank.gravity);
  EXPECT_EQ(defaults.scout.acceleration_limit, reference.scout.acceleration_limit);
  EXPECT_EQ(defaults.ratio_a, 0.8f);
  // The first index of support_jets picks a set and the second a jet in it: set 1 is the Tank of
  // team 2, set 2 the Scout.
  EXPECT_EQ(defaults.support_jets[2][1].position[0], physics::ScoutSupportJets()[1].position.x);
  EXPECT_EQ(defaults.support_jets[1][3].direction[2], physics::TankSupportJetsTeam2()[3].direction.z);

  struct Case {
    const char* name;
    std::function<void(ModMovementProfile&)> change;
    std::int32_t status;
  };
  const double nan = std::nan("");
  // The accepted rows stand at the limits: step 100 passes and 101 does not, gravity 1e8 passes
  // while an acceleration limit of 2e8 does not. The last row must be an accepted one, because its
  // step of 20 and jet flag of 1 are what the session is checked for afterwards.
  const Case cases[] = {
      {"gravity -1", [](ModMovementProfile& p) { p.tank.gravity = -1.0; }, 1},
      {"turn_adjust not a number", [&](ModMovementProfile& p) { p.scout.turn_adjust = nan; }, 1},
      {"acceleration_limit above 1e8", [](ModMovementProfile& p) { p.tank.acceleration_limit = 2e8f; }, 1},
      {"maximum_fuel 0", [](ModMovementProfile& p) { p.tank.maximum_fuel = 0.0; }, 1},
      {"scout density 0", [](ModMovementProfile& p) { p.scout.density = 0.0f; }, 1},
      {"maximum_velocity 0", [](ModMovementProfile& p) { p.scout.maximum_velocity = 0.0; }, 1},
      {"step 0", [](ModMovementProfile& p) { p.step_ms = 0; }, 1},
      {"step 101", [](ModMovementProfile& p) { p.step_ms = 101; }, 1},
      {"jet flag 2", [](ModMovementProfile& p) { p.support_jets[3][3].flag = 2; }, 1},
      {"jet direction infinite",
       [](ModMovementProfile& p) { p.support_jets[0][0].direction[1] = std::numeric_limits<float>::infinity(); }, 1},
      {"ratio_a 1.5", [](ModMovementProfile& p) { p.ratio_a = 1.5f; }, 1},
      {"ratio_b below 0", [](ModMovementProfile& p) { p.ratio_b = -0.1f; }, 1},
      {"bounds", [](ModMovementProfile& p) { p.step_ms = 100, p.tank.gravity = 1e8, p.ratio_b = 0.0f; }, 0},
      {"step 20, jet flag 1",
       [](ModMovementProfile& p) {
         p.step_ms = 20;
         p.support_jets[3][3].flag = 1;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so that a bad value from one row cannot cause the refusal of the
    // next.
    ModMovementProfile profile = defaults;
    c.change(profile);
    EXPECT_EQ(api.set_movement_profile(api.context, Generation(), &profile), c.status);
  }
  // The session took the last one; the profile the host reports stays the default.
  ASSERT_TRUE(session_.physics_settings.has_value());
  EXPECT_EQ(session_.physics_settings->step_ms, 20u);
  // The whole-number jet flag 1 of the mod's record arrives in the session as the float 1.0.
  EXPECT_EQ(session_.physics_settings->support_jets[3][3].reserved, 1.0f);
  EXPECT_EQ(session_.physics_settings->vehicle_defaults.tank.jet_tables.max_xy_speed,
            reference.tank.jet_tables.max_xy_speed);
  ModMovementProfile again{};
  again.size = sizeof again;
  ASSERT_EQ(api.get_movement_profile(api.context, &again), 0);
  // Byte for byte: the mod interface has a fixed layout without padding.
  EXPECT_EQ(std::memcmp(&again, &defaults, sizeof again), 0);  // NOLINT(bugprone-suspicious-memory-comparison)
  // Value refusals are silent; the session's own refusal is a logged failure.
  for (const std::string& line : LogLines()) EXPECT_EQ(line.find("Invalid movement tuning"), std::string::npos);
  // A vehicle id other than 0 means the vehicle has spawned. The default values pass the host's
  // own checks, so the 4 comes from the session, which takes movement only before that point.
  session_.own_vehicle_id = 5;
  EXPECT_EQ(api.set_movement_profile(api.context, Generation(), &defaults), 4);
  EXPECT_TRUE(Logged("[10][s][error] Configure movement before readiness/spawn"));
  session_.own_vehicle_id = 0;
}

// A data folder with the sample movement tables, removed again at the end.
struct TablesFolder {
  TablesFolder() {
    // Clears what an earlier run may have left, so that the folder holds the sample tables and
    // nothing else.
    std::filesystem::remove_all(path);
    tools::WriteSampleMovementTables(path);
  }
  ~TablesFolder() {
    // The overload with an error code does not throw when a file cannot be removed; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Declared last, but its initialiser runs before the constructor's body, which already uses it.
  std::filesystem::path path = quorvel::test_support::UniqueTempPath("mod_host_tables");
};

// The movement the session is given keeps the Tank's tables of the data
// folder the host was made with, not the built-in reference tables.
TEST_F(ModHostApi, MovementProfileKeepsTheDataFoldersTables) {
  const TablesFolder data;
  // A title word, a count and the samples: values of our own, unlike the reference curve.
  std::ofstream(data.path / "tables" / "tank_jet_abate.pcw", std::ios::binary) << "abate\n3\n0.25 0.5 1\n";
  // The temporary stream above closed its file at the end of its statement, so the table is
  // complete on disk. The folder has to be set before the host is made.
  data_folder_ = data.path;
  SelectAndConnect();
  const HostApi& api = Record("s").api;
  ModMovementProfile profile{};
  profile.size = sizeof profile;
  ASSERT_EQ(api.get_movement_profile(api.context, &profile), 0);
  ASSERT_EQ(api.set_movement_profile(api.context, Generation(), &profile), 0);
  ASSERT_TRUE(session_.physics_settings.has_value());
  const physics::VehicleDefaults reference = physics::BuildReferenceVehicleDefaults();
  const physics::JetTables& tables = session_.physics_settings->vehicle_defaults.tank.jet_tables;
  // The count line says 3 and three samples follow. 0.25, 0.5 and 1 are exact in binary, so
  // comparing the floats for equality is sound.
  EXPECT_EQ(tables.jet_abate, (physics::Curve{0.25f, 0.5f, 1.0f}));
  // Guards the test itself: if the reference curve had these same values, the check above would
  // prove nothing.
  EXPECT_NE(tables.jet_abate, reference.tank.jet_tables.jet_abate);
  // The folder's other tables are the sample ones, which equal the reference.
  EXPECT_EQ(tables.speed_roll, reference.tank.jet_tables.speed_roll);
  EXPECT_NE(session_.physics_settings->vehicle_defaults.configuration.find(":tank_jet_abate.pcw="), std::string::npos);
}

// A folder without its tables has no movement to offer: a failure, logged.
TEST_F(ModHostApi, MovementProfileNeedsTheDataFoldersTables) {
  const TablesFolder data;
  // One missing table is enough. Selecting the mods and connecting still work; the failure shows
  // only when a mod asks for the profile.
  std::filesystem::remove(data.path / "tables" / "tank_jet_abate.pcw");
  data_folder_ = data.path;
  SelectAndConnect();
  const HostApi& api = Record("s").api;
  ModMovementProfile profile{};
  profile.size = sizeof profile;
  EXPECT_EQ(api.get_movement_profile(api.context, &profile), 4);
  EXPECT_TRUE(Logged("[10][s][error] Missing original movement table: tank_jet_abate.pcw"));
}

TEST_F(ModHostApi, OwnerPolicyBeforeTheVehicleExists) {
  SelectAndConnect();
  const HostApi& api = Record("s").api;
  ModOwnerPolicy policy{};
  policy.size = sizeof policy;
  policy.generation = Generation();
  policy.mask = kModPolicyPosition;
  // The counter is still 0 here and the generation is right, so the only thing lacking is a
  // vehicle: the answer is "not now" and no refusal of the caller.
  EXPECT_EQ(api.set_owner_policy(api.context, &policy), 2);  // nothing spawned
  policy.vehicle_counter = 1;
  EXPECT_EQ(api.set_owner_policy(api.context, &policy), 3);  // a vehicle this host has not seen
  // Back to 0, because a counter of 1 gives 3 by itself and would hide whether the wrong
  // generation is refused.
  policy.vehicle_counter = 0;
  policy.generation = 0;
  EXPECT_EQ(api.set_owner_policy(api.context, &policy), 3);
}

// First lets the host run the real on_draw hooks, then sets the host's drawing state by hand to
// try single calls as if mod b were drawing.
TEST_F(ModHostApi, DrawingOnlyInsideTheModsOwnOnDraw) {
  SelectAndConnect();
  ui::UiAssets assets(testing::SampleDataFolder());
  ui::UiCanvas canvas(assets.Palette(), 64, 48, true);
  // Colour index 0 then marks a pixel that nobody has drawn on.
  canvas.Clear(0);
  ModHost::Impl& host = host_->Internals();
  EXPECT_TRUE(host.HasDrawHook());
  // The 12 comes back as the last number of each mod's log line and the 30 as the time in front of
  // it.
  host.OnDraw(canvas, assets, true, 12, 30);
  // a draws colour 7 and then b colour 9 over it, both inside their own on_draw.
  EXPECT_TRUE(Logged("[30][a][info] draw 0 64 1 12"));
  EXPECT_TRUE(Logged("[30][b][info] draw 0 64 1 12"));
  // Pixels lie row by row, 64 to a row, so x 1, y 1 is index 65. A 9 there instead of a 7 shows
  // that b drew after a.
  EXPECT_EQ(canvas.Indices()[1 * 64 + 1], 9);
  EXPECT_EQ(canvas.Indices()[2 * 64 + 2], 9);
  EXPECT_EQ(canvas.Indices()[3 * 64 + 3], 0);
  // Once the hooks have run no mod counts as drawing, so a table kept by a mod cannot draw between
  // frames.
  EXPECT_EQ(host.drawing, nullptr);

  // While b draws, a call through a's stored table answers 3.
  const HostApi& a = Record("a").api;
  const HostApi& b = Record("b").api;
  // Stands in for what the host has in place during b's on_draw: the canvas, the assets and the
  // mod whose turn it is.
  host.draw_canvas = &canvas;
  host.draw_assets = &assets;
  host.drawing = &Record("b");
  EXPECT_EQ(a.fill_rect(a.context, 0, 0, 1, 1, 1), 3);
  EXPECT_EQ(a.draw_text(a.context, 0, 0, 0, 1, "x"), 3);
  EXPECT_EQ(a.draw_image(a.context, "x", 0, 0), 3);
  struct Case {
    const char* name;
    std::function<std::int32_t()> call;
    std::int32_t status;
  };
  // Positions from -32768 to 32768 are accepted even far off the canvas, and one step further
  // gives 1. Widths and heights run from 0 to 32768. The missing image must stay the last row,
  // because the last log line is checked for it.
  const Case cases[] = {
      {"font 4", [&] { return b.draw_text(b.context, 0, 0, 4, 1, "x"); }, 1},
      {"font -1", [&] { return b.draw_text(b.context, 0, 0, -1, 1, "x"); }, 1},
      {"colour 256", [&] { return b.draw_text(b.context, 0, 0, 0, 256, "x"); }, 1},
      {"x 32769", [&] { return b.draw_text(b.context, 32769, 0, 0, 1, "x"); }, 1},
      {"null text", [&] { return b.draw_text(b.context, 0, 0, 0, 1, nullptr); }, 1},
      {"text far outside", [&] { return b.draw_text(b.context, -32768, 32768, 0, 1, "clipped"); }, 0},
      {"width -1", [&] { return b.fill_rect(b.context, 0, 0, -1, 1, 1); }, 1},
      {"height 32769", [&] { return b.fill_rect(b.context, 0, 0, 1, 32769, 1); }, 1},
      {"rect colour 256", [&] { return b.fill_rect(b.context, 0, 0, 1, 1, 256); }, 1},
      {"y -32769", [&] { return b.fill_rect(b.context, 0, -32769, 1, 1, 1); }, 1},
      {"width 0", [&] { return b.fill_rect(b.context, 5, 5, 0, 3, 200); }, 0},
      {"rect over the edge", [&] { return b.fill_rect(b.context, 60, 40, 32768, 32768, 201); }, 0},
      {"image name with ':'", [&] { return b.draw_image(b.context, "c:x", 0, 0); }, 1},
      {"image name with '/'", [&] { return b.draw_image(b.context, "../x", 0, 0); }, 1},
      {"image x 32769", [&] { return b.draw_image(b.context, "x", 32769, 0); }, 1},
      {"image missing", [&] { return b.draw_image(b.context, "no such image", 0, 0); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.status);
  }
  EXPECT_EQ(canvas.Indices()[5 * 64 + 5], 0);      // width 0 drew nothing
  // Row 47, column 63 is index 3071, the last of the 64 * 48 = 3072 pixels. The rectangle from 60,
  // 40 reaches it and is cut off there.
  EXPECT_EQ(canvas.Indices()[47 * 64 + 63], 201);  // clipped to the canvas
  const auto lines = LogLines();
  // Compares only the start of the line, since the reason after the colon is not fixed here.
  EXPECT_TRUE(lines.back().rfind("[30][b][error] Mod image no such image not available: ", 0) == 0) << lines.back();
  // The canvas and assets are locals of this test, so no mod may be left as the one drawing when
  // they go.
  host.drawing = nullptr;
}

// The return value of OnInputEvent says whether the event is kept from the game, while the log
// shows which mods received it. The two are checked separately.
TEST_F(ModHostApi, InputEventsReachModsOnlyWhileGameInputIsActive) {
  SelectAndConnect();
  ModHost::Impl& host = host_->Internals();
  using osk::renderer::WindowEvent;
  using osk::renderer::WindowEventKind;
  const auto event = [](WindowEventKind kind, const char* key, bool down) {
    WindowEvent e;
    e.kind = kind;
    e.key = key;
    e.down = down;
    return e;
  };
  const auto count = [this](const std::string& text) {
    const auto lines = LogLines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  // Inactive: a key press reaches nobody, focus reaches everybody, nothing is consumed.
  EXPECT_FALSE(host.OnInputEvent(event(WindowEventKind::Key, "K", true), false, 40));
  EXPECT_EQ(count("] input 0"), 0);
  // Focus news passes even while game input is inactive, unlike the key press before it.
  EXPECT_FALSE(host.OnInputEvent(event(WindowEventKind::FocusGained, "", false), false, 41));
  EXPECT_TRUE(Logged("[41][a][info] input 5 0 0 []"));
  EXPECT_TRUE(Logged("[41][b][info] input 5 0 0 []"));

  struct Case {
    const char* name;
    WindowEvent event;
    bool consumed;
  };
  // The test mods consume K and not J. Consuming K holds back a press or a motion, but a release
  // or a pointer move still returns false, so the game gets to see it.
  const Case cases[] = {
      {"press consumed", event(WindowEventKind::Key, "K", true), true},
      {"release consumed, still routed", event(WindowEventKind::Key, "K", false), false},
      {"press not consumed", event(WindowEventKind::Key, "J", true), false},
      {"motion consumed", event(WindowEventKind::MouseDelta, "K", false), true},
      {"pointer move consumed, still routed", event(WindowEventKind::PointerMove, "K", false), false},
      {"character never delivered", event(WindowEventKind::Character, "K", true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host.OnInputEvent(c.event, true, 50), c.consumed);
  }
  EXPECT_TRUE(Logged("[50][b][info] input 0 0 1 [K]"));
  // A false from the loop cannot tell an event that no mod received from one that was received and
  // not consumed, so the log is searched too.
  EXPECT_EQ(count("] input 4"), 0);
  // Game input going away reads as a lost focus to every mod.
  host.SetGameInputActive(false, 60);
  EXPECT_EQ(count("][info] input 2 0 0 []"), 2);
  // Game input is already inactive, so the second call is no change and the count stays at 2
  // instead of rising to 4.
  host.SetGameInputActive(false, 61);
  EXPECT_EQ(count("][info] input 2 0 0 []"), 2);
}

TEST_F(ModHostApi, OwnerUpdateAndEntityFilters) {
  SelectAndConnect();
  ModHost::Impl& host = host_->Internals();
  Entity own;
  own.id = 40;
  net::Update batch;
  batch.sequence = 4;                                      // the test mod answers sequence % 3
  EXPECT_FALSE(host.OnOwnerUpdate(own, batch, 0, false));  // nothing fresh: no call
  // 4 % 3 = 1, which comes back as true. An answer of 0 comes back as false, and 2, as for
  // sequence 5 below, is a rejection that throws.
  EXPECT_TRUE(host.OnOwnerUpdate(own, batch, 2, false));
  batch.sequence = 3;
  EXPECT_FALSE(host.OnOwnerUpdate(own, batch, 0, true));
  batch.sequence = 5;
  // Caught by hand so that the message can be compared; the line after the call records a failure
  // if nothing was thrown.
  try {
    host.OnOwnerUpdate(own, batch, 2, false);
    ADD_FAILURE() << "passed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Session mod rejected owner update");
  }
  EXPECT_TRUE(Logged("[10][s][error] Owner callback rejected update"));

  // The session's own hooks reach the same filters.
  Entity entity;
  entity.id = 3;
  // The host puts its filters into the session. Calling an empty std::function would throw, so the
  // test stops here if this one is not set.
  ASSERT_TRUE(session_.targetable_filter);
  EXPECT_TRUE(session_.targetable_filter(entity));
  entity.id = 4;
  EXPECT_FALSE(session_.targetable_filter(entity));
  EXPECT_TRUE(session_.visible_filter(entity));
  entity.id = 13;
  EXPECT_FALSE(session_.visible_filter(entity));  // it threw
  // An exception from a mod's callback does not reach the caller: the filter answers false, and
  // the mod is marked failed with the exception's text as its status.
  EXPECT_EQ(Record("s").status, "callback failed: unlucky");
  // A failed session mod filters everything out and rejects every update.
  entity.id = 3;
  // Entity 3 was targetable a few lines above, so the false now comes from the mod's failure
  // alone.
  EXPECT_FALSE(session_.targetable_filter(entity));
  // Sequence 3 passed without an exception before, so this throw too is due to the failed mod.
  batch.sequence = 3;
  EXPECT_THROW(host.OnOwnerUpdate(own, batch, 2, false), std::runtime_error);

  // It was initialised, so the host's shutdown still reaches it, last loaded first.
  ASSERT_TRUE(Record("s").initialised);
  // Ends the host, so the reference named host must not be used from here on. The log belongs to
  // the fixture and can still be read.
  host_.reset();
  const std::vector<std::string> lines = LogLines();
  // The shutdown order s, b, a is the reverse of loading: a, b and then s, although s was the
  // first to be added.
  const std::vector<std::string> expected = {"[10][s][info] shutdown", "[10][b][info] shutdown",
                                             "[10][a][info] shutdown"};
  // Without three lines the subtraction below would step in front of the vector's start.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()), expected)
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace quorvel::client
