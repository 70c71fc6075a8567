/*
 * Loads hover tables from small text files into curves, feedback tables and jet settings, and
 * throws std::runtime_error at the first thing that is wrong. A file is read whole into memory,
 * its bytes are wrapped in a token reader, and a parser pulls words, counts and floats from that
 * reader in file order. The reader remembers where the current token starts, so errors can name
 * its line. LoadMovementTables runs this path for the eight Tank files and fingerprints them from
 * the same bytes it parses.
 */
#include "physics/movement_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ios>
#include <set>
#include <stdexcept>
#include <utility>

#include "data/asset_file.h"
#include "data/crc32.h"

namespace quorvel::client::physics {
namespace {

// Lower-case hex without prefix or leading zeros: a checksum of 0x00ab12cd comes out as "ab12cd".
// Padding it would change the configuration string.
std::string HexCrc(const std::vector<std::uint8_t>& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(data::Crc32(bytes.data(), bytes.size())));
  return text;
}

TableTokens TokensOf(const MovementTableFile& file) {
  return TableTokens(data::BytesAsText(file.bytes), file.file_name, file.source);
}

}  // namespace

MovementTableFile OpenMovementTable(const std::filesystem::path& data_folder, const std::string& file_name) {
  const std::filesystem::path path = data_folder / "tables" / file_name;
  // Binary mode keeps the length found by seeking equal to the bytes read, and the checksum that
  // of the file as stored.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Missing original movement table: " + file_name);
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // tellg gives -1 on failure. This has to be caught before the unsigned cast below, which would
  // turn it into a huge size.
  if (length < 0) throw std::runtime_error("Missing original movement table: " + file_name);
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(length) > kMaxMovementTableBytes) {
    throw std::runtime_error("Movement table too large: " + file_name);
  }
  in.seekg(0, std::ios::beg);
  MovementTableFile file;
  file.file_name = file_name;
  file.source = data::PathToUtf8(path);
  file.bytes.resize(static_cast<std::size_t>(length));
  // An empty file passes here with no bytes; it is the parser that rejects it, with its own
  // message.
  if (length > 0 && !in.read(reinterpret_cast<char*>(file.bytes.data()), length)) {
    throw std::runtime_error("Missing original movement table: " + file_name);
  }
  return file;
}

// The stream is built from text_, so text_ must stay declared before in_. Both own their
// characters: the view passed in need not outlive the constructor.
TableTokens::TableTokens(std::string_view text, std::string file_name, std::string source)
    : text_(text), in_(text_), file_name_(std::move(file_name)), source_(std::move(source)) {}

// Skips white space first, so that the mark lands on the token itself and not on the line break
// before it.
void TableTokens::MarkNextToken() {
  in_ >> std::ws;
  // At the end of the text tellg would fail, so the mark goes to the end by hand.
  if (in_.eof()) {
    mark_ = text_.size();
    return;
  }
  const std::streamoff position = in_.tellg();
  mark_ = position < 0 ? text_.size() : static_cast<std::size_t>(position);
}

// The mark is set even when the extraction then fails, which lets Fail point at the token that
// could not be read. A failed read is final: the stream's error state is not cleared, so later
// reads fail too.
bool TableTokens::ReadWord(std::string& word) {
  MarkNextToken();
  return static_cast<bool>(in_ >> word);
}

// Also false for a number too large for a float, such as 1e99.
bool TableTokens::ReadFloat(float& value) {
  MarkNextToken();
  return static_cast<bool>(in_ >> value);
}

bool TableTokens::ReadCount(std::uint32_t& value) {
  MarkNextToken();
  return static_cast<bool>(in_ >> value);
}

void TableTokens::Fail(const std::string& reason) const {
  std::size_t end = std::min(mark_, text_.size());
  // At the end of the text the error belongs to the last line, not the empty one after it.
  if (end == text_.size() && end > 0 && text_[end - 1] == '\n') --end;
  const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(end), '\n');
  throw std::runtime_error(reason + " (" + source_ + ", line " + std::to_string(line) + ")");
}

