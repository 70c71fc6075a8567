/*
 * Copies what the front end shows out of a game session into a LobbySnapshot: team columns, the
 * ranked roster, spawn pads, respawn facts, HUD data and chat lines. Players are gathered and
 * sorted as pointers into the session and only then copied into rows, with their texts cut to the
 * canvas when a LobbyTextFit is given. The session must therefore not change while a snapshot is
 * being built.
 */
#include "app/lobby_snapshot.h"

#include "net/protocol/codec.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "ui/ui_canvas.h"
#include "ui/ui_data_faults.h"

namespace quorvel::client {
namespace {

constexpr std::int32_t kSpawnPadUnit = 27;

/// Each ranking id's first row: the rank a player sorts by (-1 without one)
/// and shows. A table searched for every player of a large roster is looked
/// up through an index built once; a small one is searched.
class RankingRows {
 public:
  explicit RankingRows(const GameSession& session) : ranking_(session.ranking) {
    constexpr std::size_t kSearchedRows = 32768;  // players x rows
    // 100 players and 300 rows make 30000 and stay with the plain search; 200 players make 60000
    // and get the index. An empty ranking gives 0 and returns here, so a built index holds at
    // least one row and Find can tell the two cases apart by rows_.empty().
    if (session.players.size() * ranking_.size() <= kSearchedRows) return;
    rows_.reserve(ranking_.size());
    // emplace keeps the entry already there, so a repeated id yields its first row, as the plain
    // search does.
    for (const auto& row : ranking_) rows_.emplace(row.id, &row);
  }
  float Value(const PlayerRecord& player) const {
    const server::protocol::RankingRow* row = Find(player.ranking_id);
    return row == nullptr ? -1.0f : row->value;
  }
  const std::string* Name(const PlayerRecord& player) const {
    const server::protocol::RankingRow* row = Find(player.ranking_id);
    return row == nullptr ? nullptr : &row->name;
  }

 private:
  const server::protocol::RankingRow* Find(std::uint32_t id) const {
    if (rows_.empty()) {
      for (const auto& row : ranking_) {
        if (row.id == id) return &row;
      }
      return nullptr;
    }
    const auto at = rows_.find(id);
    return at == rows_.end() ? nullptr : at->second;
  }

