/*
 * Reads a text script of timed commands and plays it into a running session. ParseSessionScript
 * turns lines into rows whose times never decrease, and RunDueScriptRows hands the rows that are
 * due to ScriptCommandExecutor. The executor looks the command name up in a table and calls its
 * handler with a ScriptCall, through which the handler changes the run state or uses a route into
 * the interface, sound or connection. Bad arguments are reported by exceptions that pass out
 * through the executor. A command that succeeds normally leaves one JSON line in the trace.
 */
#include "app/session_script.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "net/session/network_world.h"
#include "renderer/json_text.h"

namespace quorvel::client {
namespace {

using osk::renderer::WindowEvent;
using osk::renderer::WindowEventKind;

// Shared by two failures: a row with a time but no command, and a row earlier than the one before
// it.
constexpr const char* kOrderedRows = "Session script must contain ordered time/command rows";
// Far beyond any window: a script's pointer outside it is a mistake in the script.
constexpr int kMaxScriptPointer = 32767;

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

/// The unsigned decimal at the start of the line (blanks before it allowed),
/// and where the command starts; nothing when there is no such number.
std::optional<std::uint64_t> ReadTime(const std::string& line, std::size_t& at) {
  at = 0;
  while (at < line.size() && IsSpaceOrTab(line[at])) ++at;
  const std::size_t first = at;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    const auto digit = static_cast<std::uint64_t>(line[at] - '0');
    // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 another digit of
    // 5 still fits the 64-bit maximum, while a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++at;
  }
  // No digit was consumed, so a sign or a word at this place is refused, not read as 0.
  if (at == first) return std::nullopt;
  return value;
}

// The texts other runtimes give for these failures, so scripts fail alike everywhere.
int ParseInt(const std::string& word) {
  try {
    std::size_t used = 0;
    return std::stoi(word, &used);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  }
}

float ParseFloat(const std::string& word) {
  try {
    return std::stof(word);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stof argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stof argument out of range");
  }
}

/// The command text after its name and the blanks that follow it.
std::string RestAfterName(const std::string& command) {
  // Keeps the spacing inside the text: "chat  hello  all" gives "hello  all". The cast to unsigned
  // char is needed because isspace is undefined for negative values, which bytes of UTF-8 text can
  // be.
  std::size_t at = 0;
  while (at < command.size() && std::isspace(static_cast<unsigned char>(command[at])) == 0) ++at;
  while (at < command.size() && IsSpaceOrTab(command[at])) ++at;
  return command.substr(at);
}

[[noreturn]] void NotAvailable(const char* what) { throw std::runtime_error(std::string(what) + " not available"); }

std::int32_t NearestEnemy(const GameSession& session) {
  // 0 stands for no target; it is also the answer when there is no local vehicle or no enemy
  // qualifies.
  if (!session.network_world) return 0;
  const physics::PhysicsBody* own = session.network_world->LocalVehicle();
  if (own == nullptr) return 0;
  const int local_team = session.LocalTeam();
  const Vector3& from = own->state.position;
  // Compared with squared distances, so no square root is needed; an entity 1e10 units away or
  // farther is not chosen.
  double best = 1e20;
  std::int32_t found = 0;
  for (const auto& [id, entity] : session.entities.Entities()) {
    if (entity.unit != 0 && entity.unit != 1) continue;
    // Team 0 and the local team are not treated as enemies.
    if (entity.team == 0 || entity.team == local_team) continue;
    // Widened to double before subtracting, so squares of large coordinates do not overflow a
    // float.
    const double dx = static_cast<double>(entity.position.x) - from.x;
    const double dy = static_cast<double>(entity.position.y) - from.y;
    const double dz = static_cast<double>(entity.position.z) - from.z;
    const double d = dx * dx + dy * dy + dz * dz;
    // The strict comparison keeps the first of two equally near entities. A NaN distance fails it
    // too, so a broken position is not picked.
    if (d < best) {
      best = d;
      found = id;
    }
  }
  return found;
}

std::int32_t PlayerEntity(const GameSession& session, const std::string& name) {
  // An optional tells "no vehicle" apart from whatever id a vehicle may have. If several players
  // share the name, the last one in the map's order that has a vehicle wins.
  std::optional<std::int32_t> found;
  for (const auto& [player_id, player] : session.players) {
    if (player.name != name) continue;
    if (const auto vehicle = session.player_vehicles.find(player_id); vehicle != session.player_vehicles.end()) {
      found = vehicle->second;
    }
  }
  if (!found) throw std::runtime_error("Script target player has no live vehicle: " + name);
  return *found;
}

}  // namespace

