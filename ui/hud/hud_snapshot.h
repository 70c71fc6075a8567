#pragma once

// What the cockpit, radar, target overlay and world markers show, copied
// from the session once a frame so that no drawer reads the session.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/bitmap.h"
#include "net/protocol/behavior_message.h"
#include "net/protocol/vector3.h"
#include "net/session/session_records.h"
#include "ui/message_panel.h"
#include "world/camera.h"

namespace quorvel::client {
class GameSession;
}
namespace quorvel::client::data {
class ModelLookup;
}

namespace quorvel::client::ui {

/// One visible entity.
struct RadarContact {
  std::uint32_t id = 0;
  std::int32_t type = 0;
  std::int32_t team = 0;
  std::array<float, 3> position{};
  std::array<float, 3> angles{};
  std::array<float, 3> velocity{};
  float health = 1.0f;
  float energy = 1.0f;
  std::int32_t target_id = 0;
  std::int32_t hit_points = -1;
};

struct TargetInfo {
  RadarContact contact;
  float model_radius = 1.0f;
  float distance = 0.0f;
  std::int32_t lock_count = 0;
  bool line_of_sight = false;
  bool show_hit_points = true;
  std::string pilot_name;
  std::string pilot_tag;
  std::string kind_name;
  std::string cargo_text;
  std::string uplink_text;
  std::uint32_t uplink_slot = 0;
};

/// A map marker as the HUD's layers and the map screen place it. Its texts
/// stay in the session's marker map and are read where they are shown (the
/// marker's info text, the marker dialogue), never copied into a snapshot.
struct HudMarker {
  std::int32_t kind = 0;
  std::int32_t id = 0;
  std::int32_t team = 0;
  server::protocol::Vector3 position;
  bool own = false;  // its author is the local player's name
};

struct UplinkRecord {
  std::uint32_t owner_team = 0;
  std::uint32_t holder = 0;  // entity that holds or carries the uplink
  std::uint32_t state = 0;
};

struct InfoMessage {
  std::uint64_t sequence = 0;
  std::string text;
};

enum DeployAdviceLevel : std::int32_t {
  kDeployNone = -1,
  kDeployGood = 0,
  kDeployIffy = 1,
  kDeployBad = 2,
};

/// The codec accepts strategic grids of 1..64 columns and rows.
inline constexpr std::int32_t kMaxGridSide = 64;
inline constexpr int kUnitKinds = 41;
inline constexpr int kHitPointTypes = 39;

/// The rules of BEHAVIOR that the interface reads.
struct HudRules {
  float min_pulse_charge = 0.25f;
  float power_radius = 0.0f;
  float backup_distance = 0.0f;
  float power_capacity = 0.0f;
  float flak_inner = 0.0f;
  float flak_outer = 0.0f;
  float gun_radius = 0.0f;
  float launcher_inner = 0.0f;
  float launcher_outer = 0.0f;
  std::array<float, kHitPointTypes> max_hit_points{};
};

/// Where BEHAVIOR carries the values above: the pulse threshold is the value
/// after the three counts, the eight radii and capacities lead the ten-value
/// block, and a unit entry's first value is its maximum hit points.
HudRules HudRulesFromBehavior(const server::protocol::BehaviorMessage& behavior);

/// Caches the model radius of a target per shape name. Models come through
/// `models`, which logs one that cannot be read once and never reads it again.
class ModelRadiusCache {
 public:
  explicit ModelRadiusCache(data::ModelLookup& models) : models_(models) {}

  /// 1.0 for a model that cannot be loaded.
  float Radius(const GameSession& session, const std::string& shape_name);
  std::size_t Size() const { return radii_.size(); }