  // Held by reference, and rows_ points at its elements: the session's ranking must stay unchanged
  // while this object is in use.
  const std::vector<server::protocol::RankingRow>& ranking_;
  std::unordered_map<std::uint32_t, const server::protocol::RankingRow*> rows_;
};

// What the front end's canvas can show of a roster text.
std::string LobbyText(const std::string& text, const LobbyTextFit* fit) {
  // Without a fit the text goes through uncut; with one, a shortened text is also reported with
  // both lengths.
  if (fit == nullptr) return text;
  std::string shown = ui::ShownText(text, 0, 0, fit->width, fit->height, fit->cell.width, fit->cell.height);
  if (shown.size() < text.size()) ui::NoteCutRosterText(text.size(), shown.size());
  return shown;
}

LobbyPlayerRow MakeRow(const RankingRows& ranking, const PlayerRecord& player, const LobbyTextFit* fit) {
  LobbyPlayerRow row;
  row.name = LobbyText(player.name, fit);
  row.second_text = LobbyText(player.second_text, fit);
  if (const std::string* rank = ranking.Name(player)) row.ranking_name = LobbyText(*rank, fit);
  row.second_score = player.second_score;
  row.first_score = player.first_score;
  row.kills = player.kills;
  row.deaths = player.deaths;
  row.current_kills = player.current_kills;
  row.team = static_cast<std::int32_t>(player.team);
  return row;
}

bool IsLivingSpawnPad(const Entity& entity) { return entity.unit == kSpawnPadUnit && entity.health > 0.0f; }

}  // namespace

int LobbyRespawnDelay(const std::optional<server::protocol::BehaviorMessage>& behavior) {
  if (!behavior) return 0;
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
  // A count above the int range is capped instead of turning negative: 3000000000 gives
  // 2147483647.
  return static_cast<int>(std::min(behavior->counts_a[0], kMax));
}

LobbySnapshot BuildFrontEndSnapshot(const GameSession& session, std::uint64_t now, int target_id,
                                    ui::ModelRadiusCache* radii, const LobbyTextFit* fit) {
  LobbySnapshot snapshot;
  const RankingRows ranking(session);

  // The player map is keyed by id, so this is ascending id: the order that
  // equal scores keep in every list below.
  std::vector<const PlayerRecord*> collected;
  collected.reserve(session.players.size());
  for (const auto& [id, player] : session.players) collected.push_back(&player);

  for (std::size_t c = 0; c < snapshot.columns.size(); ++c) {
    const auto& record = session.team_info.teams[c];
    LobbyTeamColumn& column = snapshot.columns[c];
    column.name = record.texts[1];
    column.team_id = static_cast<std::int32_t>(record.value);
    // The team's players, then sorted: as the whole roster sorted, then its team taken.
    std::vector<const PlayerRecord*> by_score;
    for (const PlayerRecord* player : collected) {
      // A player whose team matches no column is left out here but still appears in
      // snapshot.players.
      if (static_cast<std::int32_t>(player->team) == column.team_id) by_score.push_back(player);
    }
    // Equal scores keep ascending id: ids 1, 2, 3 with scores 5, 9, 5 come out as 2, 1, 3.
    std::stable_sort(by_score.begin(), by_score.end(),
                     [](const PlayerRecord* a, const PlayerRecord* b) { return a->first_score > b->first_score; });
    column.rows.reserve(by_score.size());
    for (const PlayerRecord* player : by_score) column.rows.push_back(MakeRow(ranking, *player, fit));
  }

  std::vector<std::pair<float, const PlayerRecord*>> roster;
  roster.reserve(collected.size());
  for (const PlayerRecord* player : collected) roster.emplace_back(ranking.Value(*player), player);
  // Rank decides first, then second_score, then first_score, higher values in front, and id order
  // when all are equal. A player without a ranking row has rank -1 and so comes after one ranked
  // 0.
  std::stable_sort(roster.begin(), roster.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    if (a.second->second_score != b.second->second_score) return a.second->second_score > b.second->second_score;
    return a.second->first_score > b.second->first_score;
  });
  snapshot.players.reserve(roster.size());
  for (const auto& [rank, player] : roster) snapshot.players.push_back(MakeRow(ranking, *player, fit));

  for (const auto& [id, entity] : session.entities.Entities()) {
    // Pads of every team are taken here, but only with identity_flag set; LocalTeamSpawnPads
    // filters by team and ignores the flag.
    if (!IsLivingSpawnPad(entity) || !entity.identity_flag) continue;
    snapshot.pads.push_back(LobbyPad{id, entity.team, entity.position.x, entity.position.y, entity.position.z});
  }

  snapshot.local_team = session.LocalTeam();
  snapshot.has_vehicle = session.own_vehicle_id != 0;
  snapshot.spawn_pending = session.spawn_pending;
  snapshot.respawn_ready_time = session.respawn_ready_time;
  // Until the session has its world assets the extents keep their defaults.
  if (session.world_assets) {
    snapshot.land_extent_x = session.world_assets->land.extent_x;
    snapshot.land_extent_y = session.world_assets->land.extent_y;
  }
  snapshot.respawn_delay_s = LobbyRespawnDelay(session.Connection().Codec().Behavior());

  // This assignment replaces the whole HUD snapshot, so FillTargetInfo has to come after it or its
  // result would be lost.
  snapshot.hud = ui::BuildHudSnapshot(session, ui::HudActions{}, 0.0f, now, false, false, nullptr);
  snapshot.hud.FillTargetInfo(session, target_id, now, radii);
  snapshot.message_lines = ui::BuildHudMessageLines(session);
  snapshot.chat_destination = session.ChatDestinationLabel();
  return snapshot;
}

// Gives entity ids in the order the session's entities are walked; empty when the local team has
// no living pad.
std::vector<std::int32_t> LocalTeamSpawnPads(const GameSession& session) {
  const int team = session.LocalTeam();
  std::vector<std::int32_t> pads;
  for (const auto& [id, entity] : session.entities.Entities()) {
    if (IsLivingSpawnPad(entity) && entity.team == team) pads.push_back(id);
  }
  return pads;
}

}  // namespace quorvel::client
