#include "app/launcher.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "app/options.h"
#include "data/ascii_text.h"
#include "data/file_paths.h"

namespace quorvel::client {

std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  // Backslashes are literal unless they precede a double quote; a run before
  // a quote (or before the closing quote) must be doubled.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(2 * backslashes + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    line += QuoteCommandLineArgument(argument);
  }
  return line;
}

std::filesystem::path FindLauncherRoot(const std::filesystem::path& executable_folder) {
  const std::filesystem::path folder = data::FullPath(executable_folder);
  if (folder.filename().empty()) return {};
  const std::filesystem::path versions = folder.parent_path();
  if (data::AsciiLower(versions.filename().wstring()) != L"versions") return {};
  std::filesystem::path root = versions.parent_path();
  if (root.empty()) return {};
  std::error_code error;
  if (data::KindOfPath(root / L"Quorvel.exe", error) != data::PathKind::kFile) return {};
  return root;
}

std::vector<std::wstring> WithoutPassword(std::vector<std::wstring> arguments) {
  // Walked as the option parser reads them, so an option's value that happens
  // to read "--password" is kept and what follows it is not taken for a secret.
  const auto values_of = [](const std::wstring& argument) -> std::size_t {
    std::string name;
    for (const wchar_t c : argument) {
      if (c <= 0 || c >= 0x80) return 0;  // no option
      name.push_back(static_cast<char>(c));
    }
    return OptionValueCount(name).value_or(0);
  };
  std::vector<std::wstring> kept;
  kept.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::size_t values = std::min(values_of(arguments[i]), arguments.size() - 1 - i);
    if (arguments[i] == L"--password") {
      i += values;  // and its value, when there is one
      continue;
    }
    for (std::size_t k = 0; k <= values; ++k) kept.push_back(std::move(arguments[i + k]));
    i += values;
  }
  return kept;
}

}  // namespace quorvel::client
