// The sound system over a data folder named by its long name ("\\?\"), which
// Windows' C runtime refuses in every status query.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/test_helpers.h"
#include "tests/support/fake_audio_output.h"
#include "world/audio/sound_system.h"

namespace quorvel::client::world {
namespace {

TEST(SoundSystemByALongName, OversizedSampleIsRefusedBeforeReading) {
  testing::TempFolder root;
  const std::filesystem::path folder = root.path() / "base_sound";
  std::filesystem::create_directories(folder);
  // name sample volume limit pitch-variation min max weight loop
  std::ofstream(folder / "index.zov") << "BIG big 1 -1 0 1 100 1 0\n";
  std::ofstream(folder / "big.ogg").close();
  std::filesystem::resize_file(folder / "big.ogg", 16 * 1024 * 1024 + 1);
  // Held open without sharing: the sample cannot be read, only its size
  // seen, so only a refusal before reading gives the size's text.
  const HANDLE held = CreateFileW((folder / "big.ogg").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<std::string> log;
  SoundSystem sounds(LR"(\\?\)" + root.path().wstring(), std::make_unique<testing::FakeAudioOutput>(),
                     [&log](const std::string& line) { log.push_back(line); });
  sounds.Play("BIG");
  CloseHandle(held);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Sound sample cannot be played: Sound sample is too large");
}

}  // namespace
}  // namespace quorvel::client::world
