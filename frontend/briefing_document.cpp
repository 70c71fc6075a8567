/*
 * Turns a small hypertext file below the "docs" folder into lines of character cells that carry
 * their link targets. Loading resolves the link to a relative path, checks that this stays inside
 * the folder once file system links are followed, and only then reads the bytes. Parsing splits
 * the text into header and body, takes title and neighbours from the header, flattens the body's
 * tags into cells and wraps those to the column count. Links found in the text pass the same
 * resolver, so a stored target is either acceptable or empty.
 */
#include "frontend/briefing_document.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "data/file_paths.h"

namespace quorvel::client::frontend {
namespace {

constexpr const char* kInvalidPath = "Invalid briefing document path";

struct UnitEntry {
  std::string_view aug;
  std::int32_t type;
};

// Searched by exact text, so the order of the rows does not matter while no aug text appears
// twice.
constexpr UnitEntry kUnitTable[] = {
    {"unit/energy", 25},     {"unit/refuel", 26},           {"unit/repair", 27},     {"unit/flak_turret", 29},
    {"unit/gun_turret", 30}, {"unit/missile_launcher", 32}, {"unit/darklight", 35},  {"unit/skypump", 33},
    {"unit/uplink", 20},     {"vehicles/scout", 1},         {"vehicles/tank", 0},    {"weapons/thumper", 12},
    {"weapons/piercer", 11}, {"weapons/hunter", 8},         {"weapons/caltrop", 13}, {"weapons/mine", 10},
};

// Both kinds count, because a base path may still hold the backslashes of the link a document was
// opened by.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The folder part of a base path: everything before its last component, without the
// separators in between; empty when it has no separator.
std::string_view BaseFolder(std::string_view base) {
  std::size_t cut = base.find_last_of("/\\");
  if (cut == std::string_view::npos) return {};
  while (cut > 0 && IsSeparator(base[cut - 1])) --cut;
  // For "a//b.html" the cut walks from 2 back to 1 and leaves "a"; for "/b.html" it is 0 and the
  // folder is empty.
  return base.substr(0, cut);
}

// "." removed, "name/.." folded away, empty components merged; a ".." that nothing
// folds stays in the result.
std::vector<std::string> NormaliseLexically(std::string_view candidate) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  // The step past the last component makes `at` larger than the size and ends the loop. After a
  // trailing '/' one more, empty component is read and dropped.
  while (at <= candidate.size()) {
    std::size_t next = candidate.find('/', at);
    if (next == std::string_view::npos) next = candidate.size();
    const std::string_view part = candidate.substr(at, next - at);
    at = next + 1;
    if (part.empty() || part == ".") continue;
    // "a/../../b" becomes "..", "b": the first ".." removes "a", the second finds nothing to fold
    // and is kept for the caller to refuse.
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else {
      parts.emplace_back(part);
    }
  }
  return parts;
}

void AppendCell(std::vector<BriefingCell>& cells, char ch, const std::string& link) { cells.push_back({ch, link}); }

// Flattens the body in one pass: tags become line breaks or change the current link, and text
// bytes take over the link in force at that point.
std::vector<BriefingCell> BodyCells(const std::string& link, std::string_view body) {
  std::vector<BriefingCell> cells;
  std::string current;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '<') {
      const std::size_t close = body.find('>', i + 1);
      // A '<' that is never closed drops the rest of the body.
      if (close == std::string_view::npos) break;
      const std::string_view tag = body.substr(i + 1, close - i - 1);
      if (tag == "P" || tag == "/P") {
        AppendCell(cells, '\n', {});
        AppendCell(cells, '\n', {});
      } else if (tag == "BR") {
        AppendCell(cells, '\n', {});
      } else if (tag.starts_with("A ")) {
        // Anchors do not nest: a new one replaces the current link. A missing or refused HREF
        // gives an empty link, so its text is laid out as plain text.
        current = ResolveDocumentPath(link, GetAttribute(tag, "HREF"));
      } else if (tag == "/A") {
        current.clear();
      }
      i = close + 1;
      continue;
    }
    if (IsWhite(c)) {
      // A run of white space shrinks to one blank, and none is put at the start of the text or
      // after a line break: "a <BR> b" gives 'a', ' ', '\n', 'b'.
      if (!cells.empty() && cells.back().ch != ' ' && cells.back().ch != '\n') AppendCell(cells, ' ', current);
    } else {
      AppendCell(cells, c, current);
    }
    ++i;
  }
  return cells;
}