void TableTokens::FailWhole(const std::string& reason) const {
  throw std::runtime_error(reason + " (" + source_ + ")");
}

void ReadCurveSamples(TableTokens& tokens, Curve& curve) {
  std::uint32_t count = 0;
  // Two samples are the least that make a segment to interpolate. The upper bound is tested before
  // the resize, so a wild count cannot trigger a large allocation.
  if (!tokens.ReadCount(count) || count < 2 || count > kMaxCurveSamples) {
    tokens.Fail("Invalid authored curve length");
  }
  curve.resize(count);
  for (float& sample : curve) {
    if (!tokens.ReadFloat(sample) || !std::isfinite(sample)) tokens.Fail("Invalid authored curve sample");
  }
}

// The title word is read and dropped; its text is not checked.
void ParseAuthoredCurve(TableTokens& tokens, Curve& curve) {
  std::string word;
  if (!tokens.ReadWord(word)) tokens.FailWhole("Empty curve");
  ReadCurveSamples(tokens, curve);
  // The declared count must use up the file: "2 0.0 1.0 0.5" after the title fails at 0.5.
  if (tokens.ReadWord(word)) tokens.Fail("Trailing authored curve data: " + tokens.FileName());
}

void ParseFeedbackTable(TableTokens& tokens, FeedbackTable& table) {
  std::string key;
  // The title word; an empty file then lacks every field.
  tokens.ReadWord(key);
  std::set<std::string> seen;
  while (tokens.ReadWord(key)) {
    // Tested before the value is read, so the error names the line of the repeated key.
    if (seen.count(key) != 0) tokens.Fail("Duplicate feedback field");
    if (key == "raw" || key == "cor" || key == "err" || key == "prm") {
      Curve& curve = key == "raw" ? table.raw : key == "cor" ? table.cor : key == "err" ? table.err : table.prm;
      ReadCurveSamples(tokens, curve);
    } else if (key == "mul_error" || key == "mul_prime") {
      float value = 0.0f;
      if (!tokens.ReadFloat(value) || !std::isfinite(value)) tokens.Fail("Invalid feedback scalar");
      (key == "mul_error" ? table.mul_error : table.mul_prime) = value;
    } else {
      float value = 0.0f;
      // The value is read before the key is known to be valid, so an unknown key followed by a
      // word fails here as an invalid setting.
      if (!tokens.ReadFloat(value) || !std::isfinite(value)) tokens.Fail("Invalid feedback setting");
      if (key == "abs_max_error") {
        table.abs_max_error = value;
      } else if (key == "abs_max_prime") {
        table.abs_max_prime = value;
      } else if (key == "abs_out") {
        table.abs_out = value;
      } else if (key == "use_damper") {
        table.use_damper = value != 0.0f;
      } else {
        tokens.Fail("Unknown feedback field: " + key);
      }
    }
    seen.insert(key);
  }
  // Four curves, two multipliers and four settings make ten. Duplicates and unknown keys have
  // already thrown, so a size of ten proves that every field was given. The two maxima must be
  // positive because FeedbackTable::Evaluate divides by them.
  if (seen.size() != 10 || !(table.abs_max_error > 0.0f) || !(table.abs_max_prime > 0.0f)) {
    tokens.FailWhole("Incomplete feedback table");
  }
}

