#pragma once

// Briefing documents: small hypertext files under the game data's "docs" folder.
//
//   <HEAD PREV="a.html" NEXT="b.html" AUG="vehicles/tank"><TITLE>Tank</TITLE></HEAD>
//   Body text with <P>, </P>, <BR> and <A HREF="weapons/mine.html">anchors</A>.
//
// The header runs from the first "<HEAD" to the first "</HEAD>" (else "</TITLE>");
// tags are case-sensitive and unknown ones are skipped. Every link is resolved
// relative to the document that holds it and may never leave the "docs" folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::client::frontend {

/// One character cell of a laid-out document: a text byte, ' ' or '\n'.
struct BriefingCell {
  char ch = ' ';
  std::string link;  // the resolved anchor target, empty outside anchors and for line breaks
  friend bool operator==(const BriefingCell&, const BriefingCell&) = default;
};

using BriefingLine = std::vector<BriefingCell>;

struct BriefingDocument {
  std::string path;  // relative to "docs", '/' separators
  std::string title;
  std::string previous_link;
  std::string next_link;
  std::string aug;
  std::vector<BriefingLine> lines;
  std::int32_t entity_type = -1;
};

/// A path relative to "docs" with '/' separators, or empty when the link is not acceptable:
/// empty, holding ':' or NUL, rooted (a drive, a network name or a leading separator), or
/// climbing above "docs". A link without '/' is taken relative to the folder of `base`.
std::string ResolveDocumentPath(std::string_view base, std::string link);

/// The text between the quotes of `name="..."` (first occurrence, case-sensitive), else empty.
std::string GetAttribute(std::string_view text, std::string_view name);

/// Without leading and trailing blanks, tabs, CRs and LFs.
std::string TrimBlanks(std::string_view text);

/// The entity type an aug text names, or -1.
std::int32_t BriefingEntityType(std::string_view aug);

/// A document from its bytes; `link` is the link it was opened by. Throws std::runtime_error
/// "Invalid briefing document path" or "Missing briefing header: " + link.
BriefingDocument ParseBriefingDocument(const std::string& link, std::string_view text, std::int32_t columns);

/// Reads data_folder / "docs" / the resolved link. Throws std::runtime_error "Invalid briefing
/// document path" (also for a path that leads outside "docs" once links are followed),
/// "Cannot read briefing: " + path or "Missing briefing header: " + link.
BriefingDocument LoadBriefingDocument(const std::filesystem::path& data_folder, const std::string& link,
                                      std::int32_t columns);

/// Whether `candidate` (relative, '/' separators) joined to `docs` stays inside `docs` once
/// both are resolved (`data::ResolvedPath`); rooted candidates are refused outright.
bool IsInsideDocsFolder(const std::filesystem::path& docs, const std::string& candidate);

}  // namespace quorvel::client::frontend
