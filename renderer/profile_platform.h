#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace osk::renderer {

/// Current performance-counter value and its ticks per second (0: none).
std::int64_t QpcNow();
std::int64_t QpcFrequency();

/// The processor's marketing name in UTF-8, trailing blanks removed; "" when unknown.
std::string ReadProcessorName();
/// Whether the machine runs on mains power; empty when unknown.
std::optional<bool> ReadAcPower();

/// A profile being written: a new file that nobody else writes to.
class ProfileFile {
 public:
  virtual ~ProfileFile() = default;
  /// Writes all of `line`; false on a failed or short write.
  virtual bool Write(std::string_view line) = 0;
};

/// Creates `path` for writing, refusing a file that already exists (which is
/// left untouched); null on failure.
std::unique_ptr<ProfileFile> CreateNewProfileFile(const std::filesystem::path& path);

}  // namespace osk::renderer
