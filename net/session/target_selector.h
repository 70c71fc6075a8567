#pragma once

// The player's target: chosen, cycled, stored in 16 slots and recalled by
// commands, checked every frame, and reported to the server on each change.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/session/entity_table.h"

namespace quorvel::client {

class GameSession;

/// Sound cues a targeting command asks the frame to play.
enum TargetSoundCue : int {
  kCueNone = -1,
  kCueClickMinor = 25,
  kCueClickMajor = 26,
  kCueClickError = 27,
};

inline constexpr std::size_t kTargetSlots = 16;

enum TargetSpecClass : unsigned {
  kSpecOnlyHomingMissiles = 1u << 0,
  kSpecOnlyUplink = 1u << 8,
};

struct TargetSlot {
  std::int32_t entity_id = 0;
  std::string player_name;  // a Tank's player, to find them again after a respawn
};

struct TargetCandidate {
  std::int32_t entity_id = 0;
  float score = 1.0f;
  float distance = 0.0f;
  float alignment = 0.0f;
  float health = 0.0f;
};

class TargetSelector {
 public:
  void Reset();
  /// True when the line's first word is a targeting command, whatever came of it.
  bool Execute(GameSession& session, const std::string& line, float field_of_view, std::uint64_t now);
  /// Per frame: drops a target that is gone or no longer allowed.
  void Update(GameSession& session, float field_of_view);
  void SetTarget(GameSession& session, std::int32_t id);
  /// Ids in order of preference; std::invalid_argument for an unknown word.
  static std::vector<std::int32_t> Candidates(const EntityTable& table, const Entity& own, const std::string& phrase,
                                              float field_of_view, float range);

  std::int32_t target_id = 0;
  std::int32_t target_unit = -1;
  int sound_cue = kCueNone;
  std::array<TargetSlot, kTargetSlots> slots{};
  std::string current_spec;
  std::uint64_t spec_time = 0;

 private:
  void Cycle(GameSession& session, const std::string& phrase, bool given, bool only, float field_of_view,
             std::uint64_t now);
  std::vector<std::int32_t> AllowedCandidates(GameSession& session, const std::string& phrase,
                                              float field_of_view) const;
};

/// Words split on white space, A-Z lowered, joined by single blanks.
std::string NormalizeSpec(std::string_view text);
/// Throws std::invalid_argument naming the first word outside the targeting vocabulary.
void CheckSpec(const std::string& phrase);
unsigned ClassifySpec(const std::string& phrase);
/// The own vehicle's entity, placed where the prediction shows it; id 0 without one.
Entity OwnEntityView(const GameSession& session);
std::string_view CargoTypeName(int cargo_type);

}  // namespace quorvel::client
