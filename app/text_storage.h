#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::client {

/// Whole-file text access for the preferences file, shared by client processes.
class TextStorage {
 public:
  using Transform = std::function<std::string(const std::string&)>;

  virtual ~TextStorage() = default;

  /// The whole file with CR LF read as LF; no value when it cannot be opened.
  virtual std::optional<std::string> Read(const std::filesystem::path& path) = 0;

  /// Under the path's lock file: reads the current text ("" when missing),
  /// applies the transform and writes the result. One attempt, no waiting.
  /// A file that exists but cannot be read fails the update and is left as
  /// it is: writing it as if it were missing would lose what it holds.
  virtual void Update(const std::filesystem::path& path, const Transform& transform) = 0;

  /// Replaces the file through path + ".tmp" and a rename; the file keeps its
  /// old content on every failure.
  virtual void Write(const std::filesystem::path& path, const std::string& text) = 0;
};

/// The process-wide storage over real files.
TextStorage& DefaultTextStorage();

inline constexpr const char* kLockHeldElsewhereText = "Settings are being saved elsewhere. Please retry.";
inline constexpr const char* kCannotSaveText = "Cannot save client preferences";
inline constexpr const char* kCannotReplaceText = "Cannot replace client preferences";
inline constexpr const char* kCannotReadText = "Cannot read client preferences";

/// The path text with a suffix appended behind its extension ("a.txt" -> "a.txt.lock").
std::filesystem::path WithSuffix(const std::filesystem::path& path, const char* suffix);

/// Text-mode reading: every CR LF pair becomes LF.
std::string TextModeLineEnds(std::string bytes);

}  // namespace quorvel::client
