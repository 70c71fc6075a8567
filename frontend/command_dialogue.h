#pragma once

// The in-game command line: a registry of named commands with argument bounds,
// a parser for typed lines (double quotes group, a backslash inside quotes takes
// the next byte literally), the one-line entry box and the hotkey that opens it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/control_bindings.h"
#include "ui/text_dialog.h"
#include "ui/ui_event.h"

namespace quorvel::client::ui {

using CommandHandler = std::function<std::string(const std::vector<std::string>&)>;

struct ClientCommand {
  std::string name;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
  std::string usage;
  CommandHandler handler;
};

/// Lines this long or longer are refused unparsed.
inline constexpr std::size_t kMaxCommandLine = 512;

class CommandDialogue {
 public:
  /// Registers the built-ins "debug", "hello" and "help".
  CommandDialogue();
  CommandDialogue(const CommandDialogue&) = delete;
  CommandDialogue& operator=(const CommandDialogue&) = delete;

  /// Throws std::invalid_argument "Invalid or duplicate client command: " + name for an
  /// empty name, one holding a blank, tab, CR, LF or double quote, minimum above maximum,
  /// an empty handler or a name already taken; nothing is added then.
  void RegisterCommand(std::string name, std::uint32_t minimum, std::uint32_t maximum, std::string usage,
                       CommandHandler handler);
  bool HasCommand(std::string_view name) const;
  /// The reply to one typed line; bad input becomes a reply, a handler's exception passes.
  std::string ExecuteCommandLine(std::string_view line);
  std::string DescribeCommands(const std::vector<std::string>& arguments) const;

  /// Opens the entry box (and clears the last reply) unless it is open already.
  void Open();
  /// The box's result (0 inactive .. 4 cancelled); an accepted line runs and leaves its reply.
  int HandleKey(const UiEvent& event);
  /// True when the key opened the box; a repeat never does.
  bool HandleHotkey(const std::string& key_name, bool down, bool repeat, std::uint64_t time_ms, bool may_open);
  /// Closes the entry box without running its line; the last reply stays.
  void CloseDialog() { dialog_.Close(); }
  /// Releases every key its own bindings hold (focus loss, vehicle change).
  void ReleaseInput(std::uint64_t time_ms);
  /// The game's key map for the vehicle kind (0 Tank, 1 Scout), keeping only "command_dialogue".
  void LoadKeyBindings(const std::filesystem::path& keymap_folder, int vehicle_kind);

  bool IsOpen() const { return dialog_.IsActive(); }
  const TextDialog& Dialog() const { return dialog_; }
  const std::string& LastReply() const { return last_reply_; }
  bool PhysicsDebug() const { return physics_debug_; }
  const std::vector<ClientCommand>& Commands() const { return commands_; }

 private:
  const ClientCommand* Find(std::string_view name) const;
  void OpenDialog();

  std::vector<ClientCommand> commands_;
  TextDialog dialog_;
  ControlBindings controls_;
  std::string last_reply_;
  bool physics_debug_ = false;
};

}  // namespace quorvel::client::ui
