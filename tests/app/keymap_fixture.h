/*
 * Gives a test its own temporary folder of key-map files, which lasts only as long as the
 * KeymapFolder object.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::client::testing {

/// A fresh folder holding key-map files written from the given texts.
class KeymapFolder {
 public:
  KeymapFolder() {
    static std::atomic<int> counter{0};
    // The counter keeps names apart when two folders are made on the same clock tick.
    path_ = std::filesystem::temp_directory_path() /
            ("quorvel_keymap_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~KeymapFolder() {
    // With an error code the removal reports failure without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the same folder twice.
  KeymapFolder(const KeymapFolder&) = delete;
  KeymapFolder& operator=(const KeymapFolder&) = delete;

  // Binary mode keeps line endings as given; calls can be chained.
  const KeymapFolder& Write(const char* name, const std::string& text) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out << text;
    return *this;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel::client::testing
