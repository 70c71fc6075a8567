/*
 * Parses and reads the small INI files of the mods, and checks mod ids. ReadModIni bounds the file
 * at kModIniMaxBytes and hands its bytes to ParseModIni, which walks them line by line, cleans
 * each piece with TrimModIniText and fills a map of sections. Bad input ends in an exception, so a
 * caller gets either the whole result or none. IsValidModId stands apart from the parsing and
 * shares no state with it.
 */
#include "mods/host/mod_ini.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "data/asset_file.h"
#include "data/file_paths.h"

namespace quorvel::client {

// The result is a view into the caller's text, so it must not outlive that storage. For "  a b\r",
// first is 2 and last is 4, so three characters remain and the inner blank is kept.
std::string_view TrimModIniText(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

ModIni ParseModIni(std::string_view text) {
  ModIni result;
  // Points into result; std::map keeps its elements in place, so later sections do not invalidate
  // it.
  std::map<std::string, std::string>* section = nullptr;
  bool section_named = false;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // With <=, empty text or text after a final newline gives one more, empty line, which is
  // skipped. When no newline is left, end + 1 passes size() and ends the loop.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++line_number;
    const auto line = TrimModIniText(text.substr(start, end - start));
    start = end + 1;
    // Comment marks count only at the start of a line: "a=1 ; x" has the value "1 ; x".
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string name(line.substr(1, line.size() - 2));
      // A repeated header reopens the same section, so its keys are merged and a key given in both
      // places is a duplicate.
      section = &result[name];
      // "[]" passes as a header, but any key line after it throws until a named section begins.
      section_named = !name.empty();
      continue;
    }
    const auto equals = line.find('=');
    if (section == nullptr || !section_named || equals == std::string_view::npos) {
      throw std::runtime_error("Invalid INI line " + std::to_string(line_number));
    }
    // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c".
    std::string key(TrimModIniText(line.substr(0, equals)));
    std::string value(TrimModIniText(line.substr(equals + 1)));
    if (!section->emplace(std::move(key), std::move(value)).second) {
      throw std::runtime_error("Duplicate INI key at line " + std::to_string(line_number));
    }
  }
  return result;
}

ModIni ReadModIni(const std::filesystem::path& path, bool missing_allowed) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (missing_allowed) {
      std::error_code error;
      // A failed open does not prove absence; a file that exists but cannot be opened still
      // throws, even with missing_allowed.
      const data::PathKind kind = data::KindOfPath(path, error);
      if (error) throw std::filesystem::filesystem_error("exists", path, error);
      if (kind == data::PathKind::kMissing) return {};
    }
    throw std::runtime_error("Cannot read " + data::PathToUtf8(path));
  }
  std::error_code size_error;
  const std::uint64_t size = data::FileSize(path, size_error);
  if (size_error) throw std::filesystem::filesystem_error("cannot get file size", path, size_error);
  if (size > kModIniMaxBytes) {
    throw std::runtime_error("Mod INI exceeds 64 KiB");
  }
  // Read at most one byte past the limit: the file may have grown since.
  std::string text;
  text.resize(kModIniMaxBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A shorter file ends the read early, so gcount, not the stream state, gives the length.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kModIniMaxBytes) throw std::runtime_error("Mod INI exceeds 64 KiB");
  return ParseModIni(text);
}

bool IsValidModId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The stricter first character refuses ids such as "..", "-x" and "_x", while "a.b-1" passes.
  if (!lower_or_digit(id.front())) return false;
  for (const char c : id.substr(1)) {
    if (!lower_or_digit(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

}  // namespace quorvel::client
