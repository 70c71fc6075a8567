/*
 * Turns body states and physics events into JSON text, one object per line, by appending to a
 * string the caller owns. The small append helpers write numbers, vectors and quoted strings; the
 * event and body state writers are built from them, and the two line functions add the outer
 * object and the closing line break. Keys are written in a fixed order, so equal input gives equal
 * text.
 */
#include "physics/movement_trace.h"

#include <cmath>
#include <cstdio>

namespace quorvel::client::physics {
namespace {

// Seventeen significant digits are enough to read the same double back. A float shows its widened
// value: 0.4f is written as 0.40000000596046448.
void AppendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The longest result, such as -1.7976931348623157e+308, has 24 characters, so nothing is cut and
  // the length is valid for the append.
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%.17g", value);
  out.append(text, static_cast<std::size_t>(length));
}

void AppendVector(std::string& out, const Vector3& v) {
  out += '[';
  AppendNumber(out, v.x);
  out += ',';
  AppendNumber(out, v.y);
  out += ',';
  AppendNumber(out, v.z);
  out += ']';
}

// The trace's strings are file names, checksums and versions: only `"` and
// `\` are escaped.
void AppendString(std::string& out, const std::string& text) {
  // Control characters pass through as they are, so the text must hold none: a line break would
  // split the record.
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The type is written as its number, a Jump as 9, so renumbering PhysicsEventType changes what a
// trace means. The event's own tick, body and step_ms are not written.
void AppendEvent(std::string& out, const PhysicsEvent& event) {
  out += "{\"type\":" + std::to_string(static_cast<unsigned>(event.type));
  out += ",\"feature\":" + std::to_string(event.feature);
  out += ",\"secondary\":" + std::to_string(event.secondary);
  out += ",\"bucket\":" + std::to_string(event.bucket);
  out += ",\"other\":" + std::to_string(event.other);
  out += ",\"point\":";
  AppendVector(out, event.point);
  out += ",\"normal\":";
  AppendVector(out, event.normal);
  out += ",\"value\":";
  AppendVector(out, event.value);
  out += ",\"scalar0\":";
  AppendNumber(out, event.scalar0);
  out += ",\"scalar1\":";
  AppendNumber(out, event.scalar1);
  out += '}';
}

}  // namespace

std::string MovementTraceMetadataLine(const std::string& configuration, const std::string& collider,
                                      const std::string& physics_version) {
  std::string line = "{\"metadata\":{\"configuration\":";
  AppendString(line, configuration);
  line += ",\"collider\":";
  AppendString(line, collider);
  line += ",\"physics_version\":";
  AppendString(line, physics_version);
  line += "}}\n";
  return line;
}

void AppendBodyStateJson(std::string& out, const BodyState& state) {
  out += "{\"position\":";
  AppendVector(out, state.position);
  out += ",\"velocity\":";
  AppendVector(out, state.velocity);
  out += ",\"euler\":";
  AppendVector(out, state.euler);
  out += ",\"spin\":";
  AppendVector(out, state.spin);
  out += ",\"orientation\":[";
  // The matrix is written as one flat array in storage order, without nested rows.
  for (std::size_t i = 0; i < state.orientation.m.size(); ++i) {
    if (i != 0) out += ',';
    AppendNumber(out, state.orientation.m[i]);
  }
  out += "],\"friction\":";
  AppendNumber(out, state.friction);
  out += ",\"drag\":";
  AppendNumber(out, state.drag);
  out += ",\"sleeping\":";
  out += state.sleeping ? "true" : "false";
  out += '}';
}

// Builds the whole object first, so the stream's own number formatting has no effect on it.
void WriteBodyStateJson(std::ostream& stream, const BodyState& state) {
  std::string text;
  AppendBodyStateJson(text, state);
  stream << text;
}

std::string MovementTraceStepLine(std::uint64_t tick, std::uint64_t time_ms, int duration_ms, const BodyState& pre,
                                  const BodyState& post, const std::vector<PhysicsEvent>& events) {
  std::string line = "{\"tick\":" + std::to_string(tick) + ",\"time_ms\":" + std::to_string(time_ms) +
                     ",\"duration_ms\":" + std::to_string(duration_ms) + ",\"pre\":";
  AppendBodyStateJson(line, pre);
  line += ",\"post\":";
  AppendBodyStateJson(line, post);
  line += ",\"events\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The comma goes before every event but the first, since JSON allows none at the end; no
    // events give [].
    if (i != 0) line += ',';
    AppendEvent(line, events[i]);
  }
  line += "]}\n";
  return line;
}

}  // namespace quorvel::client::physics
