#pragma once

// The input script of the local mode: one row per line, "time turn move
// strafe jet tilt roll jump" separated by white space, in the order of time.
// Blank lines and lines starting with '#' are skipped.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "physics/control_input.h"

namespace quorvel::client {

inline constexpr std::size_t kMaxInputScriptRows = 100000;
inline constexpr std::uint64_t kMaxInputScriptTimeMs = 3600000;
/// Largest script file read; 100000 rows of eight long numbers fit easily.
inline constexpr std::uint64_t kMaxInputScriptBytes = 64u << 20;

/// The rows as inputs numbered from 1. Throws std::runtime_error at the
/// first bad row with the reason, `source` and the line number.
std::vector<physics::ControlInput> ParseInputScript(std::string_view text, const std::string& source);

/// Empty for an empty path; otherwise the file's rows. Throws
/// std::runtime_error "Cannot read input script" or a row's error.
std::vector<physics::ControlInput> ReadInputScript(const std::filesystem::path& file);

}  // namespace quorvel::client
