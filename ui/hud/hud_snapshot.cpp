/*
 * Flattens the live game session into a HudSnapshot for the drawing code. The build runs in a
 * fixed order: session state, lists and rules go in first, then the contacts, and last the carried
 * cargo with its deploy advice, the power coverage and the grid reference, which read what is
 * already in the snapshot. FillTargetInfo works on a built snapshot and adds the details of one
 * selected entity. The rules come from the connection's behavior message and may be absent, in
 * which case hit points read -1.
 */
#include "ui/hud/hud_snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/asset_catalog.h"
#include "net/protocol/codec.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "net/session/target_selector.h"
#include "renderer/frame_profiler.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client::ui {
namespace {

// These are entity types except kLockedCargo, which is a cargo code. Cargo codes 0 to 11
// correspond to entity types 25 to 36, so code 0 is the power cell.
constexpr std::int32_t kPowerCell = 25;
constexpr std::int32_t kCargoBox = 19;
constexpr std::int32_t kUplink = 20;
constexpr std::int32_t kSupplyShip = 21;
constexpr std::int32_t kLockedCargo = 13;
constexpr std::uint32_t kSnapshotSection = 22;

std::array<float, 3> ToArray(const Vector3& v) { return {v.x, v.y, v.z}; }

float Distance3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  const float dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Server values reach integers only through here: NaN gives 0, the rest is held in range.
std::int32_t TruncToInt(double v) {
  // Infinities go to the matching limit. The clamp happens while the value is still a double,
  // because casting an out-of-range double to an integer is undefined; 3e9 becomes 2147483647.
  if (!std::isfinite(v)) return v > 0 ? std::numeric_limits<std::int32_t>::max() : (v < 0 ? -2147483647 - 1 : 0);
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<std::int32_t>(v);
}

std::int32_t HitPoints(const HudRules* rules, std::int32_t type, float health) {
  if (rules == nullptr || type < 0 || type >= kHitPointTypes) return -1;
  return TruncToInt(static_cast<double>(rules->max_hit_points[static_cast<std::size_t>(type)]) * health);
}

// The pose is passed separately because the own vehicle is shown at its presentation pose rather
// than the entity's. Hit points are left to the caller, who has the rules.
RadarContact ContactOf(const Entity& e, const MotionPose& pose) {
  RadarContact c;
  c.id = static_cast<std::uint32_t>(e.id);
  c.type = e.unit;
  c.team = e.team;
  c.position = ToArray(pose.position);
  c.angles = ToArray(pose.angles);
  c.velocity = ToArray(e.velocity);
  c.health = e.health;
  c.energy = e.energy;
  c.target_id = static_cast<std::int32_t>(e.component8_value);
  return c;
}

std::string CargoLabel(std::uint32_t cargo) {
  if (cargo == kLockedCargo) return "ENEMY CARGO (LOCKED)";
  // The cap keeps a huge code from turning negative in the cast to int.
  return std::string(CargoTypeName(static_cast<int>(std::min<std::uint32_t>(cargo, 1000))));
}

// The returned pointer refers to the caller's storage, which must outlive its use. It is null
// while the codec holds no behavior message.
const HudRules* SessionRules(const GameSession& session, HudRules& storage) {
  const auto& behavior = session.Connection().Codec().Behavior();
  if (!behavior) return nullptr;
  storage = HudRulesFromBehavior(*behavior);
  return &storage;
}

}  // namespace

HudRules HudRulesFromBehavior(const server::protocol::BehaviorMessage& behavior) {
  HudRules r;
  // The minimum pulse charge is the value just before the ten that hold the
  // ranges (the ninth header value is the gravity).
  r.min_pulse_charge = behavior.value_c;
  // The values are identified by position alone, so these indices must follow the order in which
  // the message carries them.
  const auto& d = behavior.values_d;
  r.power_radius = d[0];
  r.backup_distance = d[1];
  r.power_capacity = d[2];
  r.flak_inner = d[3];
  r.flak_outer = d[4];
  r.gun_radius = d[5];
  r.launcher_inner = d[6];
  r.launcher_outer = d[7];
  for (std::size_t t = 0; t < r.max_hit_points.size(); ++t) r.max_hit_points[t] = behavior.units[t].a;
  return r;
}

