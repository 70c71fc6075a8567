/*
 * Runs typed command lines against a registry of named handlers and drives the entry box they are
 * typed in. A hotkey or a direct call opens the box, its keys go through HandleKey, and an
 * accepted line is parsed, checked against the command's argument bounds and run. The text that
 * comes back, an error message included, is kept as the last reply until the box is opened again,
 * cancelled or accepts another line.
 */
#include "frontend/command_dialogue.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quorvel::client::ui {
namespace {

// The C locale's white space; bytes of 128 and above never are.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// Two of the handlers capture `this`, so the object must stay where it was built; the deleted copy
// operations, which also suppress moving, see to that.
CommandDialogue::CommandDialogue() {
  RegisterCommand("debug", 1, 1, "debug physics", [this](const std::vector<std::string>& args) -> std::string {
    // The bounds 1 and 1 are checked before the handler runs, so args[0] exists.
    if (args[0] != "physics") return "Usage: debug physics";
    physics_debug_ = !physics_debug_;
    return std::string("Physics debug: ") + (physics_debug_ ? "ON" : "OFF");
  });
  RegisterCommand("hello", 0, 0, "hello", [](const std::vector<std::string>&) { return std::string("Hello."); });
  RegisterCommand("help", 0, 1, "help [command]",
                  [this](const std::vector<std::string>& args) { return DescribeCommands(args); });
}

void CommandDialogue::RegisterCommand(std::string name, std::uint32_t minimum, std::uint32_t maximum, std::string usage,
                                      CommandHandler handler) {
  // The parser ends a name at white space, so a name with a blank in it could not be reached from
  // a typed line.
  const bool bad_name = name.empty() || name.find_first_of(std::string_view(" \t\r\n\"", 5)) != std::string::npos;
  if (bad_name || minimum > maximum || !handler || Find(name) != nullptr) {
    throw std::invalid_argument("Invalid or duplicate client command: " + name);
  }
  // Growing the vector can move its elements, which ends the life of pointers handed out by Find.
  commands_.push_back({std::move(name), minimum, maximum, std::move(usage), std::move(handler)});
}

// The pointer leads into `commands_` and holds until the next registration.
const ClientCommand* CommandDialogue::Find(std::string_view name) const {
  const auto found =
      std::find_if(commands_.begin(), commands_.end(), [&](const ClientCommand& c) { return c.name == name; });
  return found == commands_.end() ? nullptr : &*found;
}

bool CommandDialogue::HasCommand(std::string_view name) const { return Find(name) != nullptr; }

std::string CommandDialogue::ExecuteCommandLine(std::string_view line) {
  if (line.size() >= kMaxCommandLine) return "Command unrecognized.";
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < line.size() && IsSpace(line[at])) ++at;
  };
  skip_space();
  const std::size_t name_start = at;
  while (at < line.size() && !IsSpace(line[at])) ++at;
  const std::string_view name = line.substr(name_start, at - name_start);
  // The name is looked up before the arguments are parsed, so an unknown command is reported even
  // when a quote is left open. A blank line ends here too, as an empty name cannot be registered.
  const ClientCommand* command = Find(name);
  if (command == nullptr) return "Unknown command: " + Quoted(name);

  std::vector<std::string> arguments;
  skip_space();
  while (at < line.size()) {
    std::string argument;
    // A quote groups only at the start of an argument: ab"c d" is read as the two arguments ab"c
    // and d".
    if (line[at] == '"') {
      ++at;
      bool closed = false;
      while (at < line.size()) {
        const char c = line[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash as the last byte has nothing to take, so the argument stays unclosed and
          // is reported below.
          if (at == line.size()) break;
          argument.push_back(line[at++]);
        } else {
          argument.push_back(c);
        }
      }
      if (!closed) return "Parse error at argument " + std::to_string(arguments.size() + 1) + ".";
    } else {
      while (at < line.size() && !IsSpace(line[at])) argument.push_back(line[at++]);
    }
    // An empty pair of quotes adds an empty argument, which counts towards the bounds.
    arguments.push_back(std::move(argument));
    skip_space();
  }

  if (arguments.size() < command->minimum) return "Not enough arguments. Usage: " + command->usage;
  if (arguments.size() > command->maximum) return "Too many arguments. Usage: " + command->usage;
  // The handler may register commands and move the registry: call a copy.
  const CommandHandler handler = command->handler;
  return handler(arguments);
}

std::string CommandDialogue::DescribeCommands(const std::vector<std::string>& arguments) const {
  if (arguments.empty()) {
    std::string text = "Commands:";
    for (const ClientCommand& c : commands_) text += " " + c.name;
    return text;
  }
  const ClientCommand* command = Find(arguments[0]);
  if (command == nullptr) return "Unknown command: " + Quoted(arguments[0]);
  return "Usage: " + command->usage;
}

void CommandDialogue::OpenDialog() {
  last_reply_.clear();
  TextDialogSetup setup;
  setup.prompt = "Enter command:";
  setup.x = 100;
  setup.y = 100;
  setup.width = 140;
  setup.height = 100;
  setup.max_length = 80;
  setup.masked = 0;
  dialog_.Open(std::move(setup), "");
}

void CommandDialogue::Open() {
  if (!dialog_.IsActive()) OpenDialog();
}

int CommandDialogue::HandleKey(const UiEvent& event) {
  const int result = dialog_.HandleKey(event);
  if (result == kTextDialogAccepted) {
    const std::string text = dialog_.Entry();
    // Closed before the line runs, so a handler that opens the box again finds it closed, and one
    // that throws does not leave it open.
    dialog_.Close();
    last_reply_ = ExecuteCommandLine(text);
  } else if (result == kTextDialogCancelled) {
    dialog_.Close();
    last_reply_.clear();
  }
  return result;
}

bool CommandDialogue::HandleHotkey(const std::string& key_name, bool down, bool repeat, std::uint64_t time_ms,
                                   bool may_open) {
  if (repeat) return false;
  // The bindings see the key even when the box may not open, so that presses and releases stay
  // paired.
  controls_.HandleKey(key_name, down, time_ms);
  controls_.TakeQueuedInputs();
  // Taken before the test below, so an action from a moment when opening was not allowed does not
  // open the box later.
  const std::vector<std::string> actions = controls_.TakeActions();
  if (!may_open || dialog_.IsActive() || actions.empty()) return false;
  OpenDialog();
  return true;
}

void CommandDialogue::ReleaseInput(std::uint64_t time_ms) {
  controls_.ReleaseAll(time_ms);
  // What the releases produce is taken and dropped, so that letting go of keys here does not act
  // as a hotkey.
  controls_.TakeQueuedInputs();
  controls_.TakeActions();
}

void CommandDialogue::LoadKeyBindings(const std::filesystem::path& keymap_folder, int vehicle_kind) {
  // Loaded aside: a key map that fails half way must not leave every other action bound here.
  ControlBindings loaded;
  loaded.LoadKeymaps(keymap_folder, vehicle_kind);
  loaded.RetainActions({"command_dialogue"}, false);
  // Assigned last: an exception while loading leaves the previous bindings in force.
  controls_ = std::move(loaded);
}

}  // namespace quorvel::client::ui
