/*
 * Turns the signed feed and the installed-state text into structures, and supplies the bounded
 * reading and setting rules that the platform files build on. Both parsers split the text into
 * lines, demand an exact header line and key their paths in lower case, so spellings that differ
 * only in case meet in one entry. They treat defects differently: a bad feed throws with a message
 * for the user, while a bad state becomes an empty one. A feed's signature is checked over the raw
 * bytes before its lines are split.
 */
#include "update/update_files.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "update/feed_check.h"
#include "update/update_text.h"

namespace osk::update {

namespace {

constexpr std::string_view kFeedHeader = "quorvel-update-feed 1";
constexpr std::string_view kStateHeader = "quorvel-update-state 1";

std::wstring FirstBytes(std::string_view line, std::size_t n) { return WidenBytes(line.substr(0, n)); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::filesystem::path UpdateFolderPath(const std::filesystem::path& root) { return root / ".quorvel-update"; }

// Anything else counts as true, including an empty value. The text must already be trimmed: " 0"
// would be true.
bool CheckOnStartValue(std::wstring_view trimmed) { return !(trimmed == L"0" || ToLowerWide(trimmed) == L"false"); }

// The length is tested before trimming, since a cut value may end in blanks. The marker makes
// StoreUpdateSettings report the feed as unusable.
std::wstring SettingValue(std::wstring_view value) {
  if (value.size() >= 1023) return L"!TRUNCATED!";
  return TrimWhitespace(value);
}

// Both values are stored even when the result is false, so out changes either way.
bool StoreUpdateSettings(const std::wstring& feed, const std::wstring& check_on_start, Settings& out) {
  out.feed = feed;
  out.checkOnStart = CheckOnStartValue(check_on_start);
  return !out.feed.empty() && out.feed != L"!TRUNCATED!";
}

std::string ReadSmallFile(const std::filesystem::path& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowUpdateError(L"Could not read " + path.wstring());
  std::string text;
  ReadBounded(
      [&](char* buffer, std::size_t size) {
        // A short read at the end sets the stream's fail state but not bad, so the last partial
        // block is still counted; the next call then yields 0 and ends ReadBounded.
        in.read(buffer, static_cast<std::streamsize>(size));
        if (in.bad()) ThrowUpdateError(L"Could not read " + path.wstring());
        return static_cast<std::size_t>(in.gcount());
      },
      limit, path, text);
  return text;
}

void ReadBounded(const std::function<std::size_t(char*, std::size_t)>& read, std::uint64_t limit,
                 const std::filesystem::path& path, std::string& out) {
  // Never more than limit + 1 bytes: one byte past the limit proves it too large.
  out.clear();
  std::vector<char> block(65536);
  while (true) {
    // Never 0, because out holds at most limit bytes whenever the loop starts again. With limit
    // 100000 the requests are 65536 and then 34465 bytes; if both are filled, the total of 100001
    // throws.
    const std::uint64_t wanted = std::min<std::uint64_t>(block.size(), limit + 1 - out.size());
    const std::size_t got = read(block.data(), static_cast<std::size_t>(wanted));
    if (got == 0) break;
    out.append(block.data(), got);
    if (out.size() > limit) ThrowUpdateError(L"This file is larger than expected: " + path.wstring());
  }
}

Feed ParseFeed(std::string_view text, std::string_view key_hex) {
  return ParseFeed(text, key_hex, VerifyFeedSignature);
}

Feed ParseFeed(std::string_view text, std::string_view key_hex, const SignatureVerifier& verify) {
  std::vector<std::uint8_t> key;
  if (!DecodeHex(key_hex, 64, &key)) ThrowUpdateError(L"This build has no valid update signing key.");
  constexpr std::string_view kSignaturePrefix = "signature ";
  const std::size_t first_lf = text.find('\n');
  // The prefix contains no line feed, so once it matches, first_lf is at least 10 and the length
  // computed below cannot wrap.
  if (text.empty() || first_lf == std::string_view::npos || text.size() < 10 || !StartsWith(text, kSignaturePrefix)) {
    ThrowUpdateError(L"The update feed is not in a supported format.");
  }
  std::string_view signature_hex = text.substr(kSignaturePrefix.size(), first_lf - kSignaturePrefix.size());
  // A CRLF ending is tolerated on the signature line only. The bytes after its line feed are
  // verified unchanged, so converting line endings there breaks the signature.
  if (!signature_hex.empty() && signature_hex.back() == '\r') signature_hex.remove_suffix(1);
  std::vector<std::uint8_t> signature;
  if (!DecodeHex(signature_hex, 64, &signature)) ThrowUpdateError(L"The update feed signature is malformed.");
  const std::string_view signed_text = text.substr(first_lf + 1);
  if (!verify(signed_text, signature, key)) {
    ThrowUpdateError(
        L"The update feed signature is not valid. The download may be damaged or did not come from the publisher.");
  }

  const std::vector<std::string> lines = SplitLines(signed_text);
  if (lines.empty() || lines.front() != kFeedHeader) {
    ThrowUpdateError(L"This update feed needs a newer version of this program. Download the latest package manually.");
  }
  Feed feed;
  bool serial_present = false;
  std::set<std::string> listed;
  std::vector<std::string> fields;
  std::string rest;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line.front() == '#') continue;
    if (StartsWith(line, "file ")) {
      std::uint64_t size = 0;
      // Three fields, then the path in rest: mode, SHA-256 and size.
      const bool ok = SplitFields(std::string_view(line).substr(5), 3, fields, rest) &&
                      (fields[0] == "replace" || fields[0] == "config") && DecodeHex(fields[1], 32) &&
                      ParseDecimal(fields[2], size) && ValidateFeedPath(rest);
      if (!ok) ThrowUpdateError(L"The update feed has an invalid file entry: " + FirstBytes(line, 200));
      // Compared in lower case, so "App.dll" and "app.dll" count as the same file.
      if (!listed.insert(ToLowerAscii(rest)).second) {
        ThrowUpdateError(L"The update feed lists a file twice: " + WidenBytes(rest));
      }
      feed.files.push_back(FeedFile{rest, fields[1], size, fields[0] == "config"});
    } else if (StartsWith(line, "old ")) {
      const bool ok = SplitFields(std::string_view(line).substr(4), 1, fields, rest) && DecodeHex(fields[0], 32) &&
                      ValidateFeedPath(rest);
      if (!ok) ThrowUpdateError(L"The update feed has an invalid history entry: " + FirstBytes(line, 200));
      const std::string lower = ToLowerAscii(rest);
      // Unlike "file" lines, a path may repeat here: each hash is appended in feed order, while
      // try_emplace keeps the first spelling.
      feed.history[lower].push_back(fields[0]);
      feed.historyPaths.try_emplace(lower, rest);
    } else if (SplitFields(line, 1, fields, rest)) {
      const std::string& key_name = fields[0];
      if (key_name == "product") {
        feed.product = rest;
      } else if (key_name == "channel") {
        feed.channel = rest;
      } else if (key_name == "version") {
        feed.version = rest;
      } else if (key_name == "published") {
        feed.published = rest;
      } else if (key_name == "notes") {
        feed.notes = rest;
      } else if (key_name == "serial") {
        // A malformed serial is not reported here; it leaves the flag false and fails the
        // completeness test below.
        serial_present = ParseDecimal(rest, feed.serial);
      }
    }
  }
  const bool complete = IsFeedToken(feed.product) && IsFeedToken(feed.channel) && !feed.version.empty() &&
                        IsPrintableText(feed.version, 64) && IsPrintableText(feed.published, 64) &&
                        IsPrintableText(feed.notes, 1000) && serial_present && !feed.files.empty();
  if (!complete) ThrowUpdateError(L"The update feed is missing its product, channel, version, serial or files.");
  return feed;
}

InstalledState ParseInstalledState(std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty() || lines.front() != kStateHeader) return {};
  InstalledState state;
  std::vector<std::string> fields;
  std::string rest;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, "file ")) {
      InstalledFile file;
      // The fields are a hash, two numbers and a second hash or "-", followed by the path.
      const bool ok = SplitFields(std::string_view(line).substr(5), 4, fields, rest) && ValidateFeedPath(rest) &&
                      DecodeHex(fields[0], 32) && (fields[3] == "-" || DecodeHex(fields[3], 32)) &&
                      ParseDecimal(fields[1], file.first_number) && ParseDecimal(fields[2], file.second_number);
      // One bad entry discards the whole state, so a caller never sees a partly filled one.
      if (!ok) return {};
      file.path = rest;
      file.sha256 = fields[0];
      if (fields[3] != "-") file.second_sha256 = fields[3];
      // A repeated path replaces the earlier entry instead of counting as a defect.
      state.files[ToLowerAscii(rest)] = std::move(file);
    } else if (SplitFields(line, 1, fields, rest)) {
      if (fields[0] == "product") {
        state.product = rest;
      } else if (fields[0] == "channel") {
        state.channel = rest;
      } else if (fields[0] == "version") {
        state.version = rest;
      } else if (fields[0] == "serial") {
        if (!ParseDecimal(rest, state.serial)) return {};
      }
    }
  }
  return state;
}

InstalledState ReadInstalledState(const std::filesystem::path& root) {
  std::string text;
  // A missing file and a malformed one look the same to the caller: an empty state with serial 0.
  if (!ReadCheckedSmallFile(UpdateFolderPath(root) / "state", kMaxStateFileBytes, text)) return {};
  return ParseInstalledState(text);
}

}  // namespace osk::update
