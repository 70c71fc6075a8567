// Loads any bytes as a preferences file, saves, and loads the result again:
// the second load must see the same values the first one did.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/client_preferences.h"
#include "tests/app/test_helpers.h"
#include "tests/support/memory_text_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client;
  const std::filesystem::path path = "client-preferences.txt";
  MemoryTextStorage storage;
  storage.SetBytes(path, std::string(reinterpret_cast<const char*>(data), size));
  testing::FakeVolume sound;
  ClientPreferences first(&sound, path, true, &storage);
  const std::string values = first.Serialize();
  first.Save();
  testing::FakeVolume sound_again;
  ClientPreferences second(&sound_again, path, true, &storage);
  if (second.Serialize() != values) __builtin_trap();
  return 0;
}
