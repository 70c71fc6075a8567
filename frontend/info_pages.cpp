/*
 * Keeps the state of the information pages and turns user events and server messages into changes
 * to it. HandleInput records the pointer, offers the event to the page in view and passes what is
 * left of a mouse press to that page's click handler. Statistics run in a cycle: RequestRefresh
 * queues a request, TakeStatsRequest hands it out, and OnStatsReply files the answer by handle and
 * kind. The draw code shares these members: it refills the link areas that clicks are tested
 * against and lets a request time out.
 */
#include "frontend/info_pages.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "net/protocol/server_messages.h"

namespace quorvel::client::frontend {
namespace {

using ui::UiEvent;
using ui::UiEventKind;

constexpr std::size_t kSquadFieldLimits[4] = {24, 1024, 24, 1024};
constexpr const char* kDefaultDocuments[4] = {"bases/energy.html", "utility/skypump.html", "vehicles/tank.html",
                                              "weapons/piercer.html"};
// Left edges in category order, which is not the order on screen. The draw code holds the same
// four numbers, so change both together.
constexpr std::int32_t kCategoryButtonX[4] = {82, 171, 12, 241};

// Both ends count as inside: a box from 382 to 425 accepts x = 425.
bool Inside(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

}  // namespace

InfoPages::InfoPages(ui::UiAssets& assets) : assets_(&assets) { ResetScrollBar(); }

void InfoPages::ResetScrollBar() {
  scroll_bar_ = ui::ScrollBar{};
  scroll_bar_.rect = {591, 288, 599, 400};
  scroll_bar_.colours = ui::MakeUiColorSet(assets_->Palette(), 1);
}

bool InfoPages::PointerIn(const ui::UiRect& rect) const { return rect.Contains(pointer_x_, pointer_y_); }

// A page outside 0..4 leaves the current one in view. The statistics page asks for fresh
// current-game figures on each entry, while the briefing loads a document only if none is open, so
// returning to it keeps the reader's place.
void InfoPages::SelectPage(std::int32_t page, const std::string& handle, std::uint64_t now) {
  if (page < kInfoSquads || page > kInfoCredits) return;
  page_ = page;
  squad_field_ = -1;
  if (page == kInfoStatistics) {
    stats_handle_ = handle;
    show_current_ = true;
    RequestRefresh(now);
  } else if (page == kInfoUnitsBriefing && document_.path.empty()) {
    SelectCategory(0);
  }
}

void InfoPages::SelectCategory(std::uint32_t category) {
  if (category > 3) return;
  // Loading may throw, so the category changes only afterwards; a failure leaves the old button
  // lit beside the old document.
  OpenDocument(kDefaultDocuments[category]);
  category_ = category;
}

void InfoPages::OpenDocument(const std::string& link) {
  // Loaded into a local first: if this throws, the document, scroll bar and links in view are
  // untouched. The links are cleared below because their areas belong to the old text.
  BriefingDocument loaded = LoadBriefingDocument(assets_->Root(), link, kBriefingColumns);
  document_ = std::move(loaded);
  ResetScrollBar();
  scroll_bar_.SetRange(static_cast<std::uint32_t>(document_.lines.size()), kBriefingVisibleLines);
  links_.clear();
}

void InfoPages::Reset() {
  stats_store_.clear();
  stats_arrival_.clear();
  stats_handle_.clear();
  status_text_.clear();
  pending_request_.reset();
  request_time_ = 0;
  guest_ = false;
  squad_action_ = -1;
  squad_field_ = -1;
  for (std::string& field : squad_fields_) field.clear();
  squad_message_.clear();
}

// Overwrites a request not yet taken, so repeated clicks leave a single one queued. The request
// time starts the timeout checked while drawing; the status time restarts the fade of the status
// letters.
void InfoPages::RequestRefresh(std::uint64_t now) {
  pending_request_ = StatsRequest{stats_handle_, show_current_};
  request_time_ = now;
  status_time_ = now;
  status_text_ = kStatusRequesting;
}

std::optional<StatsRequest> InfoPages::TakeStatsRequest() { return std::exchange(pending_request_, std::nullopt); }

void InfoPages::StoreStats(StatsKey key, StatsPairs pairs) {
  // Only a new key makes the store grow; a reply for a stored key replaces the old one and needs
  // no room.
  if (!stats_store_.contains(key) && stats_store_.size() >= kMaxStoredStats) {
    // Any handle's reply is kept for the connection; a server that answers for many
    // handles must not grow the store without end. The one on show stays.
    const StatsKey shown{stats_handle_, show_current_};
    auto oldest = stats_arrival_.end();
    for (auto at = stats_arrival_.begin(); at != stats_arrival_.end(); ++at) {
      if (at->first == shown) continue;
      if (oldest == stats_arrival_.end() || at->second < oldest->second) oldest = at;
    }
    if (oldest != stats_arrival_.end()) {
      stats_store_.erase(oldest->first);
      stats_arrival_.erase(oldest);
      if (dropped_stats_++ == 0 && log_sink_) {
        log_sink_("Statistics replies exceed the store; the oldest are dropped");
      }
    }
  }
  // Copies the key before the next line moves it away, so this order matters. A replaced reply
  // gets a new arrival number and counts as the newest again.
  stats_arrival_[key] = stats_arrivals_++;
  stats_store_[std::move(key)] = std::move(pairs);
}

void InfoPages::OnStatsReply(const net::Packet& packet, std::uint64_t now) {
  namespace protocol = server::protocol;
  if (std::holds_alternative<protocol::WorldStatsMessage>(packet.message)) {
    // Both maps must hold the same keys, so the same entries leave both. Overall figures stay.
    std::erase_if(stats_store_, [](const auto& entry) { return entry.first.current; });
    std::erase_if(stats_arrival_, [](const auto& entry) { return entry.first.current; });
    status_text_.clear();
    request_time_ = 0;
    pending_request_.reset();
    return;
  }
  if (const auto* player = std::get_if<protocol::PlayerMessage>(&packet.message)) {
    guest_ = player->guest;
    return;
  }
  const auto* reply = std::get_if<protocol::StringValueMessage>(&packet.message);
  if (reply == nullptr || reply->id != kStatsReplyId) return;
  std::optional<StatsPairs> pairs = ParseStatsSection(reply->bytes);
  status_time_ = now;
  if (!pairs) {
    status_text_ = kStatusFailed;
    request_time_ = 0;
    return;
  }
  const std::string handle = *FindStatsValue(*pairs, "$NAME");
  // This points into the pairs, so it must be read before they are moved into the store; the
  // handle is a copy because it is compared after that move.
  const std::string* type = FindStatsValue(*pairs, "$TYPE");
  const bool current = type == nullptr || type->empty() || *type == kCurrentStatKind;
  StoreStats({handle, current}, std::move(*pairs));
  // A reply for another handle or kind is stored but leaves the status line and the running
  // timeout alone.
  if (handle == stats_handle_ && current == show_current_) {
    status_text_ = kStatusReceived;
    request_time_ = 0;
  }
}

bool InfoPages::HandleInput(const UiEvent& event, std::uint64_t now) {
  if (event.kind == UiEventKind::kFocus) {
    focused_ = event.focus;
    return false;
  }
  if (event.kind == UiEventKind::kPointerMove || event.kind == UiEventKind::kWheel ||
      (event.kind == UiEventKind::kKey && event.key == ui::kUiKeyMouse1)) {
    // Recorded even without focus, since hover drawing reads the position too.
    pointer_x_ = event.x;
    pointer_y_ = event.y;
  }
  if (!focused_) return false;

  if (page_ == kInfoUnitsBriefing) {
    if (scroll_bar_.HandleInput(event)) return true;
    if (event.kind == UiEventKind::kWheel) {
      // One wheel step moves three lines; a positive step goes towards the start.
      scroll_bar_.ScrollBy(-3 * event.wheel);
      return true;
    }
  }
  // Also guarantees a valid field index for the text branch and HandleSquadKey.
  const bool typing = page_ == kInfoSquads && squad_action_ == 1 && squad_field_ >= 0;
  if (typing && event.kind == UiEventKind::kText) {
    std::string& field = squad_fields_[static_cast<std::size_t>(squad_field_)];
    for (const char c : event.text) {
      const auto code = static_cast<unsigned char>(c);
      // Text past the limit is cut, not refused: with 20 of 24 characters used, a ten-character
      // text adds its first four.
      if (code >= 32 && code <= 126 && field.size() < kSquadFieldLimits[squad_field_]) field.push_back(c);
    }
    return true;
  }
  if (!IsPress(event)) return false;
  if (typing && HandleSquadKey(event)) return true;
  if (page_ == kInfoUnitsBriefing && HandleBriefingKey(event)) return true;
  if (event.key != ui::kUiKeyMouse1) return false;
  return HandleClick(now);
}

// Returns false for keys it does not know, so a mouse press while typing still reaches the click
// handler.
bool InfoPages::HandleSquadKey(const UiEvent& event) {
  std::string& field = squad_fields_[static_cast<std::size_t>(squad_field_)];
  switch (event.key) {
    case ui::kUiKeyEnter:
      squad_message_ = kNoSquadServices;
      squad_field_ = -1;
      return true;
    case ui::kUiKeyEscape:
      squad_field_ = -1;
      return true;
    case ui::kUiKeyBackspace:
      if (!field.empty()) field.pop_back();
      return true;
    case ui::kUiKeyTab:
      squad_field_ = (squad_field_ + 1) % 4;
      return true;
    default:
      return false;
  }
}

bool InfoPages::HandleBriefingKey(const UiEvent& event) {
  switch (event.key) {
    case ui::kUiKeyUp:
      scroll_bar_.ScrollBy(-1);
      return true;
    case ui::kUiKeyDown:
      scroll_bar_.ScrollBy(1);
      return true;
    case ui::kUiKeyPageUp:
      scroll_bar_.ScrollBy(-static_cast<std::int32_t>(kBriefingVisibleLines));
      return true;
    case ui::kUiKeyPageDown:
      scroll_bar_.ScrollBy(static_cast<std::int32_t>(kBriefingVisibleLines));
      return true;
    case ui::kUiKeyHome:
      // Far more than a document's likely length; stopping at the end is left to the scroll bar.
      scroll_bar_.ScrollBy(-100000);
      return true;
    case ui::kUiKeyEnd:
      scroll_bar_.ScrollBy(100000);
      return true;
    case ui::kUiKeyLeft:
      // The link is copied because OpenDocument takes a reference and replaces the document that
      // owns the string.
      if (!document_.previous_link.empty()) OpenDocument(std::string(document_.previous_link));
      return true;
    case ui::kUiKeyRight:
      if (!document_.next_link.empty()) OpenDocument(std::string(document_.next_link));
      return true;
    default:
      return false;
  }
}

bool InfoPages::HandleClick(std::uint64_t now) {
  const std::int32_t x = pointer_x_;
  const std::int32_t y = pointer_y_;
  if (page_ == kInfoStatistics) {
    if (Inside(x, y, 382, 430, 425, 443)) {
      RequestRefresh(now);
      return true;
    }
    if (Inside(x, y, 430, 430, 479, 443) || Inside(x, y, 484, 430, 533, 443)) {
      show_current_ = x < 484;
      RequestRefresh(now);
      return true;
    }
    return false;
  }
  if (page_ == kInfoUnitsBriefing) return HandleBriefingClick();
  if (page_ != kInfoSquads) return false;
  return HandleSquadClick();
}

bool InfoPages::HandleBriefingClick() {
  const std::int32_t x = pointer_x_;
  const std::int32_t y = pointer_y_;
  if (Inside(x, y, 574, 205, 629, 228)) {
    if (!document_.next_link.empty()) OpenDocument(std::string(document_.next_link));
    return true;
  }
  if (Inside(x, y, 10, 204, 65, 227)) {
    if (!document_.previous_link.empty()) OpenDocument(std::string(document_.previous_link));
    return true;
  }
  for (std::uint32_t category = 0; category < 4; ++category) {
    if (Inside(x, y, kCategoryButtonX[category], 9, kCategoryButtonX[category] + 79, 32)) {
      SelectCategory(category);
      return true;
    }
  }
  for (const BriefingLinkArea& link : links_) {
    if (PointerIn(link.area)) {
      // The list is rebuilt when the new document is drawn; keep the target apart from it.
      OpenDocument(std::string(link.target));
      return true;
    }
  }
  return false;
}

bool InfoPages::HandleSquadClick() {
  const std::int32_t x = pointer_x_;
  const std::int32_t y = pointer_y_;
  for (std::int32_t n = 0; n < 6; ++n) {
    // Row n covers y from 35 + 20n to 48 + 20n, so row 1 is 55..68 and the six pixels between rows
    // hit nothing.
    if (Inside(x, y, 33, 35 + 20 * n, 157, 48 + 20 * n)) {
      squad_action_ = n;
      squad_field_ = -1;
      squad_message_.clear();
      return true;
    }
  }
  // The same condition under which the form is drawn, so hidden fields cannot be clicked.
  if (squad_action_ != 1 || guest_) return false;
  for (std::int32_t i = 0; i < 4; ++i) {
    if (Inside(x, y, 205, 88 + 48 * i, 590, 110 + 48 * i)) {
      squad_field_ = i;
      return true;
    }
  }
  if (Inside(x, y, 205, 298, 250, 313)) {
    squad_message_ = kNoSquadServices;
    squad_field_ = -1;
    return true;
  }
  if (Inside(x, y, 270, 298, 313, 313)) {
    // The selected field stays selected, so typing can go on at once.
    for (std::string& field : squad_fields_) field.clear();
    squad_message_.clear();
    return true;
  }
  return false;
}

}  // namespace quorvel::client::frontend
