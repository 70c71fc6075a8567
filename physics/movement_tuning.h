#pragma once

#include <array>
#include <string>
#include <vector>

#include "maths/vector3.h"

namespace quorvel::client::physics {

/// Samples of a function on [0, 1] at evenly spaced points; may be empty.
using Curve = std::vector<float>;

/// Hover feedback on an error and its rate, shaped by four curves.
struct FeedbackTable {
  float abs_max_error = 1.0f;  // error that maps to 1
  float mul_error = 1.0f;
  float abs_max_prime = 1.0f;  // rate that maps to 1
  float mul_prime = 1.0f;
  float abs_out = 1.0f;  // scale of the clamped output
  bool use_damper = false;
  Curve raw;  // response to the error magnitude
  Curve cor;  // response to the rate magnitude
  Curve err;  // weight of the error term, by normalised rate
  Curve prm;  // weight of the rate term, by normalised error

  /// A value in [-abs_out, abs_out] for a positive abs_out.
  float Evaluate(float error, float rate) const;
};

struct JetTables {
  FeedbackTable fast_react;
  FeedbackTable slow_react;
  Curve jet_speed;
  Curve jet_height;
  Curve jet_height_consider;
  Curve jet_abate;
  Curve speed_roll;
  float max_xy_speed = 55.0f;
  float jet_abate_max = 1.5f;
  float tilt_err_mag = 1.0f;
  float roll_err_mag = 1.0f;
  float tilt_max = 0.84f;  // fraction of a right angle
  float roll_max = 0.9f;   // fraction of a right angle
  float roll_turn_fac = 0.2f;
  float roll_strafe_fac = 0.1f;
  float base_react = 0.0055f;
  float slope_react = 0.003f;
  bool degen_on_slope = true;
  float zero_push = 0.0f;  // carried, not read by the movement model
};

/// Movement tuning of one vehicle class.
struct MovementTuning {
  double turn_adjust = 4.5;
  double move_adjust = 85.0;
  double backward_adjust = 85.0;
  double strafe_adjust = 69.7;
  double maximum_velocity = 80.0;
  double low_fuel_level = 2000.0;
  double maximum_altitude = 3.25;
  double speed_height_pickup = 0.0;
  double gravity_percent = 1.0;
  double gravity = 160.0;  // world units per second squared
  double minimum_jet = 0.05;
  double jet_response = 1.3;
  double maximum_fuel = 33000.0;
  double jump_velocity = 200.0;
  double jump_acceleration = 20.0;  // carried, not read by the movement model
  double jump_fuel_cost = 6000.0;
  double fuel_regeneration = 350.0;  // per second
  float density = 6700.0f;
  float friction = 0.4f;
  float linear_drag = 0.2f;
  float angular_drag = 2.0f;
  float active_jet_friction = 0.1f;
  float acceleration_limit = 1.0f;  // in units of move_adjust
  JetTables jet_tables;
};

/// The tuning of both vehicle classes. Class 2 (Scout) reads `scout`, every
/// other class `tank`.
struct VehicleDefaults {
  MovementTuning tank;
  MovementTuning scout;
  std::string physics_version = "0.7.0-dev";
  std::string configuration = "quorvel-recovered-vehicle-defaults-v1";
};

struct SupportJet {
  Vector3 position;  // body frame, z up
  Vector3 direction;
  float reserved = 0.0f;  // carried, not read by the movement model
};

using SupportJetSet = std::array<SupportJet, 4>;

SupportJetSet TankSupportJets();
SupportJetSet TankSupportJetsTeam2();
SupportJetSet ScoutSupportJets();
SupportJetSet ScoutSupportJetsTeam2();

/// Linear interpolation of the curve at t; the ends outside (0, 1).
float EvaluateCurve(const Curve& curve, float t);

JetTables ReferenceTankTables();
/// The Tank's tables with the Scout's three curves and jet settings.
JetTables ReferenceScoutTables();
VehicleDefaults BuildReferenceVehicleDefaults();

}  // namespace quorvel::client::physics
