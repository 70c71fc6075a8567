#pragma once

// The Tank's hover tables from the data folder's "tables" subfolder: two
// feedback tables (".atbl"), five authored curves (".pcw") and the jet
// settings ("tank_jet_misc.misc"). All three are white-space separated
// tokens read by formatted extraction; lines carry no meaning except in
// error messages, which name the file and the line of the bad token.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "physics/movement_tuning.h"

namespace quorvel::client::physics {

/// Longest curve a table may declare; the count is checked before the curve grows.
inline constexpr std::uint32_t kMaxCurveSamples = 4096;
/// Largest table file read: the biggest valid feedback table (four curves of
/// 4096 samples) is far below it, and no token can be longer than the file.
inline constexpr std::uint64_t kMaxMovementTableBytes = 1u << 20;

/// The eight files in the order of the configuration string.
inline constexpr const char* kMovementTableFiles[8] = {
    "tank_jet_fast_react.atbl",     "tank_jet_slow_react.atbl", "tank_jet_speed.pcw",  "tank_jet_height.pcw",
    "tank_jet_height_consider.pcw", "tank_jet_abate.pcw",       "tank_speed_roll.pcw", "tank_jet_misc.misc"};

/// One table file read whole: its bytes and the path as UTF-8 for messages.
struct MovementTableFile {
  std::string file_name;
  std::string source;  // the path as shown in messages
  std::vector<std::uint8_t> bytes;
};

/// Reads data_folder / "tables" / file_name. Throws std::runtime_error
/// "Missing original movement table: " and the name when it cannot be
/// opened, "Movement table too large: " and the name past
/// kMaxMovementTableBytes.
MovementTableFile OpenMovementTable(const std::filesystem::path& data_folder, const std::string& file_name);

/// Formatted extraction over a table's text that remembers where the last
/// token began, so errors can name the line.
class TableTokens {
 public:
  /// `file_name` ends the "Trailing authored curve data: " message; `source`
  /// names the file in every message.
  TableTokens(std::string_view text, std::string file_name, std::string source);

  bool ReadWord(std::string& word);
  bool ReadFloat(float& value);
  bool ReadCount(std::uint32_t& value);

  /// Throws std::runtime_error: `reason`, then the source and the line of
  /// the token last read (or of the end of the text).
  [[noreturn]] void Fail(const std::string& reason) const;
  /// The same without a line, for a file that is wrong as a whole.
  [[noreturn]] void FailWhole(const std::string& reason) const;

  const std::string& FileName() const { return file_name_; }

 private:
  void MarkNextToken();

  std::string text_;
  std::istringstream in_;
  std::string file_name_;
  std::string source_;
  std::size_t mark_ = 0;
};

/// A curve body: a count n (2..4096) and n finite floats.
void ReadCurveSamples(TableTokens& tokens, Curve& curve);
/// A ".pcw" file: a title word, a curve body and nothing after it.
void ParseAuthoredCurve(TableTokens& tokens, Curve& curve);
/// An ".atbl" file: a title word, then each of the ten fields exactly once.
void ParseFeedbackTable(TableTokens& tokens, FeedbackTable& table);
/// "tank_jet_misc.misc": each of the twelve settings exactly once.
void ParseJetSettings(TableTokens& tokens, JetTables& tables);

void LoadAuthoredCurve(const std::filesystem::path& data_folder, const std::string& file_name, Curve& curve);
void LoadFeedbackTable(const std::filesystem::path& data_folder, const std::string& file_name, FeedbackTable& table);

/// The reference defaults with the Tank's jet tables from the data folder
/// and a configuration string that names every file by its CRC-32. Nothing
/// is returned unless all eight files are valid.
VehicleDefaults LoadMovementTables(const std::filesystem::path& data_folder);

}  // namespace quorvel::client::physics