float ModelRadiusCache::Radius(const GameSession& session, const std::string& shape_name) {
  // Fallback radii are cached too, so a shape that could not be found keeps 1.0 here without
  // another lookup.
  if (const auto at = radii_.find(shape_name); at != radii_.end()) return at->second;
  float radius = 1.0f;
  if (const data::ShapeAsset* shape =
          models_.Find(session.asset_catalog.get(), session.world_assets.get(), shape_name)) {
    const auto& vertices =
        shape->second_mesh.vertices.empty() ? shape->first_mesh.vertices : shape->second_mesh.vertices;
    float largest = 0.0f;
    for (const auto& v : vertices) largest = std::max(largest, v.x * v.x + v.y * v.y + v.z * v.z);
    // A model without vertices, or with all of them at the origin, gets 1.0 instead of a zero
    // radius.
    radius = std::isfinite(largest) && largest > 0.0f ? std::sqrt(largest) : 1.0f;
  }
  radii_.emplace(shape_name, radius);
  return radius;
}

// The table starts at type 25, so type 26 reads entry 1 and demands 2000. A result of 0 means the
// item needs no power source, which is also the answer for types outside 25 to 36.
std::int32_t ItemPowerDemand(std::int32_t type) {
  static constexpr std::array<std::int32_t, 12> kDemand{0, 2000, 2500, 500, 1500, 1200, 3000, 2500, 0, 600, 0, 0};
  if (type < 25 || type > 36) return 0;
  return kDemand[static_cast<std::size_t>(type - 25)];
}

std::string UplinkStateText(const UplinkRecord& record, std::int32_t own_team) {
  const bool own = static_cast<std::int64_t>(record.owner_team) == own_team;
  std::string text = own ? "Uplink: " : "Enemy Uplink: ";
  switch (record.state) {
    case 1:
      return text + "Under Construction";
    case 2:
    case 5:
      return text + "Idle";
    case 3:
      return text + "Active";
    case 4:
      // The same state reads differently by owner: the own uplink is in enemy hands, the enemy's
      // has been stolen.
      return text + (own ? "In Enemy Hands" : "Stolen");
    default:
      return text + "Illegal State";
  }
}

// The lower bound of 1 matters to HudGridReference, whose clamp to 0 .. side - 1 would have its
// limits reversed for a side of 0.
std::int32_t GridSideOf(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 1, kMaxGridSide));
}