std::vector<ScriptRow> ParseSessionScript(std::istream& in) {
  std::vector<ScriptRow> rows;
  std::uint64_t line_number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before blank lines and comments are skipped, so the number in an error matches the
    // line in the script file.
    ++line_number;
    // getline leaves the carriage return of a Windows line end in place; it would otherwise become
    // part of the command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A comment needs its # in the first column. After a leading blank it is read as a time and
    // refused.
    if (line.empty() || line.front() == '#') continue;
    std::size_t at = 0;
    const std::optional<std::uint64_t> time = ReadTime(line, at);
    if (!time) throw std::runtime_error("Invalid session script time at line " + std::to_string(line_number));
    while (at < line.size() && IsSpaceOrTab(line[at])) ++at;
    std::string command = line.substr(at);
    // Equal times are allowed and keep their order in the file: 100, 100, 200 passes, while 100,
    // 50 throws. RunDueScriptRows relies on this, as it stops at the first row that is not yet
    // due.
    if (command.empty() || (!rows.empty() && *time < rows.back().time_ms)) throw std::runtime_error(kOrderedRows);
    rows.push_back(ScriptRow{*time, std::move(command)});
  }
  return rows;
}

std::vector<ScriptRow> ReadSessionScript(const std::filesystem::path& path) {
  // Running without a script is normal and gives no rows; a path that cannot be opened is an
  // error.
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read session script");
  return ParseSessionScript(in);
}

std::int32_t UiKeyCode(std::string_view key_name) {
  // Built once on first use. The views point at string literals, which live as long as the
  // program. Matching is exact and case-sensitive, and a name not in the table maps to
  // kUiKeyOther.
  static const std::map<std::string_view, std::int32_t> kCodes = {{"enter", ui::kUiKeyEnter},
                                                                  {"escape", ui::kUiKeyEscape},
                                                                  {"backspace", ui::kUiKeyBackspace},
                                                                  {"delete", ui::kUiKeyDelete},
                                                                  {"tab", ui::kUiKeyTab},
                                                                  {"up", ui::kUiKeyUp},
                                                                  {"down", ui::kUiKeyDown},
                                                                  {"page_up", ui::kUiKeyPageUp},
                                                                  {"page_down", ui::kUiKeyPageDown},
                                                                  {"home", ui::kUiKeyHome},
                                                                  {"end", ui::kUiKeyEnd},
                                                                  {"mouse1", ui::kUiKeyMouse1},
                                                                  {"=", ui::kUiKeyEquals},
                                                                  {"left", ui::kUiKeyLeft},
                                                                  {"right", ui::kUiKeyRight},
                                                                  {"m", ui::kUiKeyM}};
  const auto at = kCodes.find(key_name);
  return at == kCodes.end() ? ui::kUiKeyOther : at->second;
}

std::int32_t WholeEventValue(float value) {
  // Converting a float outside the integer's range is undefined, so such values and NaN become 0
  // first. The limit lies well inside 32 bits; 2.9 becomes 2 and -2.9 becomes -2.
  if (!std::isfinite(value) || std::fabs(value) > 1.0e9f) return 0;
  return static_cast<std::int32_t>(value);
}

