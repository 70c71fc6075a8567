// World changes that flood in before a frame: everything queued arrives in one
// poll, each message takes effect in its order, but the map is loaded and the
// prediction built once, and the session ends as one-by-one handling leaves it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "physics/movement_tuning.h"
#include "tests/net/session/session_test_support.h"
#include "tests/support/unique_temp_path.h"

namespace quorvel::client::world_flood {
namespace {

namespace protocol = server::protocol;
using testing::Batch;
using testing::MakePacket;
using testing::ScriptedSession;
using testing::Thing;
using testing::WorldStats;

net::Packet Physics() { return testing::ReferencePhysicsPacket(); }

net::Packet Tank(std::uint32_t sequence, std::uint32_t id, std::uint32_t type = 0) {
  return testing::OwnTankPacket(sequence, id, type);
}

// The own Tank 40 and another vehicle 41 near it.
net::Packet Vehicles(std::uint32_t sequence) {
  return MakePacket(14, Batch(sequence, {Thing(40, 0, 1, {100, 100, 200}), Thing(41, 0, 2, {140, 100, 200})}));
}

net::Packet Chat(const std::string& text) {
  protocol::CommMessage line;
  line.kind = 1;
  line.text = text;
  return MakePacket(32, line);
}

// How often the session took a new map or a new prediction world, seen before
// each message and after the tick.
struct BuildWatch {
  std::uint64_t loads_seen = 0;
  std::uint64_t builds_seen = 0;
  int map_loads = 0;
  int prediction_builds = 0;

