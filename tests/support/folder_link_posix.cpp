/*
 * Makes and removes the link through error_code overloads, so a refusal becomes text in why_, and
 * an empty why_ tells the destructor to remove the link itself.
 */
#include <system_error>
#include <utility>

#include "tests/support/folder_link.h"

namespace quorvel::test_support {

FolderLink::FolderLink(std::filesystem::path link, const std::filesystem::path& target) : link_(std::move(link)) {
  std::error_code error;
  std::filesystem::create_directory_symlink(target, link_, error);
  if (error) why_ = "no symbolic links here: " + error.message();
}

FolderLink::~FolderLink() {
  std::error_code ignored;
  if (Made()) std::filesystem::remove(link_, ignored);
}

}  // namespace quorvel::test_support