ui::UiEvent ScriptKeyEvent(const WindowEvent& event, ui::UiPoint pointer) {
  ui::UiEvent out;
  // Starts as a key event with focus; the switch then changes just what differs for the other
  // kinds.
  out.kind = ui::UiEventKind::kKey;
  out.x = pointer.x;
  out.y = pointer.y;
  out.down = event.down;
  out.repeat = event.repeat;
  out.focus = true;
  out.key_name = event.key;
  switch (event.kind) {
    case WindowEventKind::MouseDelta:
      out.kind = ui::UiEventKind::kWheel;
      out.wheel = WholeEventValue(event.wheel);
      break;
    case WindowEventKind::FocusLost:
      out.kind = ui::UiEventKind::kFocus;
      out.focus = false;
      break;
    case WindowEventKind::FocusGained:
      out.kind = ui::UiEventKind::kFocus;
      // Focus follows the event's down flag here, while a lost focus is false regardless of it.
      out.focus = event.down;
      break;
    case WindowEventKind::PointerMove:
      out.kind = ui::UiEventKind::kPointerMove;
      break;
    case WindowEventKind::Character:
      out.kind = ui::UiEventKind::kText;
      // For a character event the key field holds the typed text, not a key name.
      out.text = event.key;
      break;
    case WindowEventKind::Key:
      out.key = UiKeyCode(event.key);
      break;
  }
  return out;
}

// These bodies throw instead of quietly doing nothing, so a script that uses a route without an
// implementation of its own stops with a message naming the command.
void ScriptRoutes::ConnectToServer(bool) { NotAvailable("Script reconnect: connecting"); }
void ScriptRoutes::Disconnect() { NotAvailable("Script disconnect: connection"); }
void ScriptRoutes::PreloadSamples() { NotAvailable("Script soundcheck: sound"); }
void ScriptRoutes::WriteReport(const std::filesystem::path&) { NotAvailable("Script report: session report"); }
// No return value is needed in the bool routes because NotAvailable never returns.
bool ScriptRoutes::RouteToFrontEnd(const ui::UiEvent&) { NotAvailable("Script input: front end"); }
bool ScriptRoutes::RouteToMapScreen(const ui::UiEvent&) { NotAvailable("Script input: map screen"); }
void ScriptRoutes::RouteKeyEvent(const WindowEvent&) { NotAvailable("Script key: map screen"); }

