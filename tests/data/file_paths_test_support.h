#pragma once

// Checks shared by each platform's table of paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "data/file_paths.h"

namespace quorvel::client::data::testing {

using PathText = std::filesystem::path::string_type;

inline std::vector<PathText> Texts(const std::vector<std::filesystem::path>& names) {
  std::vector<PathText> texts;
  for (const std::filesystem::path& name : names) texts.push_back(name.native());
  return texts;
}

struct NamesBelowCase {
  const char* name;
  PathText folder;
  PathText inside;
  std::optional<std::vector<PathText>> names;  // nothing: not below the folder
};

inline void ExpectNamesBelow(const std::vector<NamesBelowCase>& cases) {
  for (const NamesBelowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto names = NamesBelow(c.folder, c.inside);
    ASSERT_EQ(names.has_value(), c.names.has_value());
    if (names) {
      EXPECT_EQ(Texts(*names), *c.names);
    }
  }
}

}  // namespace quorvel::client::data::testing
