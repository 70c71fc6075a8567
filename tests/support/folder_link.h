#pragma once

// A link to a folder, made for a test and removed with it: a symbolic link
// natively and under Wine (which shows a Unix link to a folder as a reparse
// point, as Windows shows a junction), a directory symbolic link on Windows.
// The standard library's remove_all would follow such a link on Windows, so
// the link goes first, by its own call.

#include <filesystem>
#include <string>

namespace quorvel::test_support {

class FolderLink {
 public:
  /// Makes `link` a link to the folder `target`; see Made.
  FolderLink(std::filesystem::path link, const std::filesystem::path& target);
  ~FolderLink();
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;

  /// False where the system cannot make one; Why says what it answered.
  bool Made() const { return why_.empty(); }
  const std::string& Why() const { return why_; }

 private:
  std::filesystem::path link_;
  std::string why_;
};

}  // namespace quorvel::test_support
