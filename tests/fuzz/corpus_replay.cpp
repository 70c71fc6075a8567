// Replays a fuzz target's committed corpus as an ordinary test: every input
// that once crashed or found new coverage must still run cleanly.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// The target's corpus folder, from a source generated beside each replay test.
extern const char kFuzzCorpusFolder[];

namespace {

TEST(FuzzCorpusReplay, Corpus) {
  const std::filesystem::path corpus = kFuzzCorpusFolder;
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
  }
  EXPECT_GT(count, 0u) << "empty corpus";
}

}  // namespace
