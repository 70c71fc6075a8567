/*
 * Builds the JSON lines of the session trace and reacts to server messages as they arrive. The
 * Line class gathers one object in a string stream, and the trace line functions fill it and
 * return the finished text. ObservePacket takes a packet, passes it to the interface routes,
 * updates the run state it holds by reference, and then hands the packet's line to WriteTraceLine.
 * The entity table is only read here, and packet lines use it as it stands before the message is
 * applied.
 */
#include "app/session_trace.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <type_traits>
#include <variant>

#include "net/protocol/behavior_message.h"
#include "renderer/json_text.h"

namespace quorvel::client {
namespace {

namespace protocol = server::protocol;

/// One trace object under construction: keys and values without blanks.
class Line {
 public:
  // Opens the object and writes the time first, so Key can put a comma before its key without
  // asking whether it is the first.
  explicit Line(std::uint64_t time) { out_ << "{\"time\":" << time; }

  Line& Key(const char* key) {
    out_ << ",\"" << key << "\":";
    return *this;
  }
  // The stream's default precision keeps six significant digits, so 1234567.0 comes out as
  // 1.23457e+06. JSON has no form for infinity or NaN, hence the null.
  Line& Num(double value) {
    if (std::isfinite(value)) {
      out_ << value;
    } else {
      out_ << "null";
    }
    return *this;
  }
  template <typename T>
  Line& Int(T value) {
    static_assert(std::is_integral_v<T>);
    // The unary plus promotes character-sized integers to int; without it a std::uint8_t of 65
    // would print as the letter A instead of 65.
    out_ << +value;
    return *this;
  }
  Line& Bool(bool value) {
    out_ << (value ? "true" : "false");
    return *this;
  }
  Line& Str(const std::string& text) {
    out_ << osk::renderer::JsonQuote(text);
    return *this;
  }
  Line& Vec(const Vector3& v) {
    out_ << '[';
    Num(v.x);
    out_ << ',';
    Num(v.y);
    out_ << ',';
    Num(v.z);
    out_ << ']';
    return *this;
  }
  // Written without quoting, escaping or a comma, so callers must supply separators and close the
  // brackets they open.
  Line& Raw(const char* text) {
    out_ << text;
    return *this;
  }
  // Closes only the outermost object; nested arrays and objects must be closed before. Call it
  // once, since a second call would add another brace.
  std::string Finish() {
    out_ << '}';
    return out_.str();
  }

