#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/support/unique_temp_path.h"
#include "world/audio/volume_control.h"

namespace quorvel::client::testing {

/// A fresh, empty folder under the temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    path_ = quorvel::test_support::UniqueTempPath("quorvel_test");
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// Writes a file of the folder byte for byte.
  const TempFolder& Write(const char* name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    return *this;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

/// The text of the runtime error the call throws, or "(no error)".
inline std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

/// A master volume that clamps like the sound system's.
class FakeVolume final : public world::VolumeControl {
 public:
  float MasterVolume() const override { return volume; }
  void SetMasterVolume(float v) override { volume = std::clamp(v, 0.0f, 1.0f); }
  float volume = 0.84f;
};

}  // namespace quorvel::client::testing