// Greedy wrapping, whose caller must pass at least one column: with zero, a text character would
// end its line at once and `start` would never advance.
std::vector<BriefingLine> LayOut(const std::vector<BriefingCell>& cells, std::size_t columns) {
  std::vector<BriefingLine> lines;
  std::size_t start = 0;
  while (start < cells.size()) {
    std::size_t i = start;
    std::size_t blank = std::string::npos;
    while (i < cells.size() && cells[i].ch != '\n' && i - start != columns) {
      // A blank in the first cell is no break point; breaking there would give an empty line.
      if (cells[i].ch == ' ' && i > start) blank = i;
      ++i;
    }
    std::size_t end = i;
    // A full line goes back to its last blank: with 5 columns "ab cdef" stops at 'e', breaks at
    // index 2 and gives "ab" and "cdef". A word without a blank before it is cut at the column
    // limit.
    if (i < cells.size() && i - start == columns && cells[i].ch != '\n' && blank != std::string::npos) end = blank;
    lines.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(start),
                       cells.begin() + static_cast<std::ptrdiff_t>(end));
    if (end == cells.size()) break;
    // The line break or blank that ended the line is dropped, while a cut word goes on with the
    // very cell it was cut at. Two line breaks in a row thus leave one empty line.
    start = cells[end].ch == '\n' || cells[end].ch == ' ' ? end + 1 : end;
  }
  return lines;
}

// In the system's separators: a long name ("\\?\...") takes '/' as part of a name.
std::filesystem::path DocsRelativePath(const std::string& link_path) {
  std::filesystem::path relative(link_path);
  return relative.make_preferred();
}

}  // namespace

std::string ResolveDocumentPath(std::string_view base, std::string link) {
  for (char& c : link) {
    if (c == '\\') c = '/';
  }
  // A leading separator is a root directory ("/etc") and two are a network name;
  // a drive needs ':'. None of them may lead out of "docs".
  if (link.empty() || link.find(':') != std::string::npos || link.find('\0') != std::string::npos ||
      link.front() == '/') {
    return {};
  }
  std::string candidate;
  // A bare name belongs to the folder of the base: "hunter.html" in "weapons/mine.html" means
  // "weapons/hunter.html". A link with a '/' counts from "docs" itself.
  if (link.find('/') == std::string::npos) {
    const std::string_view folder = BaseFolder(base);
    candidate = folder.empty() ? link : std::string(folder) + "/" + link;
    for (char& c : candidate) {
      if (c == '\\') c = '/';
    }
    // The base may be a raw link, so the joined path has to pass the same tests again.
    if (candidate.find(':') != std::string::npos || candidate.find('\0') != std::string::npos ||
        candidate.front() == '/') {
      return {};
    }
  } else {
    candidate = std::move(link);
  }
  const std::vector<std::string> parts = NormaliseLexically(candidate);
  std::string result;
  for (const std::string& part : parts) {
    // A ".." left after folding would climb above "docs", so the whole link is refused instead of
    // being shortened.
    if (part == "..") return {};
    if (!result.empty()) result += '/';
    result += part;
  }
  return result;
}

std::string GetAttribute(std::string_view text, std::string_view name) {
  const std::string pattern = std::string(name) + "=\"";
  const std::size_t found = text.find(pattern);
  if (found == std::string_view::npos) return {};
  const std::size_t start = found + pattern.size();
  if (start >= text.size()) return {};
  const std::size_t close = text.find('"', start);
  // A value without its closing quote counts as missing.
  if (close == std::string_view::npos) return {};
  return std::string(text.substr(start, close - start));
}

