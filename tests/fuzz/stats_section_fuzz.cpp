// Any bytes as a statistics reply section: an accepted one is exactly its pairs
// written back with their NULs and names a player; any bytes as a handle either
// give a request of the documented length or are refused.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/stats_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::frontend;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto pairs = ParseStatsSection(bytes)) {
    std::vector<std::uint8_t> written;
    for (const auto& [key, value] : *pairs) {
      if (key.empty()) __builtin_trap();
      written.insert(written.end(), key.begin(), key.end());
      written.push_back(0);
      written.insert(written.end(), value.begin(), value.end());
      written.push_back(0);
    }
    if (written != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) __builtin_trap();
    const std::string* name = FindStatsValue(*pairs, "$NAME");
    if (name == nullptr || name->empty()) __builtin_trap();
  }

  const std::string handle(reinterpret_cast<const char*>(data), size < 80 ? size : 80);
  try {
    const std::vector<std::uint8_t> request = BuildStatsRequest(handle, size % 2 == 0);
    if (request.size() != 9 + (size % 2 == 0 ? 42 : 37) + handle.size()) __builtin_trap();
  } catch (const std::invalid_argument&) {
    if (!handle.empty() && handle.size() <= kMaxStatsHandle && handle.find('\0') == std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
