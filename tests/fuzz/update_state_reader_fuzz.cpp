// Any bytes as the installed-state file: the reader never fails, and a state
// it keeps holds only valid paths and hashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/update_files.h"
#include "update/update_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace osk::update;
  const InstalledState state = ParseInstalledState(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& [key, file] : state.files) {
    if (key != ToLowerAscii(file.path) || !ValidateFeedPath(file.path) || !DecodeHex(file.sha256, 32)) {
      __builtin_trap();
    }
    if (!file.second_sha256.empty() && !DecodeHex(file.second_sha256, 32)) __builtin_trap();
  }
  return 0;
}