 private:
  std::ostringstream out_;
};

void BatchKeys(Line& line, const net::Update& batch, const EntityTable& table) {
  line.Key("definitions").Raw("[");
  bool first = true;
  for (const net::EntityUpdate& u : batch.updates) {
    // Bit 0 of the mask tells that the update carries its own unit; only those updates are listed
    // here, as pairs of id and unit.
    if ((u.component_mask & 1u) == 0) continue;
    line.Raw(first ? "[" : ",[").Int(u.entity_id).Raw(",").Int(u.unit).Raw("]");
    first = false;
  }
  line.Raw("]").Key("sequence").Int(batch.sequence);
  line.Key("projectile_updates").Raw("[");
  std::size_t listed = 0;
  std::size_t omitted = 0;
  for (const net::EntityUpdate& u : batch.updates) {
    std::int32_t unit = u.unit;
    // Without bit 0 the unit comes from the table, which does not hold this batch yet. An entity
    // the table does not know is skipped and is not counted as omitted either.
    if ((u.component_mask & 1u) == 0) {
      const Entity* known = table.Find(static_cast<std::int32_t>(u.entity_id));
      if (known == nullptr) continue;
      unit = known->unit;
    }
    if (!IsTracedProjectileUnit(unit)) continue;
    // The unit filter has already run, so both counts cover projectiles only: 70 matching updates
    // give 64 listed and 6 omitted.
    if (listed == kMaxTracedProjectileUpdates) {
      ++omitted;
      continue;
    }
    line.Raw(listed == 0 ? "{" : ",{");
    ++listed;
    // The first member is written raw because Key would put a comma straight after the opening
    // brace.
    line.Raw("\"id\":").Int(u.entity_id).Key("unit").Int(unit).Key("mask").Int(u.component_mask);
    if (u.position) line.Key("position").Vec(*u.position);
    if (u.velocity) line.Key("velocity").Vec(*u.velocity);
    line.Raw("}");
  }
  line.Raw("]").Key("projectile_updates_omitted").Int(omitted);
}

// Adds the keys for the one kind the message holds. A kind without a branch adds nothing, which
// leaves its line with just the time and opcode.
void MessageKeys(Line& line, const protocol::ServerMessage& message, const EntityTable& table) {
  if (const auto* tank = std::get_if<protocol::TankMessage>(&message)) {
    line.Key("spawn").Int(tank->entity_id);
  } else if (const auto* reply = std::get_if<protocol::ReincarnateMessage>(&message)) {
    line.Key("reply").Int(reply->code);
  } else if (const auto* comm = std::get_if<protocol::CommMessage>(&message)) {
    line.Key("message").Str(comm->text);
  } else if (const auto* docking = std::get_if<protocol::DockingMessage>(&message)) {
    line.Key("sequence").Int(docking->sequence).Key("docked").Bool(docking->docked).Key("support").Int(docking->pad);
  } else if (const auto* batch = std::get_if<net::Update>(&message)) {
    BatchKeys(line, *batch, table);
  } else if (const auto* behavior = std::get_if<protocol::Boxed<protocol::BehaviorMessage>>(&message)) {
    line.Key("weapon_availability").Raw("[");
    for (std::size_t t = 0; t < 3; ++t) {
      line.Raw(t == 0 ? "[" : ",[");
      for (std::size_t s = 0; s < protocol::kWeaponSlots; ++s) {
        if (s != 0) line.Raw(",");
        line.Int((*behavior)->weapon_tables[t][s].available);
      }
      line.Raw("]");
    }
    line.Raw("]");
  } else if (const auto* removed = std::get_if<protocol::DeleteObjectMessage>(&message)) {
    line.Key("removed").Raw("[");
    for (std::size_t i = 0; i < removed->objects.size(); ++i) {
      if (i != 0) line.Raw(",");
      line.Int(removed->objects[i].entity_id);
    }
    line.Raw("]");
  } else if (const auto* world = std::get_if<protocol::WorldStatsMessage>(&message)) {
    line.Key("map").Str(world->map_name);
  } else if (const auto* warp = std::get_if<protocol::WarpStatusMessage>(&message)) {
    line.Key("warp_flags").Raw("[");
    for (std::size_t i = 0; i < warp->cells.size(); ++i) {
      if (i != 0) line.Raw(",");
      line.Int(warp->cells[i]);
    }
    line.Raw("]");
  }
}

}  // namespace

// The state is tested before writing, so a write that fails here is noticed on the next call. The
// line feed does not flush, so recent lines may still sit in the stream's buffer.
void WriteTraceLine(std::ostream& trace, const std::string& line) {
  if (!trace.good()) return;
  trace << line << '\n';
}

bool IsTracedProjectileUnit(std::int32_t unit) { return (unit >= 5 && unit <= 18) || unit == 22; }

std::string PacketTraceLine(std::uint64_t time, const net::Packet& packet, const EntityTable& table) {
  Line line(time);
  line.Key("opcode").Int(packet.opcode);
  MessageKeys(line, packet.message, table);
  return line.Finish();
}

// The state text must not be null, because Str takes a std::string and building one from a null
// pointer is undefined.
std::string SlowFrameTraceLine(std::uint64_t time, std::uint64_t frame_ms, const char* ui_state) {
  Line line(time);
  line.Key("event").Str("slow_frame").Key("frame_ms").Int(frame_ms).Key("ui_state").Str(ui_state);
  return line.Finish();
}

std::string OwnerTraceLine(const OwnerTraceValues& v) {
  Line line(v.time);
  line.Key("owner").Int(v.owner).Key("position").Vec(v.position).Key("health").Num(v.health);
  line.Key("correction").Num(v.correction).Key("entities").Int(v.entities).Key("ui_state").Str(v.ui_state);
  line.Key("actions").Raw("[");
  // An action that is not finite becomes null, so the others keep their index in the array.
  for (std::size_t i = 0; i < v.actions.size(); ++i) {
    if (i != 0) line.Raw(",");
    line.Num(v.actions[i]);
  }
  line.Raw("]").Key("requested_jet").Num(v.requested_jet).Key("velocity").Vec(v.velocity);
  line.Key("sleeping").Bool(v.sleeping).Key("docked").Bool(v.docked).Key("support").Int(v.support);
  line.Key("tick").Int(v.tick).Key("mutation_forced_pose").Int(v.mutation_forced_pose);
  return line.Finish();
}

std::string RefuelRowsTraceLine(std::uint64_t time, std::int32_t pad, std::int32_t selection,
                                const std::array<std::int32_t, 5>& rows) {
  Line line(time);
  line.Key("event").Str("refuel_rows").Key("pad").Int(pad).Key("selection").Int(selection).Key("rows").Raw("[");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) line.Raw(",");
    line.Int(rows[i]);
  }
  line.Raw("]");
  return line.Finish();
}

