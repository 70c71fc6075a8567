/*
 * Runs the targeting commands and keeps the current target. Execute splits a line into words,
 * checks a targeting phrase and hands it to Cycle, which asks Candidates for a ranked list and
 * steps through it. ParseSpec gives phrases their meaning for checking, classifying and searching
 * alike, and throws on an unknown word, so a phrase has to be checked before it is used. Target
 * changes go through SetTarget, which also tells the server, while Update drops a target that has
 * gone and may pick another missile. The last phrase stays in current_spec, so a command without
 * words repeats it.
 */
#include "net/session/target_selector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>

#include "data/ascii_text.h"
#include "net/protocol/client_requests.h"
#include "net/session/game_session.h"
#include "net/session/network_world.h"
#include "renderer/environment.h"

namespace quorvel::client {
namespace {

// Unit numbers run from 0 to 39. This is also the size of ParsedSpec::kinds, so a unit must be
// checked against it before it is used as an index.
constexpr int kUnitTypes = 40;
constexpr int kTank = 0;
constexpr int kHunter = 8;
constexpr int kPiercer = 11;
constexpr int kThumper = 12;
constexpr int kOrbitalBomb = 14;

// Single bits, so that a phrase can allow several relations at once: non-friendly is 4 | 2 = 6,
// and a test with & accepts either.
enum Relation : unsigned { kFriendly = 1, kHostile = 2, kNeutral = 4 };

bool IsHomingMissile(int unit) {
  return unit == kHunter || unit == kPiercer || unit == kThumper || unit == kOrbitalBomb;
}

// Returned by reference to one static map: ParseSpec compares the result of find with end from a
// second call, which is valid just because both come from the same container.
const std::map<std::string, unsigned>& RelationWords() {
  static const std::map<std::string, unsigned> words = {
      {"friendly", kFriendly},
      {"hostile", kHostile},
      {"neutral", kNeutral},
      {"non-friendly", kNeutral | kHostile},
      {"non-hostile", kNeutral | kFriendly},
      {"non-neutral", kFriendly | kHostile},
  };
  return words;
}

// An empty exclusion list yields all 40 units; the ten exclusions of major_object leave 30.
std::vector<int> AllUnitsExcept(std::initializer_list<int> excluded) {
  std::vector<int> units;
  for (int unit = 0; unit < kUnitTypes; ++unit) {
    if (std::find(excluded.begin(), excluded.end(), unit) == excluded.end()) units.push_back(unit);
  }
  return units;
}

const std::map<std::string, std::vector<int>>& KindWords() {
  static const std::map<std::string, std::vector<int>> words = {
      {"repair", {27}},
      {"fuel", {26}},
      {"pump", {33}},
      {"energy", {25}},
      {"missile", {kHunter}},
      {"hunter_missile", {kHunter}},
      {"sentry", {29, 30, 32}},
      {"player", {0, 1, 2, 3, 4}},
      {"cargo", {19}},
      {"uplink", {20}},
      {"flak", {5}},
      {"any_missile", {kHunter, kPiercer, kThumper, kOrbitalBomb}},
      {"decoration", {37}},
      {"any_object", AllUnitsExcept({})},
      // Shells, missiles, mines, caltrops, torpedoes and decorations are minor.
      {"major_object", AllUnitsExcept({5, 6, 8, 10, 11, 12, 13, 14, 22, 37})},
  };
  return words;
}

bool IsOrderWord(const std::string& word) {
  static const char* const kOrders[] = {
      "nearest",           "furthest",     "frontward",     "rearward", "under_reticle",
      "not_under_reticle", "most_damaged", "least_damaged", "ahead",    "behind"};
  for (const char* order : kOrders) {
    if (word == order) return true;
  }
  return false;
}

// Splits at ASCII white space and lower-cases each word, which makes commands and phrases
// independent of case. Runs of spaces yield no empty words, and a blank line yields an empty list.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char raw : text) {
    const bool space = raw == ' ' || raw == '\t' || raw == '\n' || raw == '\r' || raw == '\v' || raw == '\f';
    if (space) {
      if (!word.empty()) words.push_back(data::AsciiLower(std::move(word)));
      // The string may have been moved from just above, which leaves its content unspecified;
      // clearing it makes it usable for the next word.
      word.clear();
      continue;
    }
    word.push_back(raw);
  }
  // The last word has no space after it to trigger the push in the loop.
  if (!word.empty()) words.push_back(data::AsciiLower(std::move(word)));
  return words;
}