  void Start(const GameSession& session) {
    loads_seen = session.counters.map_loads;
    builds_seen = session.counters.prediction_builds;
  }
  void Look(const GameSession& session) {
    map_loads += static_cast<int>(session.counters.map_loads - loads_seen);
    prediction_builds += static_cast<int>(session.counters.prediction_builds - builds_seen);
    Start(session);
  }
};

struct Outcome {
  std::string map_name;
  std::uint32_t grid_columns = 0;
  std::set<std::int32_t> entities;
  std::int32_t own = 0;
  std::int32_t predicted = 0;  // the prediction's own vehicle
  bool prediction = false;
  bool assigned = false;
  std::vector<unsigned> events;
  std::vector<std::string> text_log;
  std::uint64_t worlds = 0;
  std::uint64_t spawns = 0;
  std::uint64_t own_batches = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome OutcomeOf(const ScriptedSession& session) {
  Outcome o;
  o.map_name = session.map_name;
  o.grid_columns = session.world_stats.grid_columns;
  for (const auto& [id, entity] : session.entities.Entities()) o.entities.insert(id);
  o.own = session.own_vehicle_id;
  o.prediction = session.network_world != nullptr;
  if (session.network_world && session.network_world->LocalVehicle()) {
    o.predicted = session.network_world->LocalEntityId();
  }
  o.assigned = session.vehicle_assigned;
  o.events = session.events;
  o.text_log = {session.text_log.begin(), session.text_log.end()};
  o.worlds = session.counters.worlds;
  o.spawns = session.counters.spawns;
  o.own_batches = session.counters.own_batches;
  return o;
}

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "map " << o.map_name << " own " << o.own << " predicted " << o.predicted << " entities " << o.entities.size()
       << " events " << o.events.size() << " worlds " << o.worlds << " spawns " << o.spawns;
}

TEST(GameSessionWorldFloodTest, AFloodBeforeOneFrameLoadsAndBuildsOnceAndEndsAsOneByOne) {
  struct Case {
    const char* name;
    std::vector<net::Packet> flood;  // all in one poll
    std::uint64_t coalesced;         // world changes a later one of the poll took over
    std::int32_t own;                // at the end
  };
  const auto other_physics = [] {
    protocol::PhysicsSessionSettings settings =
        *std::get<protocol::Boxed<protocol::PhysicsSessionSettings>>(Physics().message);
    settings.factor_a = 0.75f;
    return MakePacket(86, settings);
  };
  const auto other_map = [] {
    net::Packet p = WorldStats("melee");
    std::get<protocol::WorldStatsMessage>(p.message).grid_columns = 8;
    return p;
  };
  const Case cases[] = {
      {"world stats back to back, a spawn and entities between and after them",
       {WorldStats("melee"), WorldStats("melee"), Vehicles(10), Tank(11, 40), Chat("one"), other_map(), Vehicles(12),
        Tank(13, 40), Vehicles(14), Chat("two")},
       2,
       40},
      // The session in force again changes nothing: no rebuild to take over.
      {"physics sessions among the own vehicle's batches",
       {Physics(), Vehicles(20), Physics(), Vehicles(21), Chat("after")},
       0,
       40},
      {"another physics session twice among the own vehicle's batches",
       {other_physics(), Vehicles(20), other_physics(), Vehicles(21), Chat("after")},
       1,
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both start in a world with the physics session known.
    const std::vector<net::Packet> start = {Physics(), WorldStats("melee"), Vehicles(5), Tank(6, 40)};

    ScriptedSession one_by_one;
    one_by_one.Connect(net::ServerConnectionSettings{}, 0);
    one_by_one.script.push_back(start);
    for (const net::Packet& packet : c.flood) one_by_one.script.push_back({packet});
    one_by_one.Tick(1);
    one_by_one.Record();
    for (std::size_t i = 0; i < c.flood.size(); ++i) one_by_one.Tick(2);

    ScriptedSession flooded;
    flooded.Connect(net::ServerConnectionSettings{}, 0);
    flooded.script.push_back(start);
    flooded.script.push_back(c.flood);
    flooded.Tick(1);
    flooded.Record();
    BuildWatch watch;
    watch.Start(flooded);
    flooded.packet_observer = [&](const net::Packet&) { watch.Look(flooded); };
    flooded.Tick(2);
    watch.Look(flooded);

    EXPECT_LE(watch.map_loads, 1);
    EXPECT_LE(watch.prediction_builds, 1);
    ASSERT_EQ(flooded.Connection().State(), one_by_one.Connection().State()) << flooded.Connection().FailureText();
    EXPECT_EQ(OutcomeOf(flooded), OutcomeOf(one_by_one));
    EXPECT_EQ(flooded.own_vehicle_id, c.own);
    EXPECT_EQ(OutcomeOf(flooded).predicted, c.own) << "the own vehicle is predicted in the last world";
    EXPECT_TRUE(flooded.network_world != nullptr);
    EXPECT_EQ(flooded.counters.coalesced_worlds, c.coalesced);
    EXPECT_EQ(one_by_one.counters.coalesced_worlds, 0u);
    const auto notes = std::count_if(flooded.logged.begin(), flooded.logged.end(), [](const std::string& line) {
      return line.find("changed the world more than once before a frame") != std::string::npos;
    });
    EXPECT_EQ(notes, c.coalesced > 0 ? 1 : 0);
  }
}

// A copy of the sample data with a second map, "other", beside "melee"; removed at the end.
class DataCopy {
 public:
  DataCopy() : root_(quorvel::test_support::UniqueTempPath("world_keep_data")) {
    std::filesystem::copy(testing::SampleDataFolder(), root_, std::filesystem::copy_options::recursive);
    std::filesystem::copy(root_ / "maps" / "melee", root_ / "maps" / "other", std::filesystem::copy_options::recursive);
  }
  ~DataCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& Root() const { return root_; }
  /// The map's land rewritten as it was, a minute later than before.
  void RewriteLand(const std::string& map) const {
    const std::filesystem::path land = root_ / "maps" / map / "land";
    std::filesystem::last_write_time(land, std::filesystem::last_write_time(land) + std::chrono::minutes(1));
  }

 private:
  std::filesystem::path root_;
};

// World changes in polls of their own, after the own vehicle spawned and the
// prediction was built: a change to the map already loaded keeps its assets
// (the same object); another map, or a map file rewritten, loads afresh.
TEST(GameSessionWorldFloodTest, AWorldChangeOfALaterPollKeepsTheLoadedMapWhileItsFilesAreUnchanged) {
  struct Case {
    const char* name;
    std::vector<std::string> maps;  // one world change a poll
    std::string rewritten;          // land rewritten before the last change; empty for none
    int map_loads;
    std::uint64_t kept_maps;
  };
  const Case cases[] = {
      {"the same map poll after poll", {"melee", "melee", "melee", "melee"}, "", 1, 3},
      {"another map between", {"melee", "other", "melee", "melee"}, "", 3, 1},
      {"the loaded map's land rewritten", {"melee", "melee", "melee"}, "melee", 2, 1},
      {"another map's land rewritten", {"melee", "melee", "melee"}, "other", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataCopy data;
    ScriptedSession session;
    session.data_folder = data.Root();
    session.Connect(net::ServerConnectionSettings{}, 0);
    session.script.push_back({Physics()});
    for (const std::string& map : c.maps) {
      session.script.push_back({WorldStats(map)});
      session.script.push_back({Vehicles(static_cast<std::uint32_t>(session.script.size())),
                                Tank(static_cast<std::uint32_t>(session.script.size()) + 1, 40)});
    }
    session.Tick(1);
    BuildWatch watch;
    const data::WorldAssets* first = nullptr;
    for (std::size_t i = 0; i < c.maps.size(); ++i) {
      if (i + 1 == c.maps.size() && !c.rewritten.empty()) data.RewriteLand(c.rewritten);
      session.Tick(2 + 2 * i);
      if (first == nullptr) first = session.world_assets.get();
      ASSERT_NE(session.Connection().State(), net::kStateFailed) << session.Connection().FailureText();
      EXPECT_EQ(session.own_vehicle_id, 0) << "a world change drops the own vehicle";
      EXPECT_TRUE(session.entities.Entities().empty());
      session.Tick(3 + 2 * i);
      EXPECT_EQ(session.own_vehicle_id, 40);
      ASSERT_TRUE(session.network_world != nullptr);
      EXPECT_EQ(session.network_world->LocalEntityId(), 40) << "predicted again in the world change's prediction";
    }
    watch.Look(session);
    EXPECT_EQ(watch.map_loads, c.map_loads);
    EXPECT_EQ(watch.prediction_builds, static_cast<int>(c.maps.size())) << "each world its own prediction";
    EXPECT_EQ(session.counters.kept_maps, c.kept_maps);
    EXPECT_EQ(session.counters.worlds, c.maps.size());
    EXPECT_EQ(session.map_name, c.maps.back());
    if (c.map_loads == 1) {
      EXPECT_EQ(session.world_assets.get(), first) << "the assets of the first load are kept";
    }
  }
}

// The maps whose folders the world's assets were read from.
std::set<std::string> MapsRead(const GameSession& session) {
  std::set<std::string> maps;
  if (!session.world_assets) return maps;
  for (const std::filesystem::path& file : session.world_assets->opened_files) {
    const std::filesystem::path relative = file.lexically_relative(session.data_folder);
    const auto part = relative.begin();
    if (part != relative.end() && *part == "maps" && std::next(part) != relative.end()) {
      maps.insert(std::next(part)->string());
    }
  }
  return maps;
}

// World changes to two maps in one poll load the last one's map: the one the
// session then names and plays in, whether it is new, the one loaded or the
// one the poll's first change named.
TEST(GameSessionWorldFloodTest, TwoWorldChangesOfOnePollLoadTheLastOnesMap) {
  struct Case {
    const char* name;
    std::string before;  // loaded by an earlier poll; empty for none
    std::vector<std::string> poll;
    int map_loads;  // in the poll
  };
  const Case cases[] = {
      {"no world before", "", {"melee", "other"}, 1},
      {"back to the map loaded", "melee", {"other", "melee"}, 0},
      {"away from the map loaded", "melee", {"melee", "other"}, 1},
      {"three changes", "other", {"melee", "other", "melee"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DataCopy data;
    ScriptedSession session;
    session.data_folder = data.Root();
    session.Connect(net::ServerConnectionSettings{}, 0);
    session.script.push_back({Physics()});
    if (!c.before.empty()) session.script.back().push_back(WorldStats(c.before));
    session.Tick(1);
    BuildWatch watch;
    watch.Start(session);
    std::vector<net::Packet> poll;
    for (const std::string& map : c.poll) poll.push_back(WorldStats(map));
    session.script.push_back(poll);
    session.Tick(2);
    watch.Look(session);
    ASSERT_NE(session.Connection().State(), net::kStateFailed) << session.Connection().FailureText();
    EXPECT_EQ(session.map_name, c.poll.back());
    EXPECT_EQ(MapsRead(session), std::set<std::string>{c.poll.back()});
    EXPECT_EQ(watch.map_loads, c.map_loads);
    EXPECT_TRUE(session.network_world != nullptr);
  }
}

// A world change that keeps the map leaves the session as one that loads it
// afresh (its land rewritten before every change) does, but for the counts
// and the "Loaded" notices, which only a load posts.
TEST(GameSessionWorldFloodTest, AKeptMapEndsAsALoadedOne) {
  const std::vector<std::vector<net::Packet>> polls = {
      {Physics(), WorldStats("melee"), Vehicles(5)},
      {Tank(6, 40), Chat("one")},
      {WorldStats("melee"), Vehicles(7), Chat("two")},
      {Tank(8, 40)},
      {WorldStats("melee")},
      {Physics(), Vehicles(9), Tank(10, 40)},
  };
  const auto play = [&](bool rewrite) {
    const DataCopy data;
    auto session = std::make_unique<ScriptedSession>();
    session->data_folder = data.Root();
    session->Connect(net::ServerConnectionSettings{}, 0);
    session->Record();
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (rewrite) data.RewriteLand("melee");
      session->script.push_back(polls[i]);
      session->Tick(1 + i);
    }
    return session;
  };
  const auto kept = play(false);
  const auto loaded = play(true);
  EXPECT_EQ(kept->counters.map_loads, 1u);
  EXPECT_EQ(loaded->counters.map_loads, 3u);
  Outcome kept_outcome = OutcomeOf(*kept);
  Outcome loaded_outcome = OutcomeOf(*loaded);
  EXPECT_EQ(std::erase(kept_outcome.text_log, "Loaded melee"), 1u);
  EXPECT_EQ(std::erase(loaded_outcome.text_log, "Loaded melee"), 3u);
  EXPECT_EQ(kept_outcome, loaded_outcome);
  EXPECT_EQ(kept->own_vehicle_id, 40);
  EXPECT_EQ(kept->hud_messages.size(), loaded->hud_messages.size());
}

}  // namespace
}  // namespace quorvel::client::world_flood
