#pragma once

// The movement trace of the local mode, one JSON object per line. Numbers
// are written as %.17g writes them (floats widened to double); a value that
// is not finite is written as null, since JSON has no NaN or infinity.

#include <ostream>
#include <string>
#include <vector>

#include "physics/body_state.h"
#include "physics/physics_event.h"

namespace quorvel::client::physics {

/// {"metadata":{"configuration":A,"collider":K,"physics_version":V}}
std::string MovementTraceMetadataLine(const std::string& configuration, const std::string& collider,
                                      const std::string& physics_version);
/// {"tick":T,"time_ms":M,"duration_ms":D,"pre":S,"post":S,"events":[...]}
std::string MovementTraceStepLine(std::uint64_t tick, std::uint64_t time_ms, int duration_ms, const BodyState& pre,
                                  const BodyState& post, const std::vector<PhysicsEvent>& events);
/// Appends the body state object S of a step line.
void AppendBodyStateJson(std::string& out, const BodyState& state);
void WriteBodyStateJson(std::ostream& stream, const BodyState& state);

}  // namespace quorvel::client::physics