 private:
  data::ModelLookup& models_;
  std::map<std::string, float> radii_;
};

struct HudSnapshot {
  std::uint32_t own_entity = 0;
  std::int32_t own_type = 0;
  std::int32_t own_team = 0;
  std::int32_t own_kills = 0;
  std::int32_t selected_slot = -1;
  std::array<float, 3> own_position{};
  std::array<float, 3> own_angles{};
  float health = 1.0f;
  float energy = 1.0f;
  float pulse_charge = 0.0f;
  float repair_charge = 0.0f;
  float min_pulse_charge = 0.25f;
  float altitude_control = 0.0f;
  float thrust = 0.0f;
  std::array<std::int32_t, 13> ammo{};
  std::array<std::int32_t, 3> team_players{};
  std::int32_t rtt_ms = 0;
  std::int32_t countdown_ms = 0;
  std::int32_t grid_columns = 6;
  std::int32_t grid_rows = 6;
  std::int32_t push_phase = 0;
  bool show_reticle = true;
  std::uint8_t clock_flag = 0;
  bool bad_connection = false;
  bool radar_zoom = false;
  bool world_view = true;
  bool map_open = false;
  bool dock_open = false;
  std::array<float, 2> land_size{};
  float grid_fraction = 1.0f;
  float power_radius = 0.0f;
  float backup_distance = 0.0f;
  float power_capacity = 0.0f;
  float flak_inner = 0.0f;
  float flak_outer = 0.0f;
  float gun_radius = 0.0f;
  float launcher_inner = 0.0f;
  float launcher_outer = 0.0f;
  std::string grid_reference;
  std::string chat_label = "ALL";
  std::string carried_name;
  std::int32_t carried_type = -1;
  std::uint32_t carried_id = 0;
  std::int32_t deploy_level = kDeployNone;
  std::uint32_t active_uplink = 0;
  std::uint32_t powered_team = 0;
  Camera camera;
  std::optional<TargetInfo> target;
  std::string centre_message;
  std::uint64_t centre_message_age = 250;
  std::vector<std::string> deploy_lines;
  std::vector<HudMessageLine> message_lines;
  std::vector<InfoMessage> info_messages;
  std::vector<RadarContact> contacts;
  std::vector<HudMarker> markers;
  std::string own_name;
  std::array<bool, 4> marker_kinds{true, true, true, true};
  std::array<bool, kUnitKinds> unit_kinds = AllUnitKinds();
  std::vector<std::pair<std::int32_t, std::int32_t>> space_map;
  std::array<UplinkRecord, 3> uplinks{};
  const data::Bitmap* map_image = nullptr;

  /// Replaces `target`; absent when the entity is gone, not in play or filtered out.
  void FillTargetInfo(const GameSession& session, std::int32_t entity_id, std::uint64_t now_ms,
                      ModelRadiusCache* radii = nullptr);
  void FillTargetInfo(const GameSession& session, std::int32_t entity_id, std::uint64_t now_ms, const HudRules* rules,
                      ModelRadiusCache* radii);
  void SetDeployAdvice(const GameSession& session, std::int32_t cargo_type);

  /// Every unit kind shown.
  static std::array<bool, kUnitKinds> AllUnitKinds() {
    std::array<bool, kUnitKinds> all{};
    all.fill(true);
    return all;
  }
};

using HudActions = ActionArray;

HudSnapshot BuildHudSnapshot(const GameSession& session, const HudActions& actions, float thrust, std::uint64_t now_ms,
                             bool show_reticle, bool radar_zoom, const data::Bitmap* map_image);
/// The same with the rules given instead of read from the connection's BEHAVIOR copy
/// (null: none arrived).
HudSnapshot BuildHudSnapshotWithRules(const GameSession& session, const HudRules* rules, const HudActions& actions,
                                      float thrust, std::uint64_t now_ms, bool show_reticle, bool radar_zoom,
                                      const data::Bitmap* map_image);

std::vector<HudMessageLine> BuildHudMessageLines(const GameSession& session);
HudMessageLine FormatHudMessageLine(const ChatEntry& entry, std::int32_t local_player, std::int32_t local_team);
std::string UplinkStateText(const UplinkRecord& record, std::int32_t own_team);
/// "C4"; empty while no map is loaded (land size 0).
std::string HudGridReference(const HudSnapshot& snapshot, float x, float y);
/// A strategic grid side as the interface uses it: below 2 it is 1, above the
/// codec's largest grid it is that.
std::int32_t GridSideOf(std::int64_t value);
/// A grid column's letters: A..Z, then AA..AZ, BA.. (column 26 is AA, 63 is BL).
std::string GridColumnName(std::int32_t column);
/// A grid cell's name as the players read it: column letters and row number from 1 ("C4", "AB40").
std::string GridCellName(std::int32_t column, std::int32_t row);
/// Power demand of a deployable entity type 25..36, 0 otherwise.
std::int32_t ItemPowerDemand(std::int32_t type);

}  // namespace quorvel::client::ui