namespace {

// One command on its way: the run state, the routes, the arguments after the
// name and what the trace line will say.
struct ScriptCall {
  // The handlers assign to members through this const reference, so those members have to be
  // references or mutable. The call holds references to the executor's locals and must not outlive
  // one command.
  const ScriptRunState& s;
  ScriptRoutes& routes;
  std::istringstream& in;
  const std::string& command;
  std::uint64_t now;
  bool write_trace = true;
  bool redact = false;  // the trace names the command only
};

void RunTeam(ScriptCall& c) {
  int team = -1;
  // The stream is tested before the range because a failed read of "team x" stores 0, which would
  // pass as a valid team.
  if (!(c.in >> team) || team < 0 || team > 2) throw std::runtime_error("Script team must be 0, 1 or 2");
  c.s.requested_team = team;
  c.s.team_requested = false;
}

void RunSpawn(ScriptCall& c) {
  std::string pad;
  int vehicle = -1;
  if (!(c.in >> pad >> vehicle) || vehicle < 0 || vehicle > 1)
    throw std::runtime_error("Script spawn: auto|pad_id 0|1");
  // Set for both forms: "spawn auto 1" then raises a flag, while "spawn 12 0" sends a request for
  // pad 12 at once.
  c.s.keymap_vehicle = vehicle;
  if (pad == "auto") {
    c.s.auto_spawn = true;
  } else {
    c.s.session.RequestSpawn(ParseInt(pad), vehicle);
  }
}

void RunControls(ScriptCall& c) {
  // Collected in full before an action is changed, so a short row throws and leaves the earlier
  // controls as they were.
  float v[7] = {};
  for (float& value : v) {
    if (!(c.in >> value)) throw std::runtime_error("Script controls requires seven values");
  }
  ActionArray& a = c.s.script_actions;
  // The order and signs differ from the script's: "controls 1 0.5 0.25 0 0 0 1" sets slot 1 to -1,
  // slot 2 to 0.5, slot 3 to -0.25 and slot 4 to 1. Slots 5 to 7 take the fourth to sixth values.
  a[1] = -v[0];
  a[2] = v[1];
  a[3] = -v[2];
  a[4] = v[6];
  a[5] = v[3];
  a[6] = v[4];
  a[7] = v[5];
  c.s.script_controls_active = true;
}

void RunFire(ScriptCall& c) {
  int action = 0;
  float value = 0.0f;
  // The range starts above the slots that RunControls fills, so the two commands do not overwrite
  // each other. Nothing here resets the value, so a release needs its own row: "fire 8 1", later
  // "fire 8 0".
  if (!(c.in >> action >> value) || action < 8 || action > 21) throw std::runtime_error("Script fire: action_id 0|1");
  c.s.script_actions[static_cast<std::size_t>(action)] = value;
  c.s.script_controls_active = true;
}

void RunTarget(ScriptCall& c) {
  std::string word;
  c.in >> word;
  std::int32_t id = 0;
  if (word == "enemy") {
    id = NearestEnemy(c.s.session);
  } else if (word == "player") {
    std::string player;
    c.in >> player;
    id = PlayerEntity(c.s.session, player);
  } else {
    // Any other word must be an entity id; a missing word reaches ParseInt as an empty string and
    // throws.
    id = ParseInt(word);
  }
  c.s.target_id = id;
  c.s.target_selector.SetTarget(c.s.session, id);
}

void RunDisconnect(ScriptCall& c) {
  // Called first, so if the route throws, the screen mode stays as it was. Mode 1 is the one whose
  // input goes to the front end.
  c.routes.Disconnect();
  c.s.screen_mode = 1;
}

void RunMap(ScriptCall& c) {
  // Checked before the toggle, so a run without a map screen never has map_open changed by this.
  if (!c.routes.HasMapScreen()) NotAvailable("Script map: map screen");
  c.s.map_open = !c.s.map_open;
  c.routes.ResetInputState(c.now);
}

void RunPointer(ScriptCall& c) {
  int x = 0;
  int y = 0;
  if (!(c.in >> x >> y)) throw std::runtime_error("Script pointer requires logical X Y");
  // Compared without negating: the most negative int has no positive twin.
  const auto outside = [](int v) { return v < -kMaxScriptPointer || v > kMaxScriptPointer; };
  if (outside(x) || outside(y)) {
    throw std::runtime_error("Script pointer X and Y must be from -32767 to 32767");
  }
  const ui::UiViewport v = c.routes.InterfaceViewport();
  // Scales from the logical 640 by 480 screen to window pixels. With a viewport 1440 wide starting
  // at 240, an x of 320 becomes 720 + 240 = 960. The product is taken in 64 bits so it cannot
  // overflow.
  c.s.pointer_x = static_cast<float>(static_cast<std::int64_t>(x) * v.width) / 640.0f + static_cast<float>(v.x);
  c.s.pointer_y = static_cast<float>(static_cast<std::int64_t>(y) * v.height) / 480.0f + static_cast<float>(v.y);
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kPointerMove;
  // The event keeps the logical coordinates, while the run state keeps the window ones for later
  // key events.
  event.x = x;
  event.y = y;
  event.focus = true;
  // Input that HandleUiInput accepts stops here; otherwise one destination is chosen by screen
  // mode, with an open map ahead of chat.
  if (c.routes.HandleUiInput(event)) return;
  if (c.s.screen_mode == 1) {
    c.routes.RouteToFrontEnd(event);
  } else if (c.s.screen_mode == 0 && c.s.map_open) {
    c.routes.RouteToMapScreen(event);
  } else if (c.s.screen_mode == 0) {
    c.routes.RouteToChatEntry(event);
  }
}

void RunText(ScriptCall& c) {
  ui::UiEvent event;
  event.kind = ui::UiEventKind::kText;
  event.text = RestAfterName(c.command);
  event.focus = true;
  // The first open receiver takes the text, so the order of these tests decides who gets it.
  // Without a receiver the script fails, so that typed text is not lost unnoticed.
  if (c.routes.CommandEntryOpen()) {
    c.routes.HandleUiInput(event);
  } else if (c.routes.MenuOrHelpOpen()) {
    // Dropped: the menu and the help screen take no text.
  } else if (c.s.screen_mode == 1) {
    c.routes.RouteToFrontEnd(event);
  } else if (c.s.screen_mode == 0 && c.s.map_open && c.routes.MapTextEntryActive()) {
    c.routes.RouteToMapScreen(event);
  } else if (c.s.screen_mode == 0 && c.routes.ChatEntryActive()) {
    c.routes.RouteToChatEntry(event);
  } else {
    throw std::runtime_error("Script text requires an active input field");
  }
}

// The key's way after the console and the list bindings, as a window key's.
void RouteScriptKey(ScriptCall& c, const WindowEvent& event) {
  // The stored pointer is in window pixels and is converted back to logical coordinates for the
  // interface.
  const ui::UiEvent ui_event =
      ScriptKeyEvent(event, ui::ToLogical(c.routes.InterfaceViewport(), c.s.pointer_x, c.s.pointer_y));
  if (c.routes.HandleUiInput(ui_event)) return;
  if (c.s.screen_mode == 1) {
    // On the front end a key bound to an action (enter opens the console)
    // would act behind the page: the game controls never see it.
    c.routes.RouteToFrontEnd(ui_event);
    return;
  }
  if (c.s.screen_mode != 0) return;
  if (c.s.map_open) {
    c.routes.RouteKeyEvent(event);
    return;
  }
  // Chat is asked first, and a key it takes never reaches TrackShiftKey. A key taken by either one
  // does not reach the bindings.
  if (c.routes.RouteToChatEntry(ui_event) || c.routes.TrackShiftKey(event)) return;
  c.s.bindings.HandleKey(event.key, event.down, c.now);
}

void RunKey(ScriptCall& c) {
  std::string key;
  int pressed = 0;
  if (!(c.in >> key >> pressed)) throw std::runtime_error("Script key: name 0|1");
  WindowEvent event;
  event.kind = WindowEventKind::Key;
  event.key = key;
  // One row is a press or a release, not both; a full keystroke needs a row with 1 and a later row
  // with 0.
  event.down = pressed != 0;
  // Asked before the key is routed: the key itself may move the focus on.
  c.redact = c.routes.PasswordEntryActive();
  if (c.routes.RouteToCommandDialogue(event)) {
    // A key taken by the command dialogue leaves no trace line and goes no further.
    c.write_trace = false;
    return;
  }
  c.routes.RouteToControls(event);
  RouteScriptKey(c, event);
}

std::filesystem::path PathArgument(ScriptCall& c, const char* missing) {
  std::string path;
  if (!(c.in >> path)) throw std::runtime_error(missing);
  // The bytes are read as UTF-8; building the path from a plain string would use the platform's
  // own narrow encoding. The argument ends at the first whitespace.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

void RunView(ScriptCall& c) {
  // Read as text because it may be "follow" or the eye's X. That is why this one number goes
  // through ParseFloat, while the other five come straight from the stream.
  std::string first;
  c.in >> first;
  if (first == "follow") {
    c.s.camera_override.reset();
    return;
  }
  constexpr const char* kViewArguments = "Script view requires eye XYZ and target XYZ";
  if (first.empty()) throw std::runtime_error(kViewArguments);
  const float ex = ParseFloat(first);
  float rest[5] = {};
  for (float& value : rest) {
    if (!(c.in >> value)) throw std::runtime_error(kViewArguments);
  }
  // The view is 360 high while the player has a vehicle and the HUD is on, otherwise 480.
  const std::uint32_t height = c.s.session.own_vehicle_id != 0 && c.s.preferences.hud ? 360 : 480;
  c.s.camera_override = MakeLookAtCamera({ex, rest[0], rest[1]}, {rest[2], rest[3], rest[4]}, 640, height);
}

using ScriptCommand = void (*)(ScriptCall&);

const std::map<std::string_view, ScriptCommand>& ScriptCommands() {
  // Built once on first use. Lambdas in the table must not capture anything, or they would not
  // convert to the plain function pointer.
  static const std::map<std::string_view, ScriptCommand> commands = {
      {"team", RunTeam},
      {"spawn", RunSpawn},
      {"controls", RunControls},
      {"fire", RunFire},
      {"chat", [](ScriptCall& c) { c.s.session.SendChat(RestAfterName(c.command), 0, 0); }},
      {"target", RunTarget},
      {"reconnect", [](ScriptCall& c) { c.routes.ConnectToServer(false); }},
      {"disconnect", RunDisconnect},
      {"map", RunMap},
      {"pointer", RunPointer},
      {"text",
       [](ScriptCall& c) {
         c.redact = true;
         RunText(c);
       }},
      {"key", RunKey},
      {"snapshot", [](ScriptCall& c) { c.s.pending_snapshot = PathArgument(c, "Script snapshot requires a path"); }},
      {"soundcheck",
       [](ScriptCall& c) {
         c.routes.PreloadSamples();
         c.s.session.PostHudMessage("All original sound samples decoded");
       }},
      {"view", RunView},
      {"report", [](ScriptCall& c) { c.routes.WriteReport(PathArgument(c, "Script report requires a path")); }},
      {"quit", [](ScriptCall& c) { c.s.quit_requested = true; }},
      // Reserved: ends the run through the ordinary failure path, never by a fault.
      {"crash", [](ScriptCall&) { throw std::runtime_error("Session script requested a crash"); }},
  };
  return commands;
}

}  // namespace

void ScriptCommandExecutor::operator()(const std::string& command, std::uint64_t now) const {
  // Runs ahead of the handler, so a command that asks for the interface viewport does so after the
  // sync.
  routes.SyncPresenterAspect();
  std::istringstream in(command);
  std::string name;
  in >> name;
  const auto found = ScriptCommands().find(name);
  if (found == ScriptCommands().end()) throw std::runtime_error("Unknown session script command: " + name);
  ScriptCall call{state, routes, in, command, now};
  found->second(call);

  // Reached when the handler returned normally, so a command that threw leaves no line.
  if (!call.write_trace || state.trace == nullptr || !state.trace->good()) return;
  std::string line = "{\"time\":" + std::to_string(now) + ",\"command\":";
  // The time is the clock at execution, not the row's own time. A redacted key row is written as
  // "key [redacted]", without its arguments.
  osk::renderer::AppendJsonQuote(line, call.redact ? name + " [redacted]" : command);
  line += "}\n";
  *state.trace << line;
}

void RunDueScriptRows(const std::vector<ScriptRow>& rows, std::size_t& next_row, std::uint64_t clock,
                      const ScriptCommandExecutor& execute) {
  // Runs the backlog in one call: with rows at 0, 100 and 200 and a clock of 150, the first two
  // run, both with 150 as their time.
  while (next_row < rows.size() && rows[next_row].time_ms <= clock) {
    // Rows after a snapshot wait until the request has been cleared, so they cannot change the
    // scene before then.
    if (execute.state.pending_snapshot) return;
    const ScriptRow& row = rows[next_row];
    // Advanced before the command runs, so a row that throws is not run again if the caller
    // continues.
    ++next_row;
    execute(row.command, clock);
  }
}

}  // namespace quorvel::client
