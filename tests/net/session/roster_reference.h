#pragma once

// The roster order worked out apart from the session: every message that adds
// a player, changes one's statistics or brings a ranking table is followed by a
// stable sort of the whole order by the value of the player's ranking id (its
// first row in the table; -1 without one), the second score and the first
// score, larger first.

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "net/session/game_session.h"

namespace quorvel::client::testing {

class RosterReference {
 public:
  void Apply(const net::Packet& packet) {
    namespace protocol = server::protocol;
    if (const auto* add = std::get_if<protocol::AddToRosterMessage>(&packet.message)) {
      const auto id = static_cast<std::int32_t>(add->player_id);
      if (players_.count(id) == 0) {
        if (players_.size() >= kMaxPlayers) return;
        order_.push_back(id);
      }
      players_[id] = *add;
      Sort();
    } else if (const auto* stats = std::get_if<protocol::UpdateStatsMessage>(&packet.message)) {
      const auto at = players_.find(static_cast<std::int32_t>(stats->player_id));
      if (at == players_.end()) return;
      at->second.first_score = stats->first_score;
      at->second.second_score = stats->second_score;
      at->second.ranking_id = stats->ranking_id;
      Sort();
    } else if (const auto* table = std::get_if<protocol::RankingTableMessage>(&packet.message)) {
      // Each ranking id's value is that of its first row.
      ranks_.clear();
      for (const auto& row : table->rows) ranks_.emplace(row.id, row.value);
      Sort();
    } else if (const auto* remove = std::get_if<protocol::RemoveFromRosterMessage>(&packet.message)) {
      const auto id = static_cast<std::int32_t>(remove->player_id);
      players_.erase(id);
      order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    }
  }

  const std::vector<std::int32_t>& Order() const { return order_; }

 private:
  struct Key {
    float rank = -1.0f;
    float second = 0.0f;
    float first = 0.0f;
  };

  void Sort() {
    std::vector<std::pair<Key, std::int32_t>> keyed;
    for (const std::int32_t id : order_) {
      const PlayerRecord& p = players_.at(id);
      const auto rank = ranks_.find(p.ranking_id);
      keyed.push_back({{rank == ranks_.end() ? -1.0f : rank->second, p.second_score, p.first_score}, id});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      if (a.first.rank != b.first.rank) return a.first.rank > b.first.rank;
      if (a.first.second != b.first.second) return a.first.second > b.first.second;
      return a.first.first > b.first.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) order_[i] = keyed[i].second;
  }

  std::map<std::int32_t, PlayerRecord> players_;
  std::vector<std::int32_t> order_;
  std::map<std::uint32_t, float> ranks_;
};

}  // namespace quorvel::client::testing
