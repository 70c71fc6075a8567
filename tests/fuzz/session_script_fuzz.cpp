// Session scripts are files the user names: the parser must refuse a bad row
// with an error, never crash, and what it accepts must obey the row rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/session_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const auto rows = ParseSessionScript(in);
    std::uint64_t previous = 0;
    for (const ScriptRow& row : rows) {
      if (row.time_ms < previous || row.command.empty()) std::abort();
      const char first = row.command.front();
      if (first == ' ' || first == '\t' || row.command.find('\n') != std::string::npos) std::abort();
      previous = row.time_ms;
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