struct ParsedSpec {
  unsigned relations = kFriendly | kHostile | kNeutral;
  std::array<bool, kUnitTypes> kinds{};
  std::vector<std::string> kind_words;
  std::vector<std::string> orders;
  bool under_reticle = false;
};

// A relation word replaces the one before it, while kind words add up. "hostile fuel repair
// nearest" gives relation 2, units 25 to 27 without 25, and the order "nearest". Throws
// std::invalid_argument on an unknown word.
ParsedSpec ParseSpec(const std::string& phrase) {
  ParsedSpec parsed;
  for (const std::string& word : SplitWords(phrase)) {
    if (const auto relation = RelationWords().find(word); relation != RelationWords().end()) {
      parsed.relations = relation->second;
    } else if (const auto kind = KindWords().find(word); kind != KindWords().end()) {
      parsed.kind_words.push_back(word);
      for (const int unit : kind->second) parsed.kinds[unit] = true;
    } else if (IsOrderWord(word)) {
      parsed.orders.push_back(word);
      if (word == "under_reticle") parsed.under_reticle = true;
    } else {
      throw std::invalid_argument("Unknown targeting spec: " + word);
    }
  }
  // A phrase without a kind word means every kind, so "hostile" alone is a complete phrase, and an
  // empty phrase matches all units of all relations.
  if (parsed.kind_words.empty()) parsed.kinds.fill(true);
  return parsed;
}

unsigned RelationOf(const Entity& entity, const Entity& own) {
  // Team 0 is tested before the comparison, so two entities without a team are neutral to each
  // other and not friendly.
  if (entity.definition_team == 0) return kNeutral;
  return entity.definition_team == own.definition_team ? kFriendly : kHostile;
}

// Reads the second word as a slot number from 0 to kTargetSlots - 1. On failure `slot` stays as it
// was.
bool ReadSlot(const std::vector<std::string>& words, std::size_t& slot) {
  if (words.size() < 2) return false;
  const std::string& text = words[1];
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses a number with trailing text such as "3x"; a minus sign already fails in
  // from_chars because the value is unsigned.
  if (error != std::errc() || end != text.data() + text.size() || value >= kTargetSlots) return false;
  slot = value;
  return true;
}

/// The rest of the line after its first word.
std::string RestOfLine(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t\r\n\v\f");
  if (at == std::string::npos) return {};
  at = line.find_first_of(" \t\r\n\v\f", at);
  return at == std::string::npos ? std::string() : line.substr(at);
}

}  // namespace