std::string TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

std::int32_t BriefingEntityType(std::string_view aug) {
  for (const UnitEntry& entry : kUnitTable) {
    if (entry.aug == aug) return entry.type;
  }
  return -1;
}

BriefingDocument ParseBriefingDocument(const std::string& link, std::string_view text, std::int32_t columns) {
  BriefingDocument document;
  document.path = ResolveDocumentPath("", link);
  // The column count is checked here because LayOut cannot advance with zero columns.
  if (document.path.empty() || columns <= 0) throw std::runtime_error(kInvalidPath);

  const std::size_t head = text.find("<HEAD");
  const std::size_t head_end = text.find("</HEAD>");
  const std::size_t title_end = text.find("</TITLE>");
  if (head == std::string_view::npos || title_end == std::string_view::npos) {
    throw std::runtime_error("Missing briefing header: " + link);
  }
  // 7 and 8 are the lengths of "</HEAD>" and "</TITLE>", so the body begins just behind the
  // closing tag.
  const std::size_t body_start = head_end != std::string_view::npos ? head_end + 7 : title_end + 8;
  // A "</HEAD>" written before "<HEAD" leaves an empty header.
  const std::string_view header = body_start > head ? text.substr(head, body_start - head) : std::string_view{};

  document.previous_link = ResolveDocumentPath(link, GetAttribute(header, "PREV"));
  document.next_link = ResolveDocumentPath(link, GetAttribute(header, "NEXT"));
  document.aug = GetAttribute(header, "AUG");
  const std::size_t open = header.find("<TITLE>");
  const std::size_t close = header.find("</TITLE>");
  if (open != std::string_view::npos && close != std::string_view::npos) {
    const std::size_t from = open + 7;
    // When the first "</TITLE>" stands before "<TITLE>", the title runs to the end of the header.
    const std::size_t to = close >= from ? close : header.size();
    document.title = TrimBlanks(header.substr(from, to - from));
  }
  document.entity_type = BriefingEntityType(document.aug);
  document.lines = LayOut(BodyCells(link, text.substr(body_start)), static_cast<std::size_t>(columns));
  return document;
}

bool IsInsideDocsFolder(const std::filesystem::path& docs, const std::string& candidate) {
  const std::filesystem::path relative = DocsRelativePath(candidate);
  // Joining a rooted path to `docs` would replace all or part of it, so such a candidate is
  // refused before the join.
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    return false;
  }
  std::error_code error;
  const std::filesystem::path folder = data::ResolvedPath(docs, error);
  // A path that cannot be resolved counts as outside.
  if (error) return false;
  const std::filesystem::path target = data::ResolvedPath(docs / relative, error);
  if (error) return false;
  const auto names = data::NamesBelow(folder, target);
  // Natively both paths are resolved; on Windows a junction or link inside
  // "docs" would still lead anywhere on the disk.
  return names && !names->empty() && !data::HasLinkOnTheWay(folder, *names);
}

BriefingDocument LoadBriefingDocument(const std::filesystem::path& data_folder, const std::string& link,
                                      std::int32_t columns) {
  const std::string path = ResolveDocumentPath("", link);
  if (path.empty() || columns <= 0) throw std::runtime_error(kInvalidPath);
  const std::filesystem::path docs = data_folder / "docs";
  // This has to come before the file is opened, since the text checks above know nothing of links
  // on the disk.
  if (!IsInsideDocsFolder(docs, path)) throw std::runtime_error(kInvalidPath);
  const std::filesystem::path file = docs / DocsRelativePath(path);
  std::error_code error;
  std::ifstream in;
  if (data::KindOfPath(file, error) == data::PathKind::kFile) in.open(file, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A stream that was never opened reports no failure by itself, hence the is_open() test. An
  // empty file passes here and fails in the parser for want of a header.
  if (!in.is_open() || in.bad()) throw std::runtime_error("Cannot read briefing: " + path);
  return ParseBriefingDocument(link, text, columns);
}

}  // namespace quorvel::client::frontend
