// The reference hover tables of both vehicle classes, the starting point of
// the movement-table loader and the version a server is compared against.
#include "physics/movement_tuning.h"

namespace quorvel::client::physics {
namespace {

// Sets the limits and the settings both feedback tables share; the four curves raw, cor, err and
// prm are left for the caller to fill.
FeedbackTable ReferenceTable(float abs_max_error, float abs_max_prime, float abs_out) {
  FeedbackTable table;
  table.abs_max_error = abs_max_error;
  table.mul_error = 1.0f;
  table.abs_max_prime = abs_max_prime;
  table.mul_prime = 1.0f;
  table.abs_out = abs_out;
  table.use_damper = true;
  return table;
}

}  // namespace

// Builds the tank's curves only. Scalars such as max_xy_speed are not assigned here and keep the
// defaults of JetTables, while ReferenceScoutTables sets its own.
JetTables ReferenceTankTables() {
  JetTables t;
  t.fast_react = ReferenceTable(4.0f, 40.0f, 1.25f);
  // The four curves differ in length, here 27, 13, 13 and 22 entries, so an index into one does
  // not carry over to another. The long literals each pick out one exact float; shortening them
  // can change the value and with it any exact comparison against these tables.
  t.fast_react.raw = {0.0f,        0.012012012f, 0.04804805f, 0.1326922f,  0.22482815f, 0.33575413f, 0.4496587f,
                      0.52893806f, 0.5841591f,   0.62491363f, 0.66035604f, 0.6934603f,  0.7239112f,  0.75181997f,
                      0.77738345f, 0.8009891f,   0.82311416f, 0.8445252f,  0.8656839f,  0.88635975f, 0.9062334f,
                      0.9249319f,  0.942305f,    0.95853966f, 0.97359097f, 0.98742115f, 1.0f};
  t.fast_react.cor = {0.0f,        0.14417358f, 0.30285993f, 0.4705098f,  0.63604116f, 0.7828391f, 0.88875604f,
                      0.90928555f, 0.9236925f,  0.9384045f,  0.95660603f, 0.97823846f, 1.0f};
  t.fast_react.err = {0.99333334f, 0.99550617f, 0.99773824f, 0.8993185f,  0.7174741f,   0.52478576f, 0.38660342f,
                      0.27649575f, 0.18721105f, 0.1186165f,  0.06864736f, 0.033307012f, 0.006666667f};
  t.fast_react.prm = {0.99333334f, 0.99395764f, 0.9945636f,  0.9951481f,  0.99570805f, 0.99624f,
                      0.99673635f, 0.99719775f, 0.99762845f, 0.9932912f,  0.97823954f, 0.94816613f,
                      0.91654f,    0.8666994f,  0.80228066f, 0.7250624f,  0.61981785f, 0.4538632f,
                      0.29249236f, 0.1657179f,  0.08749462f, 0.053333335f};
  // Against fast_react this table has 4.375 times the error limit and five times the prime limit,
  // but an output limit of 0.4 in place of 1.25.
  t.slow_react = ReferenceTable(17.5f, 200.0f, 0.4f);
  t.slow_react.raw = {0.0f, 0.055936534f, 0.20200367f, 0.39350933f, 0.6f, 0.73725003f, 0.84475005f, 0.94100004f, 1.0f};
  // Unlike raw, this curve stops short of 1, at 0.9701493.
  t.slow_react.cor = {0.0f, 0.27745277f, 0.5030505f, 0.6869368f, 0.8392552f, 0.9701493f};
  t.slow_react.err = {0.99333334f, 0.9939394f,  0.9938721f,  0.9925541f,  0.9695238f,   0.8644155f,
                      0.43653658f, 0.23630586f, 0.12715723f, 0.06794608f, 0.033939365f, 0.006666667f};
  t.slow_react.prm = {1.0f, 1.0f, 0.8613333f, 0.54499996f, 0.2213333f, 0.05833331f, 0.01f};
  t.jet_speed = {0.99f, 0.99166405f, 0.9938479f, 0.99608296f, 0.99800664f, 0.9993624f, 0.9998725f, 1.0f,
                 1.0f,  0.9883585f,  0.9417926f, 0.817795f,   0.33f,       0.15f,      0.09f,      0.08f};
  // Falls from 1 to 0.01 while jet_height_consider climbs from 0 to 0.99. The digits matter here
  // too: 0.77000004f and 0.77f are neighbouring floats, not the same one.
  t.jet_height = {1.0f,        0.998515f,  0.993988f,   0.98425317f, 0.9710889f,  0.9583333f, 0.95f,
                  0.93333334f, 0.8833333f, 0.77000004f, 0.5733332f,  0.30166662f, 0.01f};
  t.jet_height_consider = {0.0f,        0.0f,        0.018181825f, 0.04967534f, 0.09056279f,
                           0.13865803f, 0.18372297f, 0.25f,        0.42848498f, 0.7620563f,
                           0.8980087f,  0.95090914f, 0.97855705f,  0.99357146f, 0.99f};
  // The parentheses make 23 entries of 1; braces would list the two values 23 and 1. With the 15
  // entries appended next the curve has 38, flat at first and then falling to 0.
  t.jet_abate = Curve(23, 1.0f);
  t.jet_abate.insert(t.jet_abate.end(),
                     {0.9999726f, 0.9985881f, 0.9916743f, 0.97172785f, 0.92706764f, 0.85908675f, 0.7636766f,
                      0.64811724f, 0.5217561f, 0.39453262f, 0.2750498f, 0.16507287f, 0.07255264f, 0.011592448f, 0.0f});
  t.speed_roll = {0.41f,     0.44000003f, 0.48154405f, 0.5352505f,  0.6012694f, 0.6803941f, 0.7746091f, 0.89517975f,
                  0.986387f, 0.9998093f,  0.9977122f,  0.99531704f, 0.9933136f, 0.9916768f, 0.99f};
  return t;
}

// Starts from a copy of the tank's tables, so fast_react, slow_react, jet_speed and jet_height are
// shared by value: an edit to one of those tank curves changes the scout as well.
JetTables ReferenceScoutTables() {
  JetTables t = ReferenceTankTables();
  t.jet_height_consider = {0.0f,        0.008017008f, 0.024110932f, 0.048924305f, 0.082738355f, 0.12320901f,
                           0.1763704f,  0.25421336f,  0.38363746f,  0.56953615f,  0.7626229f,   0.88359845f,
                           0.94107413f, 0.9704857f,   0.98505473f,  0.99f};
  // Replaces the tank's 38 entries with 21. The values are not monotonic: they dip to 0.99333334,
  // return to 1 and then fall to 0.14, not to 0 as the tank's do.
  t.jet_abate = {1.0f,       0.9999523f,  0.99987704f, 0.9997631f,  0.99957764f, 0.999302f,  0.9989554f,
                 0.9985651f, 0.9981686f,  0.9978029f,  0.99333334f, 1.0f,        1.0f,       1.0f,
                 1.0f,       0.97333336f, 0.84651434f, 0.6357257f,  0.37859923f, 0.1805819f, 0.14f};
  // This curve has 31 entries where the tank's has 15, so the same position in the two does not
  // mark the same fraction of the range.
  t.speed_roll = {0.39333335f, 0.4466667f,  0.53827083f, 0.65021926f, 0.7676452f,  0.87874174f, 0.9708981f,
                  0.99757487f, 0.99909055f, 0.997376f,   0.9959743f,  0.9962514f,  0.996332f,   0.99644667f,
                  0.9966808f,  0.99697465f, 0.997295f,   0.99760646f, 0.99790907f, 0.9982025f,  0.99848574f,
                  0.9987539f,  0.99900395f, 0.9992304f,  0.9994277f,  0.9995899f,  0.99971676f, 0.99982005f,
                  0.9999009f,  0.9999604f,  1.0f};
  t.max_xy_speed = 95.0f;
  t.jet_abate_max = 1.5f;
  t.tilt_err_mag = 1.0f;
  t.roll_err_mag = 1.0f;
  t.tilt_max = 0.9f;
  t.roll_max = 1.0f;
  t.roll_turn_fac = 1.0f;
  t.roll_strafe_fac = 0.7f;
  t.base_react = 0.005f;
  t.slope_react = 0.0005f;
  t.degen_on_slope = true;
  t.zero_push = 0.0f;
  return t;
}

// The tank receives only its curves and otherwise keeps the defaults of its type; the scout also
// has its tuning numbers set here. A changed default in the struct therefore shows up in the
// tank's reference values.
VehicleDefaults BuildReferenceVehicleDefaults() {
  VehicleDefaults defaults;
  defaults.tank.jet_tables = ReferenceTankTables();
  // Must stay a reference: the assignments below have to land in the object being returned.
  MovementTuning& scout = defaults.scout;
  scout.backward_adjust = 38.0;
  scout.strafe_adjust = 72.0;
  scout.maximum_velocity = 85.0;
  scout.maximum_altitude = 4.9;
  scout.speed_height_pickup = 3.5;
  scout.minimum_jet = 0.15;
  scout.jet_response = 1.1;
  scout.maximum_fuel = 13000.0;
  // These zeros are written out so that the scout's values do not depend on the defaults of
  // MovementTuning.
  scout.jump_velocity = 0.0;
  scout.jump_acceleration = 0.0;
  scout.jump_fuel_cost = 0.0;
  scout.fuel_regeneration = 0.0;
  scout.active_jet_friction = 0.0f;
  scout.acceleration_limit = 1.25f;
  // Replaces the whole set of tables, so any single table field set on the scout before this line
  // would be lost.
  scout.jet_tables = ReferenceScoutTables();
  return defaults;
}

}  // namespace quorvel::client::physics
