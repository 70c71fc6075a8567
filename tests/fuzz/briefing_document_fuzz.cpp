// Any bytes as a briefing document (the first byte picks the line width) and as a
// link: lines stay within the width, hold no line breaks, and every resolved link
// is a plain relative path that cannot climb out of "docs".
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frontend/briefing_document.h"

namespace {

using quorvel::client::frontend::ResolveDocumentPath;

void CheckResolved(const std::string& path) {
  if (path.empty()) return;
  if (path.front() == '/' || path.back() == '/' || path.find(':') != std::string::npos ||
      path.find('\\') != std::string::npos || path.find('\0') != std::string::npos ||
      path.find("//") != std::string::npos) {
    __builtin_trap();
  }
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    const std::string_view part(path.data() + at, next - at);
    if (part == "." || part == "..") __builtin_trap();
    at = next + 1;
  }
  // Resolving a clean path again changes nothing.
  if (path.find('/') != std::string::npos && ResolveDocumentPath("", path) != path) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::frontend;
  if (size == 0) return 0;
  const auto columns = static_cast<std::int32_t>(data[0] % 100);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  CheckResolved(ResolveDocumentPath("vehicles/tank.html", std::string(text.substr(0, 200))));
  BriefingDocument document;
  try {
    document = ParseBriefingDocument("vehicles/tank.html", text, columns);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (columns <= 0) __builtin_trap();
  CheckResolved(document.previous_link);
  CheckResolved(document.next_link);
  for (const BriefingLine& line : document.lines) {
    if (line.size() > static_cast<std::size_t>(columns)) __builtin_trap();
    for (const BriefingCell& cell : line) {
      if (cell.ch == '\n') __builtin_trap();
      CheckResolved(cell.link);
    }
  }
  return 0;
}
