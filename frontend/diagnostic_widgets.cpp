/*
 * Collects network and control samples and shows them as movable graphs and histograms. A console
 * command toggles a widget, and its first showing starts the collection of its data, which goes on
 * while it is hidden. Events and packets fill time windows, which Update turns into rates and
 * appends to the graphs. The list of shown widgets runs from back to front: counting and drawing
 * walk it forwards, hit testing backwards. Input drags the widget under the pointer or passes keys
 * to it.
 */
#include "frontend/diagnostic_widgets.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "frontend/command_dialogue.h"

namespace quorvel::client::ui {
namespace {

constexpr float kNetWindowSeconds = 20.0f;
constexpr float kKeyWindowSeconds = 10.0f;

// The order is fixed by the index the samples are written to: graph 2 is fed by OnNetEvent, graph
// 5 by AddSample and the others by Update. Each graph has as many lines as its samples have
// values, so a change here needs the same change there.
GraphGroup MakeNetGraphs() {
  const auto graph = [](const char* title, std::vector<GraphLine> lines) {
    return TimeGraph(title, kNetWindowSeconds, std::move(lines));
  };
  std::vector<TimeGraph> graphs;
  graphs.push_back(graph("(red 0.5 / orange 1.0 / vio 2.0 / yel 3.0 / blu 5.0) sec bps ave",
                         {MakeGraphLine("", 15, 0.2f), MakeGraphLine("", 17, 0.1f), MakeGraphLine("", 14, 0.1f),
                          MakeGraphLine("", 19, 0.2f), MakeGraphLine("", 11, 0.1f)}));
  graphs.push_back(graph("OUT bps (red 0.5 sec ave / blue 5.0 sec ave)",
                         {MakeGraphLine("", 15, 0.2f), MakeGraphLine("5 sec ave", 11, 0.1f)}));
  graphs.push_back(graph("Entry into ave ping", {MakeGraphLine("", 6, 0.15f)}));
  graphs.push_back(
      graph("Update Action Frequency (RED 0.5, BLU 5.0)", {MakeGraphLine("", 15, 0.2f), MakeGraphLine("", 11, 0.1f)}));
  graphs.push_back(graph("Update Frequency 0.5 sec ave (NEW RED)(PLAYER BLU)(OBJ GREEN)(WHT array)",
                         {MakeGraphLine("", 15, 0.25f), MakeGraphLine("", 11, 0.0f), MakeGraphLine("", 6, 0.0f),
                          MakeGraphLine("", 1, 0.0f)}));
  graphs.push_back(graph("linear error (meters)", {MakeGraphLine("", 13, 0.2f)}));
  return GraphGroup(std::move(graphs), 0, 0, 2);
}

// Update passes three values per sample, matched to these lines by position.
GraphGroup MakeKeyGraphs() {
  std::vector<TimeGraph> graphs;
  graphs.emplace_back(
      "Action [5] (WHT raw)(YEL filter)(GRN sig)", kKeyWindowSeconds,
      std::vector<GraphLine>{MakeGraphLine("", 1, 0.0f), MakeGraphLine("", 18, 0.0f), MakeGraphLine("", 6, 0.0f)});
  return GraphGroup(std::move(graphs), 0, 0, 1);
}

// A move that keeps every coordinate inside the 32-bit range.
std::int32_t Moved(std::int32_t v, std::int32_t d) {
  // The sum is formed in 64 bits, so it cannot overflow before the clamp: 16777210 moved by 20
  // gives the limit 16777216.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{v} + d, -(1 << 24), 1 << 24));
}

}  // namespace

// The histograms start stacked without a gap: the first ends at y 164, where the second begins.
DiagnosticWidgets::DiagnosticWidgets()
    : net_graphs_(MakeNetGraphs()),
      key_graphs_(MakeKeyGraphs()),
      count_histogram_(UiRect{0, 64, 550, 164}, 1.0f, kHistogramCount),
      size_histogram_(UiRect{0, 164, 550, 264}, 1.0f, kHistogramSize) {
  net_graphs_.Layout();
  key_graphs_.Layout();
}

// The handlers capture `this`, so this object must outlive their use by the console. A second call
// on the same console throws, because the names are taken.
void DiagnosticWidgets::Register(CommandDialogue& console) {
  console.RegisterCommand("peek", 0, 1, "peek [net|histo|keygraph]",
                          [this](const std::vector<std::string>& args) -> std::string {
                            if (args.empty()) return "peek: histo, net, keygraph";
                            if (args[0] == "net") {
                              ToggleWidget(kNetGraphsWidget);
                              return "peek: net graph toggled ";
                            }
                            if (args[0] == "histo") {
                              ToggleWidget(kCountHistogramWidget);
                              return "peek: net histogram toggled ";
                            }
                            if (args[0] == "keygraph") {
                              ToggleWidget(kKeyGraphsWidget);
                              return "peek: toggle keygraph";
                            }
                            return "Huh? peek: histo, net, keygraph";
                          });
  console.RegisterCommand("keygraph", 0, 0, "keygraph", [this](const std::vector<std::string>&) {
    ToggleWidget(kKeyGraphsWidget);
    return std::string();
  });
}

// The size histogram's own id is ignored here: it comes and goes together with the count
// histogram.
void DiagnosticWidgets::ToggleWidget(std::int32_t id) {
  bool shown = false;
  if (id == kNetGraphsWidget) {
    // Set on hiding as well and not reset here, so a graph shown again has the samples of the time
    // between.
    collect_net_ = true;
    shown = show_net_ = !show_net_;
  } else if (id == kCountHistogramWidget) {
    collect_histograms_ = true;
    shown = show_histograms_ = !show_histograms_;
  } else if (id == kKeyGraphsWidget) {
    collect_keys_ = true;
    shown = show_keys_ = !show_keys_;
  } else {
    return;
  }
  // The id is removed before it may be added again, so it is listed once at most and a widget just
  // shown lands on top.
  std::erase_if(order_,
                [&](std::int32_t e) { return e == id || (id == kCountHistogramWidget && e == kSizeHistogramWidget); });
  if (shown) {
    order_.push_back(id);
    if (id == kCountHistogramWidget) order_.push_back(kSizeHistogramWidget);
  }
  // The widget being dragged may be the one that was just hidden.
  CancelDrag();
}

void DiagnosticWidgets::CancelDrag() {
  modifier_held_ = false;
  dragged_ = -1;
}

void DiagnosticWidgets::OnNetEvent(const net::DiagnosticEvent& event) {
  // A new connection drops all samples, while the shown widgets and the collection flags stay as
  // they are.
  if (event.kind == net::kDiagnosticConnect) {
    for (TimeGraph& g : net_graphs_.graphs) g.Clear();
    for (TimeGraph& g : key_graphs_.graphs) g.Clear();
    for (SampleWindow& w : windows_) w.Clear();
    count_histogram_.Clear();
    size_histogram_.Clear();
    CancelDrag();
    return;
  }
  if (event.kind == net::kDiagnosticMessageReceived && collect_histograms_) {
    count_histogram_.AddPacket(event.time_ms, event.opcode, event.byte_count);
    size_histogram_.AddPacket(event.time_ms, event.opcode, event.byte_count);
  }
  // Histograms and graphs collect independently, so this test must come after the histograms have
  // had their packet.
  if (!collect_net_) return;
  switch (event.kind) {
    case net::kDiagnosticBytesReceived:
      windows_[kBytesReceivedWindow].Add(event.time_ms, static_cast<double>(event.byte_count));
      break;
    case net::kDiagnosticBytesSent:
      windows_[kBytesSentWindow].Add(event.time_ms, static_cast<double>(event.byte_count));
      break;
    case net::kDiagnosticInputSent:
      // Weight 1 makes the window count events, where the byte windows add up sizes.
      windows_[kInputSentWindow].Add(event.time_ms, 1.0);
      break;
    case net::kDiagnosticRoundTrip:
      // A round trip goes straight into its graph, one sample per event, with the time turned from
      // milliseconds to seconds.
      net_graphs_.graphs[2].AddSamples(static_cast<float>(static_cast<double>(event.time_ms) * 0.001), {event.value});
      break;
    default:
      break;
  }
}

// Counts the update message once and then its entities. A message with three entities, one of them
// the own vehicle and one other carrying component 0, adds 1 message, 1 new entity, 1 own and 2
// other.
void DiagnosticWidgets::CountPacket(const net::Packet& packet, std::uint32_t own_vehicle_id, std::uint64_t now_ms) {
  if (!collect_net_) return;
  const auto* update = std::get_if<net::Update>(&packet.message);
  if (update == nullptr) return;
  windows_[kUpdateMessageWindow].Add(now_ms, 1.0);
  for (const net::EntityUpdate& u : update->updates) {
    // Component 0 carries the entity's description (type, team and flags).
    if ((u.component_mask & 1u) != 0) windows_[kNewEntityWindow].Add(now_ms, 1.0);
    windows_[u.entity_id == own_vehicle_id ? kOwnVehicleWindow : kOtherEntityWindow].Add(now_ms, 1.0);
  }
}

void DiagnosticWidgets::AddSample(float value, std::uint64_t time_ms) {
  if (!collect_net_) return;
  net_graphs_.graphs[5].AddSamples(static_cast<float>(static_cast<double>(time_ms) * 0.001), {value});
}

// Appends one sample to each graph fed from here, and does so for hidden widgets too once their
// collection has started.
void DiagnosticWidgets::Update(std::uint64_t now_ms, float raw, float sig) {
  const auto t = static_cast<float>(static_cast<double>(now_ms) * 0.001);
  if (collect_keys_) key_graphs_.graphs[0].AddSamples(t, {raw, 0.0f, sig});
  if (collect_net_) {
    for (SampleWindow& w : windows_) w.Prune(now_ms);
    const auto rate = [&](std::size_t window, std::uint64_t span_ms) {
      // Scales the sum over the span to one second: 250 bytes within 500 ms give 250 * 1000 / 500
      // = 500.
      return static_cast<float>(windows_[window].Sum(now_ms, span_ms) * 1000.0 / static_cast<double>(span_ms));
    };
    auto& g = net_graphs_.graphs;
    g[0].AddSamples(
        t, {rate(kBytesReceivedWindow, 500), rate(kBytesReceivedWindow, 1000), rate(kBytesReceivedWindow, 2000),
            rate(kBytesReceivedWindow, 3000), rate(kBytesReceivedWindow, 5000)});
    g[1].AddSamples(t, {rate(kBytesSentWindow, 500), rate(kBytesSentWindow, 5000)});
    g[3].AddSamples(t, {rate(kInputSentWindow, 500), rate(kInputSentWindow, 5000)});
    // The order follows the colours named in the graph's title: new, own vehicle, other entities,
    // messages.
    g[4].AddSamples(t, {rate(kNewEntityWindow, 500), rate(kOwnVehicleWindow, 500), rate(kOtherEntityWindow, 500),
                        rate(kUpdateMessageWindow, 500)});
  }
  if (collect_histograms_) {
    count_histogram_.Update(now_ms);
    size_histogram_.Update(now_ms);
  }
}

// Gives the upper bound for the index of DrawWidget, so both must count alike: a group by its
// shown graphs, a histogram as one.
std::uint32_t DiagnosticWidgets::VisibleWidgetCount() const {
  std::uint32_t count = 0;
  for (const std::int32_t id : order_) {
    if (id == kNetGraphsWidget) {
      count += net_graphs_.ShownCount();
    } else if (id == kKeyGraphsWidget) {
      count += key_graphs_.ShownCount();
    } else {
      count += 1;
    }
  }
  return count;
}

// Finds the widget at position n by taking off what each entry covers. With six net graphs shown
// and the histograms behind them in the list, n = 7 leaves 1 after the group and 0 after the count
// histogram, so the size histogram is drawn. An index past the count draws nothing.
void DiagnosticWidgets::DrawWidget(std::uint32_t n, UiCanvas& canvas, UiAssets& assets) const {
  for (const std::int32_t id : order_) {
    if (id == kNetGraphsWidget || id == kKeyGraphsWidget) {
      const GraphGroup& group = id == kNetGraphsWidget ? net_graphs_ : key_graphs_;
      const std::uint32_t shown = group.ShownCount();
      if (n < shown) {
        // Indexing with n takes the shown graphs to be the first ones of the group.
        group.graphs[n].Draw(canvas, assets, pointer_x_, pointer_y_);
        return;
      }
      n -= shown;
    } else {
      if (n == 0) {
        (id == kCountHistogramWidget ? count_histogram_ : size_histogram_).Draw(canvas, assets, pointer_x_, pointer_y_);
        return;
      }
      n -= 1;
    }
  }
}

std::int32_t DiagnosticWidgets::HitTest() const {
  // Backwards, because later entries are drawn over earlier ones and the topmost widget has to
  // win.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    UiRect bounds;
    switch (*it) {
      case kNetGraphsWidget:
        bounds = net_graphs_.Bounds();
        break;
      case kKeyGraphsWidget:
        bounds = key_graphs_.Bounds();
        break;
      case kCountHistogramWidget:
        bounds = count_histogram_.rect;
        break;
      // ToggleWidget lists no fourth kind of id besides the size histogram.
      default:
        bounds = size_histogram_.rect;
        break;
    }
    if (bounds.Contains(pointer_x_, pointer_y_)) return *it;
  }
  return -1;
}

