/*
 * Pins down how texture sets are numbered, ordered and handed over, and which values a default
 * WorldAssets holds. Generations come from one counter for the whole process, so the numbers
 * depend on how many sets were made earlier; after the first test, expectations are relative to a
 * generation read at run time. Insert fills a set, and Textures, Order and Find are then compared
 * as views of the same entries.
 */
#include "data/texture_set.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "data/world_assets.h"

namespace quorvel::client::data {
namespace {

// The index goes into the low byte of the colour and into the index plane, so index 3 gives the
// pixel 0xFF000003 and a test can tell by the plane which bitmap was kept.
Bitmap OnePixel(std::uint8_t index) {
  Bitmap bitmap;
  bitmap.levels.push_back({1, 1, {0xFF000000u | index}});
  bitmap.index_planes.push_back({index});
  return bitmap;
}

// Must stay the first test of this program: no set exists before it.
TEST(TextureSet, FirstSetOfTheProcessIsGenerationOneAndTheNextFollows) {
  TextureSet first;
  TextureSet second;
  EXPECT_EQ(first.Generation(), 1u);
  EXPECT_EQ(second.Generation(), 2u);
}

TEST(TextureSet, MoveKeepsTheSourceGenerationAndLeavesAFreshEmptySet) {
  TextureSet source;
  source.Insert("grass", OnePixel(3));
  const std::uint64_t source_generation = source.Generation();
  TextureSet moved(std::move(source));
  EXPECT_EQ(moved.Generation(), source_generation);
  ASSERT_EQ(moved.Order().size(), 1u);
  EXPECT_EQ(moved.Order()[0].get().first, "grass");
  EXPECT_TRUE(source.Textures().empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.Order().empty());
  // The emptied source draws a new number during the move: if it had 7, the moved set keeps 7, the
  // source becomes 8 and the next set gets 9.
  EXPECT_EQ(source.Generation(), source_generation + 1);
  TextureSet later;
  EXPECT_EQ(later.Generation(), source_generation + 2);
}

TEST(TextureSet, SwapExchangesContentsOrderAndGeneration) {
  TextureSet a;
  TextureSet b;
  a.Insert("x", OnePixel(1));
  const auto ga = a.Generation();
  const auto gb = b.Generation();
  a.Swap(b);
  EXPECT_EQ(a.Generation(), gb);
  EXPECT_EQ(b.Generation(), ga);
  EXPECT_TRUE(a.Textures().empty());
  ASSERT_EQ(b.Order().size(), 1u);
  // Compares addresses, because after the swap the order must still refer to the stored entry
  // itself and not to a copy of it.
  EXPECT_EQ(&b.Order()[0].get().second, b.Find("x"));
}

TEST(TextureSet, FirstInsertionOfANameWins) {
  TextureSet set;
  EXPECT_TRUE(set.Insert("rock", OnePixel(5)));
  EXPECT_TRUE(set.Insert("grass", OnePixel(6)));
  EXPECT_FALSE(set.Insert("rock", OnePixel(9)));
  ASSERT_EQ(set.Order().size(), 2u);
  EXPECT_EQ(set.Order()[0].get().first, "rock");
  EXPECT_EQ(set.Order()[1].get().first, "grass");
  EXPECT_EQ(set.Find("rock")->index_planes[0][0], 5);
  EXPECT_EQ(set.Find("missing"), nullptr);
}

TEST(TextureSet, SetsMadeOnManyThreadsNeverShareAGeneration) {
  std::vector<std::vector<std::uint64_t>> seen(4);
  std::vector<std::thread> threads;
  threads.reserve(seen.size());
  for (auto& list : seen) {
    threads.emplace_back([&list] {
      // Each thread appends to its own list and the outer vector keeps its size, so the lists need
      // no lock; only the generation counter is contended.
      for (int i = 0; i < 500; ++i) list.push_back(TextureSet().Generation());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> all;
  for (const auto& list : seen) all.insert(list.begin(), list.end());
  // The std::set drops duplicates, so 4 threads times 500 sets reach 2000 only if no number was
  // handed out twice.
  EXPECT_EQ(all.size(), 2000u);
}

TEST(WorldAssets, DefaultsBeforeAnyFileIsRead) {
  WorldAssets assets;
  EXPECT_EQ(assets.colour_bias, (ColourTriple{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(assets.hit_fade_colour, (ColourTriple{2.5f, 1.5f, 1.0f}));
  EXPECT_EQ(assets.death_fade_colour, (ColourTriple{5.0f, 1.0f, 1.0f}));
  EXPECT_EQ(assets.hit_fade_time_ms, 300);
  EXPECT_EQ(assets.death_fade_time_ms, 300);
  EXPECT_EQ(assets.zoom_ambient_volume, 0.1f);
  EXPECT_EQ(assets.zoom_gear_volume, 0.25f);
  EXPECT_EQ(assets.sky_name, "aurora");
  EXPECT_EQ(assets.fog_colour, 0xFF0016F4u);
  EXPECT_TRUE(assets.opened_files.empty());
  EXPECT_TRUE(assets.textures.Textures().empty());

  assets.textures.Insert("sky", OnePixel(2));
  const auto generation = assets.textures.Generation();
  WorldAssets moved(std::move(assets));
  EXPECT_EQ(moved.textures.Generation(), generation);
  EXPECT_NE(moved.textures.Find("sky"), nullptr);
}

}  // namespace
}  // namespace quorvel::client::data
