/*
 * Writes the Tank's movement tables from the reference set as text, one file per table or curve
 * and one for the single settings. The entry point fetches the tables once, has the builders turn
 * each part into a complete string and hands that string on as bytes. Floats pass through one
 * formatter, so they look alike in all three layouts. The order of the lines is fixed by the code,
 * not by the tables.
 */
#include "tools/sample_data/sample_tables.h"

#include <cstdio>
#include <string>
#include <vector>

#include "physics/movement_tuning.h"
#include "tools/sample_data/sample_data_set.h"

namespace quorvel::tools {
namespace {

using client::physics::Curve;
using client::physics::FeedbackTable;
using client::physics::JetTables;

// Nine significant digits bring every float back exactly.
std::string Number(float value) {
  char text[32];
  // For example, 0.1f becomes "0.100000001" and 1.0f becomes plain "1". The longest result, with
  // sign and exponent, fits easily in 32 characters.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// The count on its own line, then eight samples a line.
std::string CurveBody(const Curve& curve) {
  std::string out = std::to_string(curve.size()) + "\n";
  for (std::size_t i = 0; i < curve.size(); ++i) {
    out += Number(curve[i]);
    // Ten samples give a line of eight and a line of two. With exactly eight, both conditions meet
    // on the last sample and still add one line break. An empty curve yields just "0" and its line
    // break.
    out += (i % 8 == 7 || i + 1 == curve.size()) ? "\n" : " ";
  }
  return out;
}

std::string FeedbackText(const std::string& title, const FeedbackTable& t) {
  std::string out = title + "\n";
  out += "abs_max_error " + Number(t.abs_max_error) + "\n";
  out += "mul_error " + Number(t.mul_error) + "\n";
  out += "abs_max_prime " + Number(t.abs_max_prime) + "\n";
  out += "mul_prime " + Number(t.mul_prime) + "\n";
  out += "abs_out " + Number(t.abs_out) + "\n";
  out += std::string("use_damper ") + (t.use_damper ? "1" : "0") + "\n";
  // The key shares its line with the count that CurveBody puts first, as in "raw 10". CurveBody
  // ends in a line break even for an empty curve, so the next key starts on a new line.
  out += "raw " + CurveBody(t.raw);
  out += "cor " + CurveBody(t.cor);
  out += "err " + CurveBody(t.err);
  out += "prm " + CurveBody(t.prm);
  return out;
}

std::string JetSettingsText(const JetTables& t) {
  std::string out;
  const auto line = [&](const char* key, float value) { out += std::string(key) + " " + Number(value) + "\n"; };
  line("max_xy_speed", t.max_xy_speed);
  line("jet_abate_max", t.jet_abate_max);
  line("tilt_err_mag", t.tilt_err_mag);
  line("roll_err_mag", t.roll_err_mag);
  line("tilt_max", t.tilt_max);
  line("roll_max", t.roll_max);
  line("roll_turn_fac", t.roll_turn_fac);
  line("roll_strafe_fac", t.roll_strafe_fac);
  line("base_react", t.base_react);
  line("slope_react", t.slope_react);
  // The flag goes through the float formatter and comes out as "1" or "0".
  line("degen_on_slope", t.degen_on_slope ? 1.0f : 0.0f);
  line("zero_push", t.zero_push);
  return out;
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteBinaryFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

void WriteSampleMovementTables(const std::filesystem::path& root) {
  const JetTables tank = client::physics::ReferenceTankTables();
  const std::filesystem::path folder = root / "tables";
  WriteText(folder / "tank_jet_fast_react.atbl", FeedbackText("fast_react", tank.fast_react));
  WriteText(folder / "tank_jet_slow_react.atbl", FeedbackText("slow_react", tank.slow_react));
  const struct {
    const char* file;
    const char* title;
    // A reference into `tank`, which therefore has to outlive this array.
    const Curve& curve;
  } curves[] = {
      {"tank_jet_speed.pcw", "jet_speed", tank.jet_speed},
      {"tank_jet_height.pcw", "jet_height", tank.jet_height},
      {"tank_jet_height_consider.pcw", "jet_height_consider", tank.jet_height_consider},
      {"tank_jet_abate.pcw", "jet_abate", tank.jet_abate},
      {"tank_speed_roll.pcw", "speed_roll", tank.speed_roll},
  };
  // Here the title has its own line and the count follows on the next, unlike the keyed curves in
  // FeedbackText.
  for (const auto& c : curves) WriteText(folder / c.file, std::string(c.title) + "\n" + CurveBody(c.curve));
  WriteText(folder / "tank_jet_misc.misc", JetSettingsText(tank));
}

}  // namespace quorvel::tools
