// Console lines are typed by the player and arrive through chat lines too: the
// parser must answer every line with a reply, never crash, and hand a handler
// only arguments made of the line's own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/command_dialogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::ui;
  static CommandDialogue* console = [] {
    auto* c = new CommandDialogue;
    c->RegisterCommand("echo", 0, 8, "echo", [](const std::vector<std::string>& args) {
      std::size_t bytes = 0;
      for (const std::string& a : args) bytes += a.size();
      return std::to_string(args.size()) + ":" + std::to_string(bytes);
    });
    return c;
  }();
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string reply = console->ExecuteCommandLine(line);
  if (reply.empty()) std::abort();
  if (size >= kMaxCommandLine && reply != "Command unrecognized.") std::abort();
  const std::size_t colon = reply.find(':');
  if (line.find("echo") != std::string_view::npos && colon != std::string::npos && reply.rfind("Unknown", 0) != 0 &&
      reply.rfind("Usage", 0) != 0 && reply.rfind("Too", 0) != 0 && reply.rfind("Not", 0) != 0) {
    // The arguments never hold more bytes than the line.
    if (std::stoull(reply.substr(colon + 1)) > size) std::abort();
  }
  return 0;
}