// Unlike the other two formats there is no title word: the first token is already a key.
void ParseJetSettings(TableTokens& tokens, JetTables& tables) {
  struct Setting {
    const char* key;
    float JetTables::*field;
  };
  // Maps each key to the member it fills. A setting added here must also raise the count of twelve
  // checked at the end.
  static constexpr Setting kFloatSettings[] = {
      {"max_xy_speed", &JetTables::max_xy_speed},   {"jet_abate_max", &JetTables::jet_abate_max},
      {"tilt_err_mag", &JetTables::tilt_err_mag},   {"roll_err_mag", &JetTables::roll_err_mag},
      {"tilt_max", &JetTables::tilt_max},           {"roll_max", &JetTables::roll_max},
      {"roll_turn_fac", &JetTables::roll_turn_fac}, {"roll_strafe_fac", &JetTables::roll_strafe_fac},
      {"base_react", &JetTables::base_react},       {"slope_react", &JetTables::slope_react},
  };
  std::set<std::string> seen;
  std::string key;
  while (tokens.ReadWord(key)) {
    float value = 0.0f;
    // The repeat test comes after the value is read, so a duplicate is reported at the line of its
    // value.
    if (!tokens.ReadFloat(value) || !std::isfinite(value) || seen.count(key) != 0) {
      tokens.Fail("Invalid jet misc setting");
    }
    const auto known = std::find_if(std::begin(kFloatSettings), std::end(kFloatSettings),
                                    [&](const Setting& s) { return key == s.key; });
    if (known != std::end(kFloatSettings)) {
      tables.*(known->field) = value;
    } else if (key == "degen_on_slope") {
      tables.degen_on_slope = value != 0.0f;
    } else if (key != "zero_push") {
      // "zero_push" is accepted and its value dropped: the reference value stays.
      tokens.Fail("Unknown jet misc setting: " + key);
    }
    // Also records "zero_push", which must be present although its value is not used.
    seen.insert(key);
  }
  // Ten floats, "degen_on_slope" and "zero_push" make twelve.
  if (seen.size() != 12 || !(tables.max_xy_speed > 0.0f)) tokens.FailWhole("Incomplete jet misc table");
}

// A parse error can leave `curve` resized and only partly filled, so a caller that catches it
// should not use the curve.
void LoadAuthoredCurve(const std::filesystem::path& data_folder, const std::string& file_name, Curve& curve) {
  const MovementTableFile file = OpenMovementTable(data_folder, file_name);
  TableTokens tokens = TokensOf(file);
  ParseAuthoredCurve(tokens, curve);
}

void LoadFeedbackTable(const std::filesystem::path& data_folder, const std::string& file_name, FeedbackTable& table) {
  const MovementTableFile file = OpenMovementTable(data_folder, file_name);
  TableTokens tokens = TokensOf(file);
  ParseFeedbackTable(tokens, table);
}

VehicleDefaults LoadMovementTables(const std::filesystem::path& data_folder) {
  // Everything is written into this local, so a throw from any file discards the half-filled
  // tables. Only the Tank's jet tables and the configuration are replaced; the rest keeps the
  // reference values.
  VehicleDefaults defaults = BuildReferenceVehicleDefaults();
  JetTables& tank = defaults.tank.jet_tables;
  // In the order of files 2 to 6 of kMovementTableFiles; the two lists must change together.
  Curve* const curves[5] = {&tank.jet_speed, &tank.jet_height, &tank.jet_height_consider, &tank.jet_abate,
                            &tank.speed_roll};
  // Each file is read once: the bytes parsed are the bytes named in the configuration.
  std::string configuration = "standalone-tank-v1";
  for (int i = 0; i < 8; ++i) {
    const MovementTableFile file = OpenMovementTable(data_folder, kMovementTableFiles[i]);
    TableTokens tokens = TokensOf(file);
    if (i < 2) {
      ParseFeedbackTable(tokens, i == 0 ? tank.fast_react : tank.slow_react);
    } else if (i < 7) {
      // File 2, "tank_jet_speed.pcw", goes to curves[0], and file 6, "tank_speed_roll.pcw", to
      // curves[4].
      ParseAuthoredCurve(tokens, *curves[i - 2]);
    } else {
      ParseJetSettings(tokens, tank);
    }
    // Appends ":name=crc" for each file, so changing a table's bytes changes its entry, even where
    // the parsed values stay the same.
    configuration += std::string(":") + kMovementTableFiles[i] + "=" + HexCrc(file.bytes);
  }
  defaults.configuration = std::move(configuration);
  return defaults;
}

}  // namespace quorvel::client::physics
