/*
 * Feeds tagmap text to the parser and compares the resulting tags, or the error text, row by row.
 * A line starting with a plus sign is a composite tag of up to four layers, each a key word, a
 * texture and a mask from 0 to 15; other lines give a single texture. The fields that resolving
 * fills in later must still have their starting values.
 */
#include "data/terrain_tag.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace quorvel::client::data {
namespace {

struct ExpectedLayer {
  std::string texture;
  // The written mask XOR 15: 15 is stored as 0, 3 as 12 and 9 as 6. A single tag has 0.
  std::int32_t stored_mask;
};

TEST(ParseTagmap, ReadsSingleAndCompositeTags) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<ExpectedLayer>> tags;
    const char* failure;  // empty: accepted
  };
  const Case cases[] = {
      {"two composite layers: masks stored XOR 15", "+ a grass 15 b rock 3\n", {{{"grass", 0}, {"rock", 12}}}, ""},
      {"single tags keep their first word", "grass and more\n  rock\r\n", {{{"grass", 0}}, {{"rock", 0}}}, ""},
      {"comments and blanks number no tag",
       "# head\n\ngrass\n# mid\n+x a 0 y b 9\n",
       {{{"grass", 0}}, {{"a", 15}, {"b", 6}}},
       ""},
      {"four layers", "+ a w 1 b x 2 c y 4 d z 8\n", {{{"w", 14}, {"x", 13}, {"y", 11}, {"z", 7}}}, ""},
      {"five layers", "+ a w 1 b x 2 c y 4 d z 8 e v 0\n", {}, "Invalid composite terrain tag"},
      {"plus sign alone", "grass\n+\n", {}, "Empty composite terrain tag"},
      {"layer without mask", "+ a grass\n", {}, "Invalid composite terrain tag"},
      {"mask above 15", "+ a grass 16\n", {}, "Invalid composite terrain tag"},
      {"negative mask", "+ a grass -1\n", {}, "Invalid composite terrain tag"},
      {"mask not a number", "+ a grass many\n", {}, "Invalid composite terrain tag"},
      {"only comments", "# a\n   \n\t# b\n", {}, "Empty tagmap2"},
      {"nothing", "", {}, "Empty tagmap2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string failure;
    std::vector<TerrainTag> tags;
    // If the parse throws, the vector stays empty, so failing rows expect no tags even where a
    // valid line such as grass comes first.
    try {
      tags = ParseTagmap(c.text);
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    EXPECT_EQ(failure, c.failure);
    // Stops here on a different count, because the loop indexes both lists with t.
    ASSERT_EQ(tags.size(), c.tags.size());
    for (std::size_t t = 0; t < tags.size(); ++t) {
      EXPECT_EQ(tags[t].base_layer, 0u);
      EXPECT_EQ(tags[t].template_set, 1u);
      ASSERT_EQ(tags[t].layers.size(), c.tags[t].size());
      for (std::size_t l = 0; l < tags[t].layers.size(); ++l) {
        EXPECT_EQ(tags[t].layers[l].texture_name, c.tags[t][l].texture);
        EXPECT_EQ(tags[t].layers[l].stored_corner_mask, c.tags[t][l].stored_mask);
        // The parser leaves this empty; ResolveCompositeTag records the name from the tagmap
        // there.
        EXPECT_TRUE(tags[t].layers[l].written_name.empty());
      }
    }
  }
}

}  // namespace
}  // namespace quorvel::client::data
