#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/briefing_document.h"
#include "frontend/stats_exchange.h"
#include "ui/scroll_bar.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client {
class GameSession;
namespace net {
struct Packet;
}
}  // namespace quorvel::client

namespace quorvel::client::frontend {

inline constexpr const char* kNoSquadServices = "Squad services are not available on this server.";

enum InfoPage : std::int32_t {
  kInfoSquads = 0,
  kInfoStatistics = 1,
  kInfoTeamResources = 2,
  kInfoUnitsBriefing = 3,
  kInfoCredits = 4,
};

/// A drawn run of briefing text that leads to another document.
struct BriefingLinkArea {
  ui::UiRect area;
  std::string target;
};

/// The five information pages of the logged-in front end: squads, player statistics,
/// team resources, units briefing and credits. Passive views: the statistics come from
/// the server's replies, the briefing from the data folder's "docs", the resources from
/// the session's entity table at each draw. Lives as long as the front end.
class InfoPages {
 public:
  /// Statistics replies kept per connection; past it the oldest other than the shown one goes.
  static constexpr std::size_t kMaxStoredStats = 64;
  static constexpr std::uint64_t kStatsTimeoutMs = 10000;
  static constexpr std::int32_t kBriefingColumns = 89;
  static constexpr std::uint32_t kBriefingVisibleLines = 11;

  explicit InfoPages(ui::UiAssets& assets);

  /// `handle` is the front end's account label; `now` the session clock in ms.
  void SelectPage(std::int32_t page, const std::string& handle, std::uint64_t now);
  void Draw(ui::UiCanvas& canvas, const GameSession* session, std::uint64_t now);
  /// The briefing page's frame only: skeleton, category title, category and previous/next buttons.
  void DrawBriefingFrame(ui::UiCanvas& canvas);
  /// True when the event was used. Briefing navigation may throw std::runtime_error
  /// (the document in view then stays).
  bool HandleInput(const ui::UiEvent& event, std::uint64_t now);
  void SelectCategory(std::uint32_t category);
  void OpenDocument(const std::string& link);
  /// Forgets the previous connection's statistics, guest flag and squad form.
  void Reset();

  void RequestRefresh(std::uint64_t now);
  std::optional<StatsRequest> TakeStatsRequest();
  /// Sees every decoded server message before the session applies it.
  void OnStatsReply(const net::Packet& packet, std::uint64_t now);

  /// Where the one line about a full statistics store goes.
  void SetLogSink(std::function<void(const std::string&)> sink) { log_sink_ = std::move(sink); }

  std::int32_t Page() const { return page_; }
  bool IsGuest() const { return guest_; }
  bool ShowsCurrent() const { return show_current_; }
  const std::string& StatsHandle() const { return stats_handle_; }
  const std::string& StatusText() const { return status_text_; }
  std::uint64_t RequestTime() const { return request_time_; }
  std::uint64_t StatusTime() const { return status_time_; }
  const std::optional<StatsRequest>& PendingRequest() const { return pending_request_; }
  const std::map<StatsKey, StatsPairs>& StatsStore() const { return stats_store_; }
  /// Replies dropped for room in the store.
  std::uint64_t DroppedStatsReplies() const { return dropped_stats_; }
  std::uint32_t Category() const { return category_; }
  const BriefingDocument& Document() const { return document_; }
  const std::vector<BriefingLinkArea>& Links() const { return links_; }
  const ui::ScrollBar& BriefingScrollBar() const { return scroll_bar_; }
  std::int32_t SquadAction() const { return squad_action_; }
  std::int32_t SquadField() const { return squad_field_; }
  const std::array<std::string, 4>& SquadFields() const { return squad_fields_; }
  const std::string& SquadMessage() const { return squad_message_; }

 private:
  void StoreStats(StatsKey key, StatsPairs pairs);
  bool HandleSquadKey(const ui::UiEvent& event);
  bool HandleBriefingKey(const ui::UiEvent& event);
  bool HandleClick(std::uint64_t now);
  bool HandleBriefingClick();
  bool HandleSquadClick();
  void ResetScrollBar();
  bool PointerIn(const ui::UiRect& rect) const;

  void DrawCentred(ui::UiCanvas& canvas, std::int32_t font, std::int32_t centre_x, std::int32_t y,
                   const std::string& text, std::uint8_t colour);
  void DrawButton(ui::UiCanvas& canvas, const ui::UiRect& rect, const std::string& text, bool selected);
  void DrawSquadsPage(ui::UiCanvas& canvas);
  void DrawStatisticsPage(ui::UiCanvas& canvas, std::uint64_t now);
  void DrawStatusLine(ui::UiCanvas& canvas, std::uint64_t now);
  void DrawTeamResourcesPage(ui::UiCanvas& canvas, const GameSession* session);
  void DrawUnitsBriefingPage(ui::UiCanvas& canvas);

  ui::UiAssets* assets_;
  std::int32_t page_ = kInfoCredits;
  std::int32_t pointer_x_ = -1;
  std::int32_t pointer_y_ = -1;
  bool focused_ = true;
  bool guest_ = false;
  bool show_current_ = true;
  std::string stats_handle_;
  std::string status_text_;
  std::uint64_t request_time_ = 0;  // 0: no request outstanding
  std::uint64_t status_time_ = 0;
  std::optional<StatsRequest> pending_request_;
  std::map<StatsKey, StatsPairs> stats_store_;
  std::map<StatsKey, std::uint64_t> stats_arrival_;  // arrival number of each stored reply
  std::uint64_t stats_arrivals_ = 0;
  std::uint64_t dropped_stats_ = 0;
  std::function<void(const std::string&)> log_sink_;
  std::uint32_t category_ = 0;
  BriefingDocument document_;
  ui::ScrollBar scroll_bar_;
  std::vector<BriefingLinkArea> links_;
  std::int32_t squad_action_ = -1;
  std::int32_t squad_field_ = -1;
  std::array<std::string, 4> squad_fields_;
  std::string squad_message_;
};

}  // namespace quorvel::client::frontend
