/*
 * Sorts entities by unit number for collision: whether one takes part, which mass and motion
 * values a passive one gets, and which jet set a vehicle uses. The functions are pure lookups on
 * their arguments. The check and the switch have to agree: the only units the check accepts and
 * the switch leaves empty are 0 and 1.
 */
#include "net/session/body_parameters.h"

namespace quorvel::client {

bool IsReplicatedUnit(std::int32_t unit) {
  return unit == 0 || unit == 1 || unit == 13 || unit == 19 || unit == 20 || (unit >= 25 && unit <= 35);
}

std::optional<BodyParameters> PassiveBodyParameters(std::int32_t unit) {
  switch (unit) {
    case 13:  // Caltrop
      return BodyParameters{20000.0f, 0.1f, 0.3f, 0.0f, 0, false};
    case 19:  // Cargo
      return BodyParameters{2000.0f, 0.4f, 1.5f, 2.0f, 0, false};
    case 20:  // Uplink
      return BodyParameters{10000.0f, 0.2f, 0.5f, 0.5f, 0, false};
    case 25:  // Power cell
      return BodyParameters{15000.0f, 0.4f, 0.1f, 1.0f, 1, false};
    case 26:  // Refueling pad
    case 27:  // Repair pad
      return BodyParameters{7000.0f, 0.8f, 2.0f, 2.0f, 1, false};
    case 29:  // Flak turret
      return BodyParameters{30000.0f, 0.4f, 0.2f, 1.0f, 0, true};
    case 30:  // Gun turret
      return BodyParameters{4500.0f, 0.4f, 0.2f, 1.0f, 0, true};
    case 33:  // Skypump
    case 35:  // Darklight
      return BodyParameters{10000.0f, 0.4f, 0.1f, 1.5f, 1, false};
    case 28:
    case 31:
    case 32:
    case 34:
      return BodyParameters{10000.0f, 0.4f, 0.1f, 1.0f, 1, false};
    default:
      return std::nullopt;
  }
}

// Unit 1 adds 2 and team 2 adds 1, so unit 1 on team 2 gives 3.
std::size_t SupportJetSetIndex(std::int32_t unit, std::int32_t team) {
  return (unit == 1 ? 2u : 0u) + (team == 2 ? 1u : 0u);
}

}  // namespace quorvel::client