std::string GridColumnName(std::int32_t column) {
  std::string name;
  // Letters count without a zero digit, hence the n - 1 in both places: column 25 is Z, and column
  // 26 starts at n = 27, yields A, continues with n = 1 and yields another A, giving AA. The
  // 64-bit counter keeps the + 1 from overflowing at the largest column.
  for (std::int64_t n = std::int64_t{std::max(column, 0)} + 1; n > 0; n = (n - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return name;
}

std::string GridCellName(std::int32_t column, std::int32_t row) {
  // Both inputs count from zero while the printed row counts from one, so (0, 0) is A1.
  return GridColumnName(column) + std::to_string(std::int64_t{row} + 1);
}

std::string HudGridReference(const HudSnapshot& s, float x, float y) {
  const float f = s.grid_fraction;
  const float lx = s.land_size[0];
  const float ly = s.land_size[1];
  const int columns = GridSideOf(s.grid_columns);
  const int rows = GridSideOf(s.grid_rows);
  // Before a map is loaded there is no grid to name a cell of.
  if (!(lx > 0.0f) || !(ly > 0.0f) || !(f > 0.0f) || !std::isfinite(x) || !std::isfinite(y)) return {};
  // The grid covers the centred fraction f of the land. With a land size of 1000, f = 0.8 and 10
  // columns, the margin is 100, so x = 500 gives 400 / 800 * 10 = 5, column F.
  const double cx = (x - (lx - f * lx) / 2.0) / (f * lx) * columns;
  const double cy = (y - (ly - f * ly) / 2.0) / (f * ly) * rows;
  // Positions in the margin outside the grid take the nearest edge cell: in the same example x =
  // 1000 gives 11.25, which is held at 9, column J.
  const int column = std::clamp(TruncToInt(cx), 0, columns - 1);
  const int row = std::clamp(TruncToInt(cy), 0, rows - 1);
  return GridCellName(column, row);
}

HudMessageLine FormatHudMessageLine(const ChatEntry& e, std::int32_t local_player, std::int32_t local_team) {
  const std::string_view text = e.text;
  std::uint8_t c = 5;
  // The tests run in order of precedence: kind 9 and kind 1 settle the colour by themselves, and
  // value is looked at only for the other kinds.
  if (e.kind == 9) {
    c = 75;
  } else if (e.kind == 1) {
    // Lines of kind 1 are told apart by their wording alone, so a change to these texts drops them
    // to colour 7.
    if (text.starts_with("kudos to")) {
      c = 218;
    } else if (text.starts_with("kudos from")) {
      c = 192;
    } else if (text.starts_with("endorses ")) {
      c = 243;
    } else if (text.find(" is the highest financial ") != std::string_view::npos) {
      c = 1;
    } else {
      c = 7;
    }
  } else if (e.value == 4) {
    c = local_team == 1 ? 192 : (local_team == 2 ? 139 : 5);
  } else if (e.value == 5) {
    c = static_cast<std::int64_t>(e.value2) == local_player ? 246 : 250;
  }
  HudMessageLine line;
  line.colour = c;
  if (e.kind == kChatPlayer) {
    // The sender's name and the punctuation take the sender's team colour, independent of the
    // colour chosen for the text itself.
    const std::uint8_t s = e.sender_team == 1 ? 192 : (e.sender_team == 2 ? 139 : 5);
    line.Append(e.sender_name, s);
    if (!e.sender_text.empty()) {
      line.Append(" ", s);
      line.Append(e.sender_text, 75);
    }
    line.Append(": ", s);
  }
  line.Append(e.text, c);
  return line;
}

std::vector<HudMessageLine> BuildHudMessageLines(const GameSession& session) {
  std::vector<HudMessageLine> lines;
  lines.reserve(session.chat_log.size());
  const int team = session.LocalTeam();
  for (const ChatEntry& e : session.chat_log) lines.push_back(FormatHudMessageLine(e, session.local_player_id, team));
  return lines;
}

// Judges from the snapshot's own contacts, team, position and rule distances, so these must be
// filled before the call. The nearest own power cell with health and energy left decides the
// outcome.
void HudSnapshot::SetDeployAdvice(const GameSession&, std::int32_t cargo_type) {
  deploy_lines.clear();
  if (cargo_type == kLockedCargo) {
    deploy_level = kDeployBad;
    deploy_lines = {"Enemy cargo cannot be deployed.", "You must first unlock it by landing on a repair pad."};
    return;
  }
  const RadarContact* cell = nullptr;
  float d = 0.0f;
  for (const RadarContact& c : contacts) {
    // Written as negated comparisons so that a NaN health or energy also rules the cell out.
    if (c.type != kPowerCell || c.team != own_team || !(c.health > 0.0f) || !(c.energy > 0.0f)) continue;
    const float distance = Distance3(c.position, own_position);
    if (cell == nullptr || distance < d) {
      cell = &c;
      d = distance;
    }
  }
  // Codes outside 0 to 11 are treated as a plain cargo box, which demands no power.
  const std::int32_t carried = cargo_type >= 0 && cargo_type < 12 ? cargo_type + 25 : kCargoBox;
  if (carried == kPowerCell) {
    // The backup range is tested before the overlap range that contains it, and both margins of 10
    // lean towards refusal. With a backup distance of 100 and a power radius of 200, a cell closer
    // than 90 means backup, from 90 to just under 410 means no deployment, and from 410 on means a
    // primary source.
    if (cell != nullptr && d < backup_distance - 10.0f) {
      deploy_level = kDeployIffy;
      deploy_lines = {"Cell will deploy as a backup power source only,",
                      "because cells must not power overlapping areas.", "It will remain inactive until needed."};
    } else if (cell != nullptr && d < 2.0f * power_radius + 10.0f) {
      deploy_level = kDeployBad;
      deploy_lines = {"Cell will not deploy here because it would", "overlap with another primary power source",
                      "that is already deployed in this region."};
    } else {
      deploy_level = kDeployGood;
      deploy_lines = {"Cell will deploy as a primary power source."};
    }
    return;
  }
  const std::int32_t demand = ItemPowerDemand(carried);
  // A powered item without any cell ends here, which is what lets the next condition read
  // cell->energy without a null check.
  if (demand > 0 && (cell == nullptr || d >= power_radius - 10.0f)) {
    deploy_level = kDeployBad;
    deploy_lines = {"Item will not deploy; it requires a power source."};
  } else if (demand > 0 && static_cast<float>(demand) > power_capacity * cell->energy) {
    // The cell's energy scales the capacity: 10000 at energy 0.25 leaves 2500, enough for a demand
    // of 2500 but not for 3000.
    deploy_level = kDeployBad;
    deploy_lines = {"Item will not deploy; its power source is already at capacity."};
  } else {
    deploy_level = kDeployGood;
    deploy_lines = {demand > 0 ? "Item will deploy and activate properly." : "Item will deploy properly."};
  }
}

HudSnapshot BuildHudSnapshot(const GameSession& session, const HudActions& actions, float thrust, std::uint64_t now_ms,
                             bool show_reticle, bool radar_zoom, const data::Bitmap* map_image) {
  osk::renderer::CpuTimerScope timer(osk::renderer::g_frameProfiler, kSnapshotSection);
  // The rules pointer refers to this local, so it has to live until the build has finished.
  HudRules storage;
  const HudRules* rules = SessionRules(session, storage);
  return BuildHudSnapshotWithRules(session, rules, actions, thrust, now_ms, show_reticle, radar_zoom, map_image);
}

namespace {

// The own vehicle's statistics, the connection, the game clock and the grid.
void CopySessionState(HudSnapshot& s, const GameSession& session, const HudActions& actions, float thrust,
                      std::uint64_t now_ms) {
  s.health = session.statistics.health;
  s.energy = session.statistics.energy;
  s.pulse_charge = session.statistics.slot4_value;
  s.repair_charge = session.statistics.slot1_value;
  s.altitude_control = actions[5];
  s.thrust = thrust;

  const net::ServerConnection& connection = session.Connection();
  s.rtt_ms = TruncToInt(connection.Statistics().last_round_trip_ms);
  s.clock_flag = session.game_clock.flag ? 1 : 0;
  s.push_phase = static_cast<std::int32_t>(session.game_clock.value_a);
  s.countdown_ms = session.CountdownRemaining(now_ms);
  // More than two seconds without receiving anything counts as a bad connection.
  s.bad_connection = connection.SinceLastReceive(now_ms) > 2000;

  s.grid_columns = GridSideOf(session.world_stats.grid_columns);
  s.grid_rows = GridSideOf(session.world_stats.grid_rows);
  // Zero, negative, infinite and NaN fractions all become 1, the whole land, and larger values are
  // cut to 1, so the grid never extends past the map.
  s.grid_fraction = session.world_stats.value > 0.0f && std::isfinite(session.world_stats.value)
                        ? std::min(session.world_stats.value, 1.0f)
                        : 1.0f;
  if (session.world_assets) {
    s.land_size = {session.world_assets->land.extent_x, session.world_assets->land.extent_y};
  }
}

void CopySessionLists(HudSnapshot& s, const GameSession& session) {
  const auto local = session.players.find(session.local_player_id);
  const std::string* own_name = local != session.players.end() ? &local->second.name : nullptr;
  s.markers.reserve(session.markers.size());
  for (const auto& [key, m] : session.markers) {
    // Ownership goes by author name because the markers are compared with no player id. While the
    // local player has no record, markers with an empty author count as own.
    const bool own = own_name != nullptr ? m.author == *own_name : m.author.empty();
    s.markers.push_back({m.kind, m.id, m.team, m.position, own});
  }
  s.chat_label = session.ChatDestinationLabel();
  // The array index matters later: CopyCarrying and TargetKindName use it as the team number of
  // the uplink.
  for (std::size_t i = 0; i < s.uplinks.size(); ++i) {
    s.uplinks[i] = {session.uplinks[i].slot, session.uplinks[i].carrier, session.uplinks[i].state};
  }
  s.space_map.reserve(session.space_map.size());
  for (const auto& [a, b] : session.space_map) s.space_map.emplace_back(a, b);
  s.message_lines = BuildHudMessageLines(session);
  s.info_messages.reserve(session.hud_messages.size());
  for (const NumberedHudMessage& m : session.hud_messages) s.info_messages.push_back({m.number, m.text});
}

void CopyRules(HudSnapshot& s, const HudRules& rules) {
  s.min_pulse_charge = rules.min_pulse_charge;
  s.power_radius = rules.power_radius;
  s.backup_distance = rules.backup_distance;
  s.power_capacity = rules.power_capacity;
  s.flak_inner = rules.flak_inner;
  s.flak_outer = rules.flak_outer;
  s.gun_radius = rules.gun_radius;
  s.launcher_inner = rules.launcher_inner;
  s.launcher_outer = rules.launcher_outer;
}

void CopyPlayers(HudSnapshot& s, const GameSession& session) {
  for (const auto& [id, player] : session.players) {
    // The limit protects the array index; players with a higher team number are not counted.
    if (player.team <= 2) ++s.team_players[player.team];
  }
  if (const auto local = session.players.find(session.local_player_id); local != session.players.end()) {
    s.own_name = local->second.name;
    s.own_kills = ServerCount(local->second.current_kills, "kill count");
  }
}

// Every entity in play that the visibility filter lets through; the own vehicle
// at its presentation pose, with its type and ammunition.
void CollectContacts(HudSnapshot& s, const GameSession& session, const HudRules* rules, std::uint64_t now_ms) {
  s.contacts.reserve(session.entities.Entities().size());
  for (const auto& [id, e] : session.entities.Entities()) {
    // Entities without the identity flag are left out here, and FillTargetInfo refuses them as
    // targets too.
    if (!e.identity_flag) continue;
    MotionPose pose = e.Position();
    float health = e.health;
    // The own vehicle is handled ahead of the visibility filter and so can't be hidden by it. An
    // id of 0 means there is no own vehicle.
    if (id == session.own_vehicle_id && id != 0) {
      // The presentation pose is used only when the network world has a local vehicle; otherwise
      // the entity's own pose stands.
      if (session.network_world && session.network_world->LocalVehicle() != nullptr) {
        const physics::BodyState body = session.network_world->PresentationPose(now_ms);
        pose = {body.position, body.euler};
      }
      s.own_position = ToArray(pose.position);
      s.own_angles = ToArray(pose.angles);
      s.own_type = e.unit;
      for (std::size_t k = 0; k < s.ammo.size(); ++k) s.ammo[k] = ServerCount(e.quantities[k], "ammunition count");
      // Hit points of the own vehicle follow the session statistics and not the entity, so
      // CopySessionState must have run before this.
      health = s.health;
    } else if (session.visible_filter && !session.visible_filter(e)) {
      continue;
    }
    RadarContact c = ContactOf(e, pose);
    c.hit_points = HitPoints(rules, c.type, health);
    s.contacts.push_back(c);
  }
}

// Cargo the local player carries, then an uplink the own vehicle holds (which wins).
void CopyCarrying(HudSnapshot& s, const GameSession& session) {
  // Cargo is looked up by player id, whereas the uplinks below are matched by vehicle id.
  if (const auto carry = session.cargo.find(session.local_player_id);
      carry != session.cargo.end() && carry->second.carrying) {
    const std::uint32_t c = carry->second.item;
    s.carried_type = c < 12 ? static_cast<std::int32_t>(c) + 25 : kCargoBox;
    s.carried_id = carry->second.value;
    s.carried_name = CargoLabel(c);
    // The advice needs the contacts and the own position, which is why carrying is copied after
    // CollectContacts.
    s.SetDeployAdvice(session, static_cast<std::int32_t>(std::min<std::uint32_t>(c, 1000)));
  }
  // Without an own vehicle the id 0 could match an uplink that nobody holds.
  if (s.own_entity == 0) return;
  for (std::uint32_t i = 1; i <= 2; ++i) {
    if (s.uplinks[i].holder != s.own_entity) continue;
    // An uplink in state 3, shown as Active, gets its own field and leaves the carried cargo in
    // place; in other states it replaces the cargo fields. The search ends at the first match, so
    // slot 1 goes before slot 2.
    if (s.uplinks[i].state == 3) {
      s.active_uplink = i;
    } else {
      s.carried_type = kUplink;
      s.carried_id = i;
      s.carried_name = static_cast<std::int64_t>(i) == s.own_team ? "Uplink" : "Enemy Uplink";
    }
    return;
  }
}

// The own team when a live own power cell has the own vehicle within its reach.
std::uint32_t PoweredTeam(const HudSnapshot& s) {
  for (const RadarContact& c : s.contacts) {
    // The reach is inclusive and has no margin, unlike the deploy advice: with a radius of 200, a
    // cell 195 away powers the vehicle, while an item that needs power is still advised against.
    if (c.type == kPowerCell && c.energy > 0.0f && c.team == s.own_team &&
        Distance3(c.position, s.own_position) <= s.power_radius) {
      return static_cast<std::uint32_t>(s.own_team);
    }
  }
  return 0;
}

}  // namespace

HudSnapshot BuildHudSnapshotWithRules(const GameSession& session, const HudRules* rules, const HudActions& actions,
                                      float thrust, std::uint64_t now_ms, bool show_reticle, bool radar_zoom,
                                      const data::Bitmap* map_image) {
  HudSnapshot s;
  s.own_entity = static_cast<std::uint32_t>(session.own_vehicle_id);
  s.own_team = session.LocalTeam();
  s.show_reticle = show_reticle;
  s.radar_zoom = radar_zoom;
  s.map_image = map_image;
  CopySessionState(s, session, actions, thrust, now_ms);
  CopySessionLists(s, session);
  // Without rules these fields keep their defaults, and the build goes on.
  if (rules != nullptr) CopyRules(s, *rules);
  CopyPlayers(s, session);
  CollectContacts(s, session, rules, now_ms);
  CopyCarrying(s, session);
  s.powered_team = PoweredTeam(s);
  s.grid_reference = HudGridReference(s, s.own_position[0], s.own_position[1]);
  return s;
}

void HudSnapshot::FillTargetInfo(const GameSession& session, std::int32_t entity_id, std::uint64_t now_ms,
                                 ModelRadiusCache* radii) {
  HudRules storage;
  FillTargetInfo(session, entity_id, now_ms, SessionRules(session, storage), radii);
}

namespace {

// Friendly vehicles aiming at an enemy target, the own vehicle always among them.
std::int32_t LockCount(const HudSnapshot& s, const GameSession& session, const RadarContact& target,
                       std::int32_t target_id) {
  // Team numbers of 0 or less have no enemies, so the count stays 0 for them and for targets of
  // the own side.
  if (s.own_team <= 0 || target.team <= 0 || target.team == s.own_team) return 0;
  std::int32_t count = 0;
  for (const auto& [player_id, vehicle_id] : session.player_vehicles) {
    const auto player = session.players.find(player_id);
    // The player's team and the vehicle's team are checked separately, and both must be the own
    // one.
    if (player == session.players.end() || static_cast<std::int64_t>(player->second.team) != s.own_team) continue;
    const Entity* v = session.entities.Find(vehicle_id);
    if (v == nullptr || !(v->health > 0.0f) || !v->identity_flag || v->team != s.own_team) continue;
    if (v->unit != 0 && v->unit != 1) continue;
    // The own vehicle counts whatever its component8_value says, but it must still pass the
    // health, team and unit tests above.
    if (static_cast<std::uint32_t>(vehicle_id) == s.own_entity ||
        static_cast<std::int32_t>(v->component8_value) == target_id) {
      ++count;
    }
  }
  return count;
}

std::string TargetKindName(const HudSnapshot& s, const RadarContact& c) {
  if (c.type == kCargoBox) return "Cargo Box";
  if (c.type == 26) return "Refuel Pad";
  if (c.type == 31) return "Heavy Missile Silo";
  // Power cells with zero energy are also passed over by PoweredTeam and SetDeployAdvice, so the
  // label agrees with their effect.
  if (c.type == kPowerCell && c.energy == 0.0f) return "Power Cell (STANDBY)";
  // The team check guards the index into uplinks; an uplink of another team falls through to the
  // general type name.
  if (c.type == kUplink && (c.team == 1 || c.team == 2)) {
    return UplinkStateText(s.uplinks[static_cast<std::size_t>(c.team)], s.own_team);
  }
  return std::string(EntityTypeName(c.type));
}

// Who drives or commands the target, and what a vehicle of the own side or a cargo box carries.
void FillPilotAndCargo(TargetInfo& t, const HudSnapshot& s, const GameSession& session, const Entity& e) {
  const RadarContact& c = t.contact;
  if (c.type >= 0 && c.type <= 4) {
    // The map runs from player to vehicle, so finding the driver takes a scan. There is no early
    // exit: if two players name the same vehicle, the later one in the map's order stays.
    for (const auto& [player_id, vehicle_id] : session.player_vehicles) {
      if (vehicle_id != e.id) continue;
      const auto player = session.players.find(player_id);
      if (player == session.players.end()) continue;
      t.pilot_name = player->second.name;
      t.pilot_tag = player->second.second_text;
      // What an enemy vehicle carries is withheld; only its pilot is shown.
      if (c.team != s.own_team) continue;
      if (const auto carry = session.cargo.find(player_id); carry != session.cargo.end() && carry->second.carrying) {
        t.cargo_text = CargoLabel(carry->second.item);
      }
    }
  }
  if (c.type == kSupplyShip) {
    if (const auto status = session.ship_status.find(e.id); status != session.ship_status.end()) {
      t.pilot_name = "\"" + status->second.text + "\"";
    }
  }
  if (c.type == kCargoBox && e.unit19_value >= 0 && e.unit19_value <= 11) {
    t.cargo_text = "contains " + std::string(CargoTypeName(e.unit19_value));
  }
  // An uplink as the target already has its state in the kind name, so the holder search is meant
  // for the other types.
  if (c.type == kUplink) return;
  for (std::uint32_t i = 1; i <= 2; ++i) {
    if (s.uplinks[i].holder != static_cast<std::uint32_t>(e.id)) continue;
    t.uplink_text = UplinkStateText(s.uplinks[i], s.own_team);
    t.uplink_slot = i;
    return;
  }
}

float TargetModelRadius(const GameSession& session, const RadarContact& c, ModelRadiusCache* radii) {
  if (!session.asset_catalog || !session.world_assets) return 1.0f;
  // Negative types are raised to 0 before the unsigned cast, as when the carried models are drawn.
  const std::string shape = EntityShapeName(static_cast<unsigned>(std::max(c.type, 0)), c.team);
  if (shape.empty()) return 1.0f;
  if (radii != nullptr) return radii->Radius(session, shape);
  // Without the run's cache (and its lookup), a model that cannot be read gives 1.0 unlogged.
  data::ModelLookup unlogged;
  // This cache lasts for one call, so callers without a shared cache measure the vertices again
  // each time.
  ModelRadiusCache once(unlogged);
  return once.Radius(session, shape);
}

bool ClearLineOfSight(const HudSnapshot& s, const GameSession& session, const RadarContact& c, std::int32_t entity_id) {
  // With no network world there is nothing to test against, and the line of sight is reported as
  // blocked.
  if (!session.network_world) return false;
  const Vector3 from{s.own_position[0], s.own_position[1], s.own_position[2]};
  const Vector3 to{c.position[0], c.position[1], c.position[2]};
  const physics::SegmentHit hit = session.network_world->CastSegment(
      from, to, s.own_entity == 0 ? 0 : BodyId(static_cast<std::int32_t>(s.own_entity)), BodyId(entity_id),
      std::nullopt);
  return !hit.hit;
}

}  // namespace

void HudSnapshot::FillTargetInfo(const GameSession& session, std::int32_t entity_id, std::uint64_t,
                                 const HudRules* rules, ModelRadiusCache* radii) {
  // Cleared first, so that an early return below leaves no target from a previous call.
  target.reset();
  const Entity* e = session.entities.Find(entity_id);
  if (e == nullptr || !e->identity_flag) return;
  if (session.targetable_filter && !session.targetable_filter(*e)) return;

  TargetInfo t;
  // A contact already in the snapshot is preferred, so the target shows the same pose and hit
  // points as the radar. An entity that the visibility filter dropped is built afresh from the
  // session.
  const auto known = std::find_if(contacts.begin(), contacts.end(),
                                  [&](const RadarContact& c) { return c.id == static_cast<std::uint32_t>(entity_id); });
  if (known != contacts.end()) {
    t.contact = *known;
  } else {
    t.contact = ContactOf(*e, e->Position());
    t.contact.hit_points = HitPoints(rules, t.contact.type, t.contact.health);
  }
  // This reference points into t, so t may be moved into target only after the last use of c.
  const RadarContact& c = t.contact;
  t.lock_count = LockCount(*this, session, c, entity_id);
  t.kind_name = TargetKindName(*this, c);
  // Types 20 to 24, the uplink and supply ship among them, show no hit points.
  t.show_hit_points = !(c.type >= kUplink && c.type <= 24);
  FillPilotAndCargo(t, *this, session, *e);
  t.distance = Distance3(c.position, own_position);
  t.model_radius = TargetModelRadius(session, c, radii);
  t.line_of_sight = ClearLineOfSight(*this, session, c, entity_id);
  target = std::move(t);
}

}  // namespace quorvel::client::ui