// The server time is only written out, not used to compute positions, so the caller must pass the
// time the table's entities were presented at.
std::string ProjectileSamplesTraceLine(std::uint64_t time, double server_time, const EntityTable& table) {
  // Clamped below at 0 and truncated; NaN counts as 0.
  const double clamped = server_time > 0.0 ? std::min(server_time, 1.8e19) : 0.0;
  Line line(time);
  // The cap of 1.8e19 lies just under 2^64, about 1.845e19; converting a double beyond the range
  // of std::uint64_t would be undefined. Positive infinity therefore gives the cap.
  line.Key("event").Str("projectile_samples").Key("presentation_time").Int(static_cast<std::uint64_t>(clamped));
  line.Key("entities").Raw("[");
  std::size_t listed = 0;
  std::size_t omitted = 0;
  for (const auto& [id, e] : table.Entities()) {
    if (!IsTracedProjectileUnit(e.unit)) continue;
    if (listed == kMaxTracedProjectileSamples) {
      ++omitted;
      continue;
    }
    line.Raw(listed == 0 ? "{" : ",{");
    ++listed;
    line.Raw("\"id\":").Int(id).Key("unit").Int(e.unit);
    line.Key("position_sequence").Int(e.component_sequences[1]).Key("velocity_sequence").Int(e.component_sequences[2]);
    line.Key("position").Vec(e.position).Key("presented").Vec(e.Position().position).Key("velocity").Vec(e.velocity);
    line.Raw("}");
  }
  line.Raw("]").Key("omitted").Int(omitted);
  return line.Finish();
}

// Uses the session's ids as they were before this message, as the observer runs ahead of the
// session's own handling.
void ObservePacket::operator()(const net::Packet& packet) const {
  const std::uint64_t t = frame_clock_ms;
  routes.CountPacket(packet, session.own_vehicle_id, t);
  routes.OnStatsReply(packet, t);
  if (const auto* stats = std::get_if<server::protocol::UpdateStatsMessage>(&packet.message)) {
    // Stats of other players must not end the local player's pending team switch.
    if (static_cast<std::int32_t>(stats->player_id) == session.local_player_id) {
      routes.OnTeamChosen(static_cast<std::int32_t>(stats->team), t);
      team_switch_pending = false;
    }
  } else if (const auto* reply = std::get_if<server::protocol::ReincarnateMessage>(&packet.message)) {
    // The pending switch ends with any reply code; the route gets the code to show the result.
    routes.ShowTeamSwitchResult(reply->code);
    team_switch_pending = false;
  } else if (std::holds_alternative<server::protocol::WorldStatsMessage>(packet.message)) {
    // Target, map and readiness belong to the old world, so they are cleared before the loading
    // screen is requested. The selector and target_id are separate state and both need the reset.
    routes.ResetInterfaceForNewWorld(t);
    target_selector.Reset();
    target_id = 0;
    map_open = false;
    world_ready = false;
    screen_mode = 1;
    routes.RequestLoadingScreen(t);
  }
  // Set before EffectsOnPacket so that the effects handle this packet with the current flag. If
  // this message changes the own vehicle, the flag passed here follows only with the next packet.
  routes.SetEffectsActive(session.own_vehicle_id != 0);
  ++packet_counts[packet.opcode];
  routes.EffectsOnPacket(packet, t);
  // Testing the stream first saves formatting a line that would be dropped. An empty session_clock
  // falls back to the frame clock.
  if (trace != nullptr && trace->good())
    WriteTraceLine(*trace, PacketTraceLine(session_clock ? session_clock() : t, packet, session.entities));
}

}  // namespace quorvel::client
