#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::client::testing {

struct ChildResult {
  bool finished = false;  // false: killed after the time limit
  std::uint32_t exit_code = 0;
  std::string output;  // standard output and error, when captured
};

/// Runs a program to its end (at most `limit_ms`, then it is ended and the
/// test fails), with `environment` pairs added to (or, with an empty value,
/// set in) this process's environment.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::wstring>& arguments,
                     const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                     std::uint32_t limit_ms = 60000);

}  // namespace quorvel::client::testing
