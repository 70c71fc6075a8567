#pragma once

// Temporary names for test files and folders. They are unique per process, so
// two checkouts running the same test at the same moment never share one.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace quorvel::test_support {

/// temp_directory_path() / "STEM_TAG_N": TAG is drawn at random once per
/// process, N counts the names this process has handed out.
inline std::filesystem::path UniqueTempPath(std::string_view stem) {
  static const std::string process_tag = [] {
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
  }();
  static std::atomic<std::uint64_t> counter{0};
  return std::filesystem::temp_directory_path() /
         (std::string(stem) + "_" + process_tag + "_" + std::to_string(counter++));
}

}  // namespace quorvel::test_support
