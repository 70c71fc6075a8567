/*
 * Exercises the briefing reader from the bottom up: link resolution, attribute lookup, parsing a
 * text into lines of cells, and loading from the "docs" folder of a data root. Links are resolved
 * as text first, and an empty result means that there is no usable link. Loading adds a second
 * check on canonical paths, since a folder link on disk can lead outside although its name looks
 * plain. The last test follows the links of the sample documents through the same loader.
 */
#include "frontend/briefing_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/folder_link.h"
#include "tests/support/unique_temp_path.h"
#include "tools/sample_data/sample_data_set.h"
#include "tools/sample_data/sample_front_end.h"

namespace quorvel::client::frontend {
namespace {

TEST(BriefingPath, ResolvesInsideDocsAndRefusesEscapes) {
  struct Case {
    const char* base;
    std::string link;
    const char* expected;
  };
  // A bare name stays in the folder of the base, so "vehicles/tank.html" with "scout.html" gives
  // "vehicles/scout.html", while a link with a separator starts at the root of the documents.
  // Backslashes count as separators, and "." and empty parts vanish. A ".." may cancel an earlier
  // part, but a path that climbs out or ends up empty, such as "a/..", is refused. The row with a
  // zero byte passes its length of 10, because the text would otherwise stop after "a".
  const Case cases[] = {
      {"vehicles/tank.html", "scout.html", "vehicles/scout.html"},
      {"vehicles/tank.html", "weapons/mine.html", "weapons/mine.html"},
      {"vehicles/tank.html", "a/./b//c.html", "a/b/c.html"},
      {"vehicles/tank.html", "a\\b.html", "a/b.html"},
      {"a/b/c.html", "d.html", "a/b/d.html"},
      {"a//b.html", "c.html", "a/c.html"},
      {"x.html", "y.html", "y.html"},
      {"", "a/b/../c.html", "a/c.html"},
      {"", "./x.html", "x.html"},
      // Escapes and roots: a drive, a network name, a root directory, climbing out.
      {"vehicles/tank.html", "..\\x.html", ""},
      {"vehicles/tank.html", "a/../../x.html", ""},
      {"vehicles/tank.html", "C:x.html", ""},
      {"", "C:x", ""},
      {"", "C:/Windows/win.ini", ""},
      {"", "/etc", ""},
      {"", "/etc/passwd", ""},
      {"", "\\\\server\\x", ""},
      {"", "//server/x", ""},
      {"", "\\x.html", ""},
      {"", "..\\x", ""},
      {"", "a/../../b", ""},
      {"", "..", ""},
      {"vehicles/tank.html", "..", ""},
      {"", "a/..", ""},
      {"", "", ""},
      {"", std::string("a\0/../../x", 10), ""},
      {"", "file:x.html", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.link);
    EXPECT_EQ(ResolveDocumentPath(c.base, c.link), c.expected);
  }
}

TEST(BriefingPath, AttributesAndTrimming) {
  // Attribute names match case-sensitively and the first match wins. A value without its closing
  // quote reads as empty, just like an absent attribute, so callers cannot tell the two apart.
  EXPECT_EQ(GetAttribute("<HEAD PREV=\"a.html\" NEXT=\"b.html\">", "NEXT"), "b.html");
  EXPECT_EQ(GetAttribute("PREV=\"a\" PREV=\"b\"", "PREV"), "a");
  EXPECT_EQ(GetAttribute("prev=\"a\"", "PREV"), "");
  EXPECT_EQ(GetAttribute("PREV=\"", "PREV"), "");
  EXPECT_EQ(GetAttribute("PREV=\"abc", "PREV"), "");
  EXPECT_EQ(GetAttribute("PREV=\"\"", "PREV"), "");
  EXPECT_EQ(TrimBlanks("  Tank \r\n"), "Tank");
  EXPECT_EQ(TrimBlanks(" \t\r\n"), "");
  EXPECT_EQ(TrimBlanks("a b"), "a b");
}

// Keeps the characters and drops the links of the cells, so line breaking can be compared as plain
// strings; the anchor test looks at the links separately.
std::string Text(const BriefingLine& line) {
  std::string text;
  for (const BriefingCell& cell : line) text.push_back(cell.ch);
  return text;
}

std::vector<std::string> Texts(const BriefingDocument& document) {
  std::vector<std::string> lines;
  for (const BriefingLine& line : document.lines) lines.push_back(Text(line));
  return lines;
}

// The smallest complete header. Its body is empty, so a test can append a body directly and the
// wrapping starts at the first appended character.
constexpr const char* kHeader = "<HEAD><TITLE>T</TITLE></HEAD>";

TEST(BriefingParse, HeaderFields) {
  const BriefingDocument d = ParseBriefingDocument(
      "vehicles/tank.html",
      "junk <HEAD PREV=\"scout.html\" NEXT=\"weapons/mine.html\" AUG=\"vehicles/tank\"><TITLE>  Tank \r\n</TITLE>"
      "</HEAD>body",
      89);
  EXPECT_EQ(d.path, "vehicles/tank.html");
  EXPECT_EQ(d.title, "Tank");
  EXPECT_EQ(d.previous_link, "vehicles/scout.html");
  EXPECT_EQ(d.next_link, "weapons/mine.html");
  EXPECT_EQ(d.aug, "vehicles/tank");
  EXPECT_EQ(d.entity_type, 0);
  EXPECT_EQ(Texts(d), std::vector<std::string>{"body"});

  // Without "</HEAD>" the body starts right after "</TITLE>"; an escaping NEXT becomes no link.
  const BriefingDocument e =
      ParseBriefingDocument("a.html", "<HEAD NEXT=\"../x.html\" AUG=\"unit/uplink\"><TITLE>U</TITLE>rest", 89);
  EXPECT_EQ(Texts(e), std::vector<std::string>{"rest"});
  EXPECT_EQ(e.next_link, "");
  EXPECT_EQ(e.entity_type, 20);
  // An AUG value that names no known entity gives -1 rather than an error, and so does not stop
  // the document from loading. This text has no "<TITLE>" either, and it still parses.
  EXPECT_EQ(ParseBriefingDocument("a.html", "<HEAD AUG=\"unit/none\"></TITLE>", 89).entity_type, -1);
}

TEST(BriefingParse, Failures) {
  struct Case {
    const char* link;
    const char* text;
    std::int32_t columns;
    const char* message;
  };
  // A missing header is reported with the link exactly as it was passed, backslash included. The
  // last two rows use a valid header, so only the escaping path or the zero column count can make
  // them fail; both share one message.
  const Case cases[] = {
      {"a.html", "<TITLE>x</TITLE> no head", 89, "Missing briefing header: a.html"},
      {"a\\b.html", "<HEAD><TITLE>x", 89, "Missing briefing header: a\\b.html"},
      {"../a.html", kHeader, 89, "Invalid briefing document path"},
      {"a.html", kHeader, 0, "Invalid briefing document path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ParseBriefingDocument(c.link, c.text, c.columns);
      ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(BriefingParse, BodyCellsAndLines) {
  struct Case {
    const char* name;
    std::string body;
    std::int32_t columns;
    std::vector<std::string> lines;
  };
  // The limit counts cells per line: 100 letters at 89 columns split into 89 and 11. With 10
  // columns, "aaaa bbbb " fills the line, so the break falls at its last blank and "cccc" moves
  // down. "<BR>" ends a line, while "<P>" also leaves an empty one.
  const Case cases[] = {
      {"blank runs collapse", "a  b\n\nc", 89, {"a b c"}},
      {"leading blanks dropped", "  \t x", 89, {"x"}},
      {"paragraph", "x<P>y", 89, {"x", "", "y"}},
      {"line break then blank", "x<BR>  y", 89, {"x", "y"}},
      {"unknown and lower-case tags skipped", "a<B>b<p>c<br>d", 89, {"abcd"}},
      {"open tag ends the body", "ab<cd", 89, {"ab"}},
      {"100 letters", std::string(100, 'q'), 89, {std::string(89, 'q'), std::string(11, 'q')}},
      {"break at the last blank", "aaaa bbbb cccc", 10, {"aaaa bbbb", "cccc"}},
      {"blank at the limit is dropped", "abc def", 3, {"abc", "def"}},
      {"trailing break adds no line", "x<BR>", 89, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Texts(ParseBriefingDocument("a.html", kHeader + c.body, c.columns)), c.lines);
  }
}

TEST(BriefingParse, AnchorsAcrossLineBreaks) {
  const BriefingDocument d = ParseBriefingDocument(
      "vehicles/tank.html", std::string(kHeader) + "<A HREF=\"scout.html\">ab<BR>c d</A>e <A HREF=\"../x\">f</A>", 89);
  ASSERT_EQ(Texts(d), (std::vector<std::string>{"ab", "c de f"}));
  const std::string scout = "vehicles/scout.html";
  EXPECT_EQ(d.lines[0][0].link, scout);
  EXPECT_EQ(d.lines[0][1].link, scout);
  // The six cells of "c de f": the anchor goes on after the break and covers "c", the blank and
  // "d". The "f" has no link because "../x" leaves the documents and resolves to nothing.
  const std::vector<std::string> second = {scout, scout, scout, "", "", ""};
  for (std::size_t i = 0; i < second.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d.lines[1][i].link, second[i]);
  }
  // The break itself carries no link, so it never joins a run.
  const BriefingDocument wrapped =
      ParseBriefingDocument("a.html", std::string(kHeader) + "<A HREF=\"t.html\">ab<BR>cd</A>", 1);
  // At one column "b" has already filled its line when the "<BR>" arrives, and no empty line may
  // appear between "b" and "c".
  EXPECT_EQ(Texts(wrapped), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Builds a data root with one document inside "docs" and a real file just outside it. Because the
// outside file exists, a refusal must come from the path rules and not from a missing file.
class BriefingFolder : public ::testing::Test {
 protected:
  BriefingFolder() : root_(test_support::UniqueTempPath("quorvel_briefing_test")) {
    std::filesystem::create_directories(root_ / "docs" / "vehicles");
    Write(root_ / "docs" / "vehicles" / "tank.html", "<HEAD NEXT=\"scout.html\"><TITLE>Tank</TITLE></HEAD>Big.");
    Write(root_ / "secret.html", "<HEAD><TITLE>Secret</TITLE></HEAD>outside");
  }
  ~BriefingFolder() override {
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it; binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string LoadError(const std::filesystem::path& root, const std::string& link) {
    try {
      LoadBriefingDocument(root, link, 89);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "loaded";
  }

  std::filesystem::path root_;
};

TEST_F(BriefingFolder, LoadsAndReportsFailures) {
  const BriefingDocument d = LoadBriefingDocument(root_, "vehicles\\tank.html", 89);
  EXPECT_EQ(d.path, "vehicles/tank.html");
  EXPECT_EQ(d.title, "Tank");
  EXPECT_EQ(d.next_link, "vehicles/scout.html");

  // A path that stays inside "docs" but names no readable file, or names a folder, gets the read
  // error. The escapes below get the path error instead, so the two messages tell a missing
  // document from a refused one.
  EXPECT_EQ(LoadError(root_, "vehicles/scout.html"), "Cannot read briefing: vehicles/scout.html");
  EXPECT_EQ(LoadError(root_, "vehicles"), "Cannot read briefing: vehicles");
  for (const std::string& link :
       std::vector<std::string>{"../secret.html", "/etc/passwd", "\\\\server\\x", "C:x", "..\\secret.html",
                                "a/../../secret.html", (root_ / "secret.html").string()}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(LoadError(root_, link), "Invalid briefing document path");
  }
}

TEST_F(BriefingFolder, ContainmentIsCheckedOnTheCanonicalPaths) {
  const std::filesystem::path docs = root_ / "docs";
  EXPECT_TRUE(IsInsideDocsFolder(docs, "vehicles/tank.html"));
  // The target need not exist, and ".." is accepted as long as the result stays inside. The folder
  // itself does not count as inside, which is why "" and "." fail.
  EXPECT_TRUE(IsInsideDocsFolder(docs, "vehicles/../new.html"));
  EXPECT_FALSE(IsInsideDocsFolder(docs, ""));
  EXPECT_FALSE(IsInsideDocsFolder(docs, "."));
  EXPECT_FALSE(IsInsideDocsFolder(docs, "../secret.html"));
  EXPECT_FALSE(IsInsideDocsFolder(docs, "vehicles/../../secret.html"));
  EXPECT_FALSE(IsInsideDocsFolder(docs, "/etc/passwd"));
  EXPECT_FALSE(IsInsideDocsFolder(docs, (root_ / "secret.html").string()));
  EXPECT_FALSE(IsInsideDocsFolder(docs, "//server/share/x.html"));

  // A link in "docs" that points outside it: the name looks harmless, the target is not.
  const test_support::FolderLink out(docs / "out", root_);
  // Making a folder link can fail on a machine; only the checks below depend on it, and those
  // above have already run.
  if (!out.Made()) GTEST_SKIP() << out.Why();
  EXPECT_FALSE(IsInsideDocsFolder(docs, "out/secret.html"));
  EXPECT_EQ(LoadError(root_, "out/secret.html"), "Invalid briefing document path");
  EXPECT_EQ(LoadBriefingDocument(root_, "vehicles/tank.html", 89).title, "Tank") << "a plain document beside it";
}

TEST(SampleBriefing, EveryLinkOfTheSampleDocumentsOpens) {
  const auto root = test_support::UniqueTempPath("quorvel_sample_docs_test");
  tools::WriteSampleDocs(root);
  std::size_t followed = 0;
  for (const auto& [path, text] : tools::SampleBriefingDocuments()) {
    SCOPED_TRACE(path);
    const BriefingDocument d = LoadBriefingDocument(root, path, 89);
    EXPECT_FALSE(d.title.empty());
    EXPECT_GE(d.entity_type, 0);
    std::vector<std::string> targets = {d.previous_link, d.next_link};
    for (const BriefingLine& line : d.lines) {
      // One entry per cell, so an anchor of five letters is loaded five times; the count below is
      // of cells and header links, not of distinct documents.
      for (const BriefingCell& cell : line) targets.push_back(cell.link);
    }
    for (const std::string& target : targets) {
      if (target.empty()) continue;
      EXPECT_NO_THROW(LoadBriefingDocument(root, target, 89)) << target;
      ++followed;
    }
  }
  // Without this floor the test would also pass if the parser lost the links altogether.
  EXPECT_GE(followed, 10u);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorvel::client::frontend
