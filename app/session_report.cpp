/*
 * Turns the state of a running multiplayer session into one JSON document and writes it to a file.
 * BuildSessionReport lays down a long run of flat keys, then the nested graphics and prediction
 * objects, and last the lists of packets, entities, players and other items. The parts share one
 * ReportWriter and append to its stream, so their order is the order in the document, and
 * WriteNotices has to come last because it closes the outer object. WriteSessionReport builds the
 * text completely before it touches the target file.
 */
#include "app/session_report.h"

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "data/file_paths.h"
#include "net/connection_state.h"
#include "net/session/network_world.h"
#include "renderer/json_text.h"
#include "world/zoom_optics.h"

namespace quorvel::client {
namespace {

/// Appends keys and values in the report's formats; the caller places the
/// commas and brackets.
class ReportWriter {
 public:
  // Kept at the default precision of six digits: 1234567.0 is written as 1.23457e+06. Changing the
  // stream's flags or precision would alter the numbers that follow.
  std::ostringstream out;

  void Key(const char* key) { out << '"' << key << "\":"; }
  void Str(const std::string& text) { out << osk::renderer::JsonQuote(text); }
  void Num(double value) {
    // Streaming NaN or infinity would give words that JSON does not allow.
    if (std::isfinite(value)) {
      out << value;
    } else {
      out << "null";
    }
  }
  void Bool(bool value) { out << (value ? "true" : "false"); }
  void Vec(const Vector3& v) {
    out << '[';
    Num(v.x);
    out << ',';
    Num(v.y);
    out << ',';
    Num(v.z);
    out << ']';
  }
  // One key and value, with the comma before it unless it opens its object.
  template <typename T>
  void Field(const char* key, const T& value, bool first = false) {
    if (!first) out << ',';
    Key(key);
    // The type picks the format at compile time. Bool needs its own branch, as the last one would
    // print 1 or 0. A character-sized integer in the last branch would print as a character and a
    // scoped enum would not compile, so cast such values to a wider integer before the call.
    if constexpr (std::is_same_v<T, bool>) {
      Bool(value);
    } else if constexpr (std::is_floating_point_v<T>) {
      Num(value);
    } else if constexpr (std::is_convertible_v<T, std::string>) {
      Str(value);
    } else {
      out << value;
    }
  }
};

// What the session, its entity table, the connection and the sound system
// refused, dropped or counted beyond the keys above: a run that lost data to
// a cap shows it here.
void WriteLimitCounters(ReportWriter& w, const SessionReportInput& in, const net::ConnectionStatistics& stats) {
  // These are flat members of the outer object, so the first one needs its leading comma. The
  // caller passes its own copy of the connection statistics, which keeps these numbers in step
  // with the connection counters written earlier.
  const SessionCounters& session = in.session.counters;
  w.Field("own_batches", session.own_batches);
  w.Field("refused_players", session.refused_players);
  w.Field("refused_markers", session.refused_markers);
  w.Field("refused_cargo", session.refused_cargo);
  w.Field("refused_ships", session.refused_ships);
  w.Field("refused_vehicles", session.refused_vehicles);
  w.Field("refused_world_data", session.refused_world_data);
  const EntityTableCounters& table = in.session.entities.Counters();
  w.Field("dropped_snapshots", table.dropped_snapshots);
  w.Field("dropped_entities", table.dropped_entities);
  w.Field("dropped_removals", table.dropped_removals);
  w.Field("datagrams_sent", stats.datagrams_sent);
  w.Field("messages_handled", stats.messages_handled);
  w.Field("bytes_received", stats.bytes_received);
  w.Field("bytes_sent", stats.bytes_sent);
  w.Field("ordered_pending", stats.ordered_pending);
  w.Field("deferred_polls", stats.deferred_polls);
  w.Field("icmp_reports", stats.icmp_reports);
  w.Field("icmp_report_stops", stats.icmp_report_stops);
  w.Field("audio_decoded_values", in.audio.decoded_values);
  w.Field("audio_restarted", in.audio.restarted);
  w.Field("audio_failed_samples", static_cast<std::uint32_t>(in.audio.failed_samples));
  w.Field("audio_failed_plays", in.audio.failed_plays);
  w.Field("skipped_explosions", in.effects.skipped_explosions);
  w.Field("skipped_effect_sounds", in.effects.skipped_sounds);
  w.Field("skipped_warp_pushes", in.effects.skipped_warp_pushes);
}

void WriteGraphics(ReportWriter& w, const SessionReportInput& in) {
  const ClientPreferences& p = in.preferences;
  const GameSession& session = in.session;
  // Field cannot write a nested object, so the comma, key and brace are placed by hand. The first
  // member then passes true to leave out its comma.
  w.out << ',';
  w.Key("graphics");
  w.out << '{';
  w.Field("filter", std::string(TextureFilterName(p.texture_filtering)), true);
  w.Field("static_lighting", p.static_lighting);
  w.Field("palette_shading", p.palette_shading);
  w.Field("model_lod", static_cast<std::uint32_t>(p.model_lod));
  w.Field("dynamic_lighting", p.dynamic_lighting);
  w.Field("terrain_shading", p.terrain_shading);
  // True when either the launch option or the saved preference asks for it; "presentation" beside
  // it carries the name handed in by the caller.
  w.Field("legacy_present_requested", in.options.legacy_present || p.legacy_present);
  w.Field("presentation", std::string(in.presentation_name));
  w.Field("terrain_anisotropy_requested", p.anisotropy);
  w.Field("aspect_ratio", std::string(AspectRatioName(p.aspect_ratio)));
  w.Field("lobby_bezel_brightness", p.lobby_bezel_brightness);
  w.Field("terrain_seam_blending", p.terrain_seam_blending);
  w.Field("world_width", in.world_width);
  w.Field("world_height", in.world_height);
  w.Field("vsync", p.vsync);
  w.Field("frame_rate_limit", static_cast<std::int32_t>(p.frame_rate_limit));
  // Reported as 0 while the session has no physics settings. The fraction on the next line is the
  // raw preference, not multiplied by this maximum.
  w.Field("maximum_visibility", session.physics_settings ? session.physics_settings->maximum_visibility : 0.0f);
  w.Field("visibility_fraction", p.visibility);
  w.Field("terrain_chunks", in.scene_stats.terrain_chunks);
  w.out << '}';
}

void WritePrediction(ReportWriter& w, const GameSession& session) {
  // Without a network world the "prediction" key is absent, not empty. The separating comma is
  // written after this test, so the early return leaves no stray comma behind.
  if (!session.network_world) return;
  const PredictionCounters& c = session.network_world->Counters();
  w.out << ',';
  w.Key("prediction");
  w.out << '{';
  w.Field("steps", c.steps, true);
  w.Field("replayed", c.replayed);
  w.Field("corrections", c.corrections);
  w.Field("hard_syncs", c.hard_syncs);
  w.Field("history_misses", c.history_misses);
  w.Field("max_position_error", c.max_position_error);
  w.Field("last_position_error", c.last_position_error);
  w.Field("max_velocity_error", c.max_velocity_error);
  w.Field("dropped_time_ms", c.dropped_time_ms);
  w.Field("mutation_motion", c.mutation_motion);
  w.Field("mutation_forced_pose", c.mutation_forced_pose);
  w.Field("mutation_sleep", c.mutation_sleep);
  w.Field("max_mutation_distance", c.max_mutation_distance);
  w.Field("position_error_sum", c.position_error_sum);
  w.Field("max_lag_ms", c.max_lag_ms);
  w.out << '}';
}

// An array of objects under `key`, ended by "],\n": `write` gives each
// object its members.
template <typename Items, typename Write>
void WriteObjects(ReportWriter& w, const char* key, const Items& items, Write write) {
  // An empty collection gives "key":[] and two items give "key":[{...},{...}]. The braces are
  // written here, so the callback must pass true for its first field. The comma after the closing
  // bracket means another key has to follow.
  w.Key(key);
  w.out << '[';
  bool first = true;
  for (const auto& item : items) {
    w.out << (first ? "{" : ",{");
    first = false;
    write(item);
    w.out << '}';
  }
  w.out << "],\n";
}

void WritePackets(ReportWriter& w, const SessionReportInput& in) {
  w.Key("packets");
  w.out << '{';
  bool first = true;
  for (const auto& [opcode, count] : in.packet_counts) {
    if (!first) w.out << ',';
    first = false;
    // JSON member names must be strings, so the opcode goes in quotes: opcode 7 seen three times
    // becomes "7":3. The map's ordering puts the opcodes in ascending order.
    w.Str(std::to_string(opcode));
    w.out << ':' << count;
  }
  w.out << "},\n";
}

void WriteEntity(ReportWriter& w, std::int32_t id, const Entity& e) {
  w.Field("id", id, true);
  w.Field("unit", e.unit);
  w.Field("team", e.team);
  w.Field("definition_team", e.definition_team);
  w.out << ',';
  w.Key("position");
  w.Vec(e.position);
  w.Field("health", e.health);
  w.Field("energy", e.energy);
  w.out << ',';
  w.Key("quantities");
  w.out << '[';
  for (std::size_t i = 0; i < e.quantities.size(); ++i) {
    if (i != 0) w.out << ',';
    // The cast makes a quantity print as a number even if it is stored in a character-sized type.
    w.out << static_cast<std::int32_t>(e.quantities[i]);
  }
  w.out << ']';
}

void WritePlayer(ReportWriter& w, const GameSession& session, std::int32_t id) {
  const auto record = session.players.find(id);
  // Throws when the roster names a player who has no record, which ends the whole report. Using
  // find keeps the message fixed, where the wording of at() depends on the standard library.
  if (record == session.players.end()) throw std::out_of_range("invalid map<K, T> key");
  const PlayerRecord& p = record->second;
  const auto vehicle = session.player_vehicles.find(id);
  w.Field("id", id, true);
  w.Field("name", p.name);
  w.Field("team", static_cast<std::int32_t>(p.team));
  w.Field("kills", static_cast<std::int32_t>(p.kills));
  w.Field("deaths", static_cast<std::int32_t>(p.deaths));
  w.Field("current_kills", static_cast<std::int32_t>(p.current_kills));
  // A player counts as active while player_vehicles has an entry for the id. Without one, "entity"
  // is -1.
  w.Field("active", vehicle != session.player_vehicles.end());
  w.Field("entity", vehicle != session.player_vehicles.end() ? vehicle->second : -1);
}

// The id comes from the marker itself, not from the key it is stored under.
void WriteMarker(ReportWriter& w, const server::protocol::MapMarker& m) {
  w.Field("id", m.id, true);
  w.Field("kind", m.kind);
  w.Field("team", m.team);
  w.Field("title", m.title);
  w.Field("comment", m.comment);
  w.Field("author", m.author);
  w.out << ',';
  w.Key("position");
  w.Vec(m.position);
}

void WriteNotices(ReportWriter& w, const GameSession& session) {
  w.Key("notices");
  w.out << '[';
  bool first = true;
  for (const std::string& line : session.text_log) {
    if (!first) w.out << ',';
    first = false;
    w.Str(line);
  }
  // Ends the array without a comma and closes the outer object, so nothing may be written after
  // the notices.
  w.out << "]\n}\n";
}

void WriteLists(ReportWriter& w, const SessionReportInput& in) {
  const GameSession& session = in.session;
  // The comma separates the flat keys and nested objects above from the lists. From here on each
  // part ends with its own comma and line feed, except the notices, which close the document.
  w.out << ",\n";
  WritePackets(w, in);
  WriteObjects(w, "entities", session.entities.Entities(),
               [&](const auto& entry) { WriteEntity(w, entry.first, entry.second); });
  // Players are listed in roster order, not in the order of their ids.
  WriteObjects(w, "players", session.roster_order, [&](std::int32_t id) { WritePlayer(w, session, id); });
  WriteObjects(w, "cargo", session.cargo, [&](const auto& entry) {
    w.Field("player", entry.first, true);
    w.Field("carrying", entry.second.carrying);
    w.Field("item", entry.second.item);
  });
  WriteObjects(w, "markers", session.markers, [&](const auto& entry) { WriteMarker(w, entry.second); });
  // Iterates over team numbers, which also serve as indexes, so uplinks needs at least three
  // slots. Slot 0 is not reported.
  WriteObjects(w, "uplinks", std::array<int, 2>{1, 2}, [&](int team) {
    const auto& uplink = session.uplinks[static_cast<std::size_t>(team)];
    w.Field("team", team, true);
    w.Field("state", static_cast<std::int32_t>(uplink.state));
    w.Field("carrier", static_cast<std::int32_t>(uplink.carrier));
  });
  WriteObjects(w, "ships", session.supply_ships, [&](const auto& entry) {
    // The pair is unpacked into names because the ship's id is needed again below, for the
    // PlayerStat call.
    const auto& [id, ship] = entry;
    w.Field("id", id, true);
    w.Field("mode", ship.mode);
    w.Field("status", static_cast<std::int32_t>(ship.value));
    w.out << ',';
    w.Key("jobs");
    w.out << '[';
    for (unsigned k = 0; k < 4; ++k) {
      if (k != 0) w.out << ',';
      // Each of the four slots becomes a pair of job number and the PlayerStat value for the same
      // slot at the report's clock. The slot position is the only link between them, so both must
      // use the same k.
      w.out << '[' << static_cast<std::int32_t>(ship.jobs[k].job) << ',' << session.PlayerStat(id, k, in.now) << ']';
    }
    w.out << ']';
  });
  WriteNotices(w, session);
}

}  // namespace

const char* TextureFilterName(int filter) {
  // Values outside 1 and 2, including 0 and negative ones, fall through to the last name, so the
  // result is never null and can be turned into a std::string.
  if (filter == 1) return "Classic";
  if (filter == 2) return "Smooth";
  return "Sharp";
}

const char* AspectRatioName(int aspect_mode) {
  // Has the same fallback as TextureFilterName: an unknown mode is reported as the classic ratio.
  if (aspect_mode == 1) return "16:9";
  if (aspect_mode == 2) return "16:10";
  return "4:3 (Classic)";
}

std::string BuildSessionReport(const SessionReportInput& in) {
  const GameSession& session = in.session;
  const net::ServerConnection& connection = session.Connection();
  // Copied once, so the connection counters throughout the document come from a single call.
  const net::ConnectionStatistics stats = connection.Statistics();
  // Read once, so the level and the magnification computed from it describe the same zoom.
  const float zoom = in.bindings.ControlValue("zoom_level");
  ReportWriter w;
  w.out << "{\n";
  // Opens the object, hence no leading comma; the fields after it rely on the default.
  w.Field("map", session.map_name, true);
  w.Field("state", net::ConnectionStateName(connection.State()));
  w.Field("error", connection.FailureText());
  // Making a std::string from a null pointer is undefined, so ui_state must point to text; its
  // default is the empty string. The same holds for presentation_name.
  w.Field("ui_state", std::string(in.ui_state));
  w.Field("team", session.LocalTeam());
  w.Field("camera_mode", in.camera_mode);
  w.Field("zoom_level", zoom);
  w.Field("zoom_magnification", world::ZoomMagnification(zoom));
  w.Field("target", in.target_selector.target_id);
  w.Field("target_query", in.target_selector.current_spec);
  w.Field("renderer", in.options.renderer_name);
  w.Field("frames", in.frames);
  w.Field("elapsed_ms", in.now);
  w.Field("player", session.local_player_id);
  w.Field("owner", session.own_vehicle_id);
  w.Field("spawns", session.counters.spawns);
  w.Field("deaths", session.counters.deaths);
  w.Field("connections", session.counters.connections);
  w.Field("worlds", session.counters.worlds);
  const EntityTableCounters& table = session.entities.Counters();
  w.Field("definitions", table.definitions);
  w.Field("entity_updates", table.entity_updates);
  w.Field("stale_fields", table.stale_fields);
  w.Field("unknown_deltas", table.unknown_deltas);
  w.Field("hides", table.hides);
  w.Field("deletes", table.deletes);
  w.Field("malformed_datagrams", stats.malformed_datagrams);
  w.Field("rtt_ms", stats.last_round_trip_ms);
  w.Field("gpu_textures", in.texture_count);
  w.Field("udp_key_attempts", stats.hello_link_attempts);
  w.Field("udp_destination", stats.udp_port);
  w.Field("received_datagrams", stats.datagrams_received);
  w.Field("rendered_triangles", in.scene_stats.submitted_triangles);
  w.Field("health", session.statistics.health);
  w.Field("energy", session.statistics.energy);
  w.Field("audio_voices_played", in.audio.voices_played);
  w.Field("audio_active", static_cast<std::uint32_t>(in.audio.active_voices));
  w.Field("audio_world_active", static_cast<std::uint32_t>(in.audio.world_voices));
  w.Field("audio_samples", static_cast<std::uint32_t>(in.audio.decoded_samples));
  w.Field("audio_error", in.audio_status);
  w.Field("audio_limited", in.audio.limited);
  w.Field("audio_distance_rejected", in.audio.distance_rejected);
  w.Field("audio_stolen", in.audio.stolen);
  w.Field("audio_culled", in.audio.culled);
  w.Field("effect_events", in.effects.effect_events);
  w.Field("explosions", in.effects.explosions);
  w.Field("weapon_fires", in.effects.weapon_fires);
  w.Field("effect_quads", in.effects.effect_quads);
  w.Field("warp_clouds", in.effects.warp_clouds);
  w.Field("warp_pushes", in.effects.warp_pushes);
  w.Field("docked", session.docking.docked);
  w.Field("dock_target", session.docking.pad);
  w.Field("bandwidth_tier", static_cast<std::int32_t>(session.bandwidth_tier));
  w.Field("bandwidth_pending", session.tier_pending);
  w.Field("inventory_selection", in.dock_selection);
  w.Field("weapon_load_mu", in.weapon_load);
  // Beyond the keys above: what failed along the way, what was mended of the
  // server's values, then what was refused or dropped at a limit.
  w.Field("failed_requests", in.failed_requests);
  w.Field("held_motions", table.held_motions);
  w.Field("held_poses", session.counters.held_poses);
  w.Field("simulation_cuts", session.counters.simulation_cuts);
  w.Field("prediction_lag_ms", session.counters.prediction_lag_ms);
  w.Field("coalesced_worlds", session.counters.coalesced_worlds);
  w.Field("skipped_tints", in.effects.skipped_tints);
  w.Field("skipped_trails", in.effects.skipped_trails);
  w.Field("unusable_rig_cameras", in.unusable_rig_cameras);
  w.Field("unusable_model_cameras", in.unusable_model_cameras);
  // These four calls depend on their order. The first three add members that begin with a comma,
  // and WriteLists finishes the document.
  WriteLimitCounters(w, in, stats);
  WriteGraphics(w, in);
  WritePrediction(w, session);
  WriteLists(w, in);
  return w.out.str();
}

void CreateParentDirectories(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path();
  // A bare name such as "report.json" has no parent and needs no folder, while
  // "out/run/report.json" leads to "out/run" being created.
  if (parent.empty()) return;
  data::CreateFolders(parent);
}

void WriteSessionReport(const SessionReportInput& input, const std::filesystem::path& path) {
  if (path.empty()) return;
  // Built before the file is opened, because opening truncates it. If the build throws, for
  // example over a roster id without a record, an earlier report stays intact.
  const std::string document = BuildSessionReport(input);
  CreateParentDirectories(path);
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  out << document;
  out.flush();
  // One test covers everything: a failed open sets the stream's error state, later output is then
  // ignored, and a failed write or flush sets it too.
  if (!out) throw std::runtime_error("Session report write failed");
}

// Takes the path from the options; when that is empty, the other overload returns without writing.
void WriteSessionReport(const SessionReportInput& input) { WriteSessionReport(input, input.options.report_file); }

}  // namespace quorvel::client