// A graph group moves as a whole through its origin and is laid out anew; a histogram has its own
// rectangle, so the two can be dragged apart.
void DiagnosticWidgets::MoveWidget(std::int32_t id, std::int32_t dx, std::int32_t dy) {
  if (id == kNetGraphsWidget || id == kKeyGraphsWidget) {
    GraphGroup& group = id == kNetGraphsWidget ? net_graphs_ : key_graphs_;
    group.x = Moved(group.x, dx);
    group.y = Moved(group.y, dy);
    group.Layout();
    return;
  }
  UiRect& r = (id == kCountHistogramWidget ? count_histogram_ : size_histogram_).rect;
  r = UiRect{Moved(r.x0, dx), Moved(r.y0, dy), Moved(r.x1, dx), Moved(r.y1, dy)};
}

// Returns whether the event was used up here. The order of the tests matters: a drag must be able
// to go on and end wherever the pointer is, so hit testing comes after them.
bool DiagnosticWidgets::HandleInput(const UiEvent& event, bool enabled) {
  // Stored before any return, since drawing and hit testing use the position of the latest event.
  pointer_x_ = event.x;
  pointer_y_ = event.y;
  // The release of a button may not arrive after this, so a drag or held modifier must not survive
  // it.
  if (!enabled || (event.kind == UiEventKind::kFocus && !event.focus)) {
    CancelDrag();
    return false;
  }
  if (order_.empty()) return false;
  if (event.kind == UiEventKind::kPointerMove) {
    if (dragged_ < 0) return false;
    // Moves by the step since the last event: with the anchor at x 100 and the pointer at 108 the
    // widget goes 8 to the right, and the anchor then becomes 108.
    MoveWidget(dragged_, pointer_x_ - anchor_x_, pointer_y_ - anchor_y_);
    anchor_x_ = pointer_x_;
    anchor_y_ = pointer_y_;
    return true;
  }
  if (event.kind != UiEventKind::kKey) return false;
  const std::string& key = event.key_name;
  if (key == "mouse3") {
    modifier_held_ = event.down;
    return true;
  }
  if (key == "mouse1" && !event.down) {
    // The release is used up only when it ends a drag; otherwise it is left to others.
    const bool was_dragging = dragged_ >= 0;
    dragged_ = -1;
    return was_dragging;
  }
  // While the modifier is held, repeats and releases of other keys are swallowed, wherever the
  // pointer is.
  if (event.repeat || !event.down) return modifier_held_;
  const std::int32_t hit = HitTest();
  if (hit < 0) return false;
  if (key == "mouse1") {
    dragged_ = hit;
    anchor_x_ = pointer_x_;
    anchor_y_ = pointer_y_;
    return true;
  }
  if (hit == kCountHistogramWidget || hit == kSizeHistogramWidget) {
    // Without the modifier a key over a histogram is passed on; with it the key is used up
    // whatever the histogram makes of it.
    if (!modifier_held_) return false;
    (hit == kCountHistogramWidget ? count_histogram_ : size_histogram_).HandleModifiedKey(key);
    return true;
  }
  GraphGroup& group = hit == kNetGraphsWidget ? net_graphs_ : key_graphs_;
  return group.HandleKey(key, event.down, modifier_held_, pointer_x_, pointer_y_);
}

}  // namespace quorvel::client::ui