// Brings equal phrases to equal text, so Cycle can compare them as strings: "  Hostile   NEAREST "
// becomes "hostile nearest".
std::string NormalizeSpec(std::string_view text) {
  std::string out;
  for (const std::string& word : SplitWords(text)) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

// Parses just for the exception; the result is dropped.
void CheckSpec(const std::string& phrase) { ParseSpec(phrase); }

// Goes by the kind words alone; relation and order words do not affect the flags. "hostile
// any_missile" counts as homing missiles only, "any_missile fuel" does not.
unsigned ClassifySpec(const std::string& phrase) {
  const ParsedSpec parsed = ParseSpec(phrase);
  unsigned flags = 0;
  // all_of is true for an empty list, so a phrase without kind words has to be ruled out first.
  if (!parsed.kind_words.empty() &&
      std::all_of(parsed.kind_words.begin(), parsed.kind_words.end(),
                  [](const std::string& w) { return w == "hunter_missile" || w == "any_missile"; })) {
    flags |= kSpecOnlyHomingMissiles;
  }
  if (parsed.kind_words.size() == 1 && parsed.kind_words.front() == "uplink") flags |= kSpecOnlyUplink;
  return flags;
}

// Returns a copy of the own entity in which the predicted position and angles replace those of the
// table, so distances and cones are measured from where the prediction has the vehicle. The table
// entry is not touched. Without an own vehicle the result is a default Entity.
Entity OwnEntityView(const GameSession& session) {
  const Entity* own = session.own_vehicle_id == 0 ? nullptr : session.entities.Find(session.own_vehicle_id);
  Entity view = own == nullptr ? Entity{} : *own;
  if (own != nullptr && session.network_world) {
    if (const physics::PhysicsBody* body = session.network_world->LocalVehicle()) {
      view.position = body->state.position;
      view.angles = body->state.euler;
    }
  }
  return view;
}

std::string_view CargoTypeName(int cargo_type) {
  static const char* const kNames[] = {
      "Power Cell",         "Refuel Pad",        "Repair Pad", "Shield", "Flak Turret", "Gun Turret",
      "Heavy Missile Silo", "Missile Launcher",  "Skypump",    "Portal", "Darklight",   "Spy Bug",
      "Unknown Cargo",      "Locked Enemy Cargo"};
  // Tested before indexing, so a negative or too large number gets the same text as entry 12.
  if (cargo_type < 0 || cargo_type >= static_cast<int>(std::size(kNames))) return "Unknown Cargo";
  return kNames[cargo_type];
}

// Puts every member back to its initial value. Unlike SetTarget(session, 0) it sends nothing to
// the server.
void TargetSelector::Reset() { *this = TargetSelector{}; }

// An id that is 0, not in the table or refused by the filter clears the target, so callers may
// pass an id that has gone. The unit is stored beside the id because Update needs it once the
// entity has left the table.
void TargetSelector::SetTarget(GameSession& session, std::int32_t id) {
  const Entity* entity = id == 0 ? nullptr : session.entities.Find(id);
  if (entity != nullptr && (!session.targetable_filter || session.targetable_filter(*entity))) {
    target_id = id;
    target_unit = entity->unit;
  } else {
    target_id = 0;
    target_unit = -1;
  }
  // Sent on each call, even if the target is unchanged; no target goes out as -1. When Cycle calls
  // this several times, the last request matches target_id.
  session.SendRequest(server::protocol::EncodeRetarget(target_id == 0 ? -1 : target_id));
}

// Filters the table by kind, relation, health and range, then multiplies one factor per scoring
// word into each score and returns the ids from the highest score down. Ids whose score is not
// above 0 are left out. Throws like ParseSpec on an unknown word.
std::vector<std::int32_t> TargetSelector::Candidates(const EntityTable& table, const Entity& own,
                                                     const std::string& phrase, float field_of_view, float range) {
  const ParsedSpec parsed = ParseSpec(phrase);
  namespace env = osk::renderer::environment;
  const env::Matrix3 rotation = env::RotationFromAngles(env::Vector{own.angles.x, own.angles.y, own.angles.z});
  // The own x axis after rotation. Its dot product with the direction to an entity is the cosine
  // of the angle between them.
  const env::Vector forward = rotation.Apply(env::Vector{1.0f, 0.0f, 0.0f});

  std::vector<TargetCandidate> candidates;
  for (const auto& [id, entity] : table.Entities()) {
    // The range check on the unit has to precede the lookup in kinds, which it keeps inside the
    // array.
    if (id == own.id || entity.unit < 0 || entity.unit >= kUnitTypes || !parsed.kinds[entity.unit]) continue;
    const unsigned relation = RelationOf(entity, own);
    // The negated comparison also rejects a NaN health.
    if ((parsed.relations & relation) == 0 || !entity.HasReceived(1) || !(entity.health > 0.0f)) continue;
    const Vector3 d = physics::Minus(entity.Position().position, own.position);
    TargetCandidate c;
    c.entity_id = id;
    c.distance = physics::Length(d);
    // An entity at the very same position has no direction; 0 avoids dividing by zero and counts
    // as sideways.
    c.alignment = c.distance == 0.0f ? 0.0f : (forward.x * d.x + forward.y * d.y + forward.z * d.z) / c.distance;
    c.health = entity.health;
    if (relation == kHostile) {
      // Range and the hidden kinds limit hostile entities alone; friendly and neutral ones are
      // listed at any distance.
      if (c.distance > range) continue;
      const bool hidden_kind = entity.unit == 6 || entity.unit == 10 || entity.unit == 35;
      if (hidden_kind && !parsed.under_reticle) continue;
    }
    candidates.push_back(c);
  }

  for (const std::string& order : parsed.orders) {
    if (order == "nearest" && !candidates.empty()) {
      const auto [low, high] = std::minmax_element(
          candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
      const float min = low->distance;
      const float max = high->distance;
      // With one candidate or equal distances the factor would be 0 / 0, and all are equally near
      // anyway.
      if (max == min) continue;
      // Distances of 100, 200 and 300 give the factors 1, 0.505 and 0.01. The 0.99 keeps the
      // furthest above 0, so it stays in the list and cycling can reach it.
      for (TargetCandidate& c : candidates) c.score *= 1.0f - (c.distance - min) / (max - min) * 0.99f;
    } else if (order == "most_damaged") {
      // Health 0.25 gives 0.75. Health 1 gives 0, which removes an undamaged entity from the
      // result.
      for (TargetCandidate& c : candidates) c.score *= 1.0f - c.health;
    } else if (order == "least_damaged") {
      for (TargetCandidate& c : candidates) c.score *= c.health;
    } else if (order == "frontward" || order == "under_reticle") {
      // The angle is in radians, and the divisor gives the half angle of the cone. A view of 90
      // degrees allows 45 degrees off the axis for "frontward" and 9 for "under_reticle". Outside
      // the cone the factor 0 removes the candidate.
      const float cone = std::cos(field_of_view / (order == "frontward" ? 2.0f : 10.0f));
      for (TargetCandidate& c : candidates) c.score *= c.alignment >= cone ? 1.0f : 0.0f;
    }
  }
  // A stable sort leaves equal scores in table order, so repeated cycling over an unchanged table
  // walks the same sequence.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TargetCandidate& a, const TargetCandidate& b) { return a.score > b.score; });
  std::vector<std::int32_t> ids;
  for (const TargetCandidate& c : candidates) {
    if (c.score > 0.0f) ids.push_back(c.entity_id);
  }
  return ids;
}

std::vector<std::int32_t> TargetSelector::AllowedCandidates(GameSession& session, const std::string& phrase,
                                                            float field_of_view) const {
  std::vector<std::int32_t> ids =
      Candidates(session.entities, OwnEntityView(session), phrase, field_of_view, session.TargetRange());
  if (session.targetable_filter) {
    // The ids were just taken from this same table, which is what the unchecked dereference of
    // Find relies on.
    std::erase_if(ids, [&](std::int32_t id) { return !session.targetable_filter(*session.entities.Find(id)); });
  }
  return ids;
}

// Returns true when the command belongs to the selector, even if it was refused or had no effect,
// and false for a blank line or another command.
bool TargetSelector::Execute(GameSession& session, const std::string& line, float field_of_view, std::uint64_t now) {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty()) return false;
  const std::string& command = words.front();
  if (command == "clear_target") {
    SetTarget(session, 0);
    current_spec.clear();
    return true;
  }
  if (command == "store_target" || command == "retrieve_target") {
    // Drops a target that has gone before the slots are used, so a stale id is not stored.
    Update(session, field_of_view);
    std::size_t n = 0;
    if (!ReadSlot(words, n)) {
      session.PostHudMessage("Index is out of range.");
      return true;
    }
    if (command == "store_target") {
      if (target_id == 0) return true;
      // The empty name matters when a slot is reused: otherwise a new target could later be traced
      // through the player stored before it.
      slots[n] = TargetSlot{target_id, ""};
      // For a tank the player's name is kept too, so that retrieve_target can find the same player
      // in a vehicle with another id.
      if (target_unit == kTank) {
        for (const auto& [player_id, vehicle] : session.player_vehicles) {
          const auto player = session.players.find(player_id);
          if (vehicle == target_id && player != session.players.end()) slots[n].player_name = player->second.name;
        }
      }
      sound_cue = kCueClickMajor;
      return true;
    }
    std::int32_t t = slots[n].entity_id;
    // The stored id has priority; the name is consulted once that entity has left the table.
    if (session.entities.Find(t) == nullptr && !slots[n].player_name.empty()) {
      for (const auto& [player_id, player] : session.players) {
        if (player.name != slots[n].player_name) continue;
        if (const auto vehicle = session.player_vehicles.find(player_id); vehicle != session.player_vehicles.end()) {
          t = vehicle->second;
        }
      }
    }
    if (t != 0 && session.entities.Find(t) != nullptr) {
      // Remembers the id found through the name, so the next retrieval finds it directly.
      slots[n].entity_id = t;
      SetTarget(session, t);
      sound_cue = kCueClickMinor;
    } else {
      sound_cue = kCueClickError;
    }
    return true;
  }
  if (command == "target_cycle" || command == "target_only") {
    if (session.own_vehicle_id == 0 || session.entities.Find(session.own_vehicle_id) == nullptr) return true;
    std::string phrase = NormalizeSpec(RestOfLine(line));
    const bool given = !phrase.empty();
    if (!given) phrase = current_spec;
    try {
      // Checked before Cycle runs, because Cycle may clear the target before it parses; a mistyped
      // phrase thus leaves target and current_spec as they were.
      CheckSpec(phrase);
    } catch (const std::invalid_argument& refusal) {
      // A mistyped word is the player's, not the run's, failure.
      session.PostHudMessage(refusal.what());
      return true;
    }
    Cycle(session, phrase, given, command == "target_only", field_of_view, now);
    return true;
  }
  return false;
}

// Takes the best candidate for a new phrase and the next one for a repeated phrase. The phrase
// must be normalised and checked. `given` tells whether the player typed it or it came from
// current_spec.
void TargetSelector::Cycle(GameSession& session, const std::string& phrase, bool given, bool only, float field_of_view,
                           std::uint64_t now) {
  // Clearing first makes the search start at the best candidate, and leaves `previous` at 0 below.
  if (only) SetTarget(session, 0);
  if (phrase.empty()) return;
  const std::vector<std::int32_t> candidates = AllowedCandidates(session, phrase, field_of_view);
  const std::int32_t previous = target_id;
  // A different phrase must not continue from the old target's place in the new list.
  if (phrase != current_spec) SetTarget(session, 0);
  current_spec = phrase;
  if (given) spec_time = now;
  if (!candidates.empty()) {
    // The front is both the start and the wrap-around: with candidates 7, 4, 9 the target 4 leads
    // to 9, and 9 leads back to 7.
    std::int32_t next = candidates.front();
    const auto at = std::find(candidates.begin(), candidates.end(), target_id);
    if (target_id != 0 && at != candidates.end() && at + 1 != candidates.end()) next = *(at + 1);
    SetTarget(session, next);
  }
  // The exceptions below apply to a typed phrase; a repeat without words keeps the plain step.
  if (!given) return;
  const unsigned flags = ClassifySpec(phrase);
  if ((flags & kSpecOnlyHomingMissiles) != 0 && previous != 0) {
    if (const Entity* prev = session.entities.Find(previous)) {
      const bool any_missile = phrase.find("any_missile") != std::string::npos;
      // Typing a missile phrase again holds on to a matching missile already targeted, undoing the
      // step made above.
      if (prev->unit == kHunter || (any_missile && IsHomingMissile(prev->unit))) SetTarget(session, previous);
    }
  }
  const int team = session.LocalTeam();
  // The team test also guards the index into uplinks. A carrier other than the own vehicle
  // replaces the candidate chosen above.
  if ((flags & kSpecOnlyUplink) != 0 && (team == 1 || team == 2)) {
    const auto carrier = static_cast<std::int32_t>(session.uplinks[static_cast<std::size_t>(team)].carrier);
    if (carrier != 0 && carrier != session.own_vehicle_id && session.entities.Find(carrier) != nullptr) {
      SetTarget(session, carrier);
    }
  }
}

// Keeps the target while it is in the table and passes the filter. Otherwise clears it, and if it
// was a homing missile under a missile-only phrase, moves on to the best remaining candidate.
void TargetSelector::Update(GameSession& session, float field_of_view) {
  if (target_id == 0) return;
  const Entity* target = session.entities.Find(target_id);
  if (target != nullptr && (!session.targetable_filter || session.targetable_filter(*target))) return;
  // Saved first, since SetTarget resets target_unit to -1.
  const std::int32_t lost_unit = target_unit;
  SetTarget(session, 0);
  if (!IsHomingMissile(lost_unit) || current_spec.empty()) return;
  if ((ClassifySpec(current_spec) & kSpecOnlyHomingMissiles) == 0) return;
  if (session.own_vehicle_id == 0 || session.entities.Find(session.own_vehicle_id) == nullptr) return;
  const std::vector<std::int32_t> candidates = AllowedCandidates(session, current_spec, field_of_view);
  if (!candidates.empty()) SetTarget(session, candidates.front());
}

}  // namespace quorvel::client
