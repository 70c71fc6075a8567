#pragma once

// The on-screen diagnostics: the network graph group, the two five-second
// message histograms and the key graph, shown and hidden by the console's
// "peek" and "keygraph", fed by the connection's diagnostic events, the packet
// observer, the session's sample callback and the frame, and dragged with
// "mouse1" (keys change the widget under the pointer while "mouse3" is held).

#include <array>
#include <cstdint>
#include <vector>

#include "frontend/histogram_panel.h"
#include "frontend/time_graph.h"
#include "net/connection_state.h"
#include "net/protocol/server_messages.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_event.h"

namespace quorvel::client::ui {

class CommandDialogue;

enum DiagnosticWidgetId : std::int32_t {
  kNetGraphsWidget = 0,
  kCountHistogramWidget = 1,
  kSizeHistogramWidget = 2,
  kKeyGraphsWidget = 3,
};

/// The seven sample windows of the network graphs.
enum DiagnosticWindow : std::size_t {
  kBytesReceivedWindow = 0,
  kBytesSentWindow = 1,
  kInputSentWindow = 2,
  kNewEntityWindow = 3,
  kOwnVehicleWindow = 4,
  kOtherEntityWindow = 5,
  kUpdateMessageWindow = 6,
  kDiagnosticWindows = 7,
};

class DiagnosticWidgets {
 public:
  DiagnosticWidgets();
  // The console's handlers keep a pointer to this object.
  DiagnosticWidgets(const DiagnosticWidgets&) = delete;
  DiagnosticWidgets& operator=(const DiagnosticWidgets&) = delete;

  /// "peek [net|histo|keygraph]" and "keygraph".
  void Register(CommandDialogue& console);

  void OnNetEvent(const net::DiagnosticEvent& event);
  /// Every decoded server message, with the own vehicle's entity id (0 for none).
  void CountPacket(const net::Packet& packet, std::uint32_t own_vehicle_id, std::uint64_t now_ms);
  /// The session's float sample (the linear prediction error).
  void AddSample(float value, std::uint64_t time_ms);
  /// Once a frame after the session update.
  void Update(std::uint64_t now_ms, float raw, float sig);
  /// True when the event was used; not enabled drops the modifier and any drag.
  bool HandleInput(const UiEvent& event, bool enabled);
  void CancelDrag();
  std::uint32_t VisibleWidgetCount() const;
  void DrawWidget(std::uint32_t n, UiCanvas& canvas, UiAssets& assets) const;
  /// 0 net graphs, 1 both histograms, 3 key graph; other ids do nothing.
  void ToggleWidget(std::int32_t id);

  bool IsDragging() const { return dragged_ >= 0; }
  /// A time graph is shown (the game draws its own pointer for them then).
  bool GraphVisible() const { return show_net_ || show_histograms_ || show_keys_; }

  const GraphGroup& NetGraphs() const { return net_graphs_; }
  const GraphGroup& KeyGraphs() const { return key_graphs_; }
  const HistogramPanel& CountHistogram() const { return count_histogram_; }
  const HistogramPanel& SizeHistogram() const { return size_histogram_; }
  const SampleWindow& Window(std::size_t i) const { return windows_[i]; }
  const std::vector<std::int32_t>& Order() const { return order_; }
  bool ModifierHeld() const { return modifier_held_; }
  std::int32_t Dragged() const { return dragged_; }

 private:
  /// The widget of the order under the pointer, from the last drawn; -1 for none.
  std::int32_t HitTest() const;
  void MoveWidget(std::int32_t id, std::int32_t dx, std::int32_t dy);

  GraphGroup net_graphs_;
  GraphGroup key_graphs_;
  HistogramPanel count_histogram_;
  HistogramPanel size_histogram_;
  std::array<SampleWindow, kDiagnosticWindows> windows_;
  bool collect_net_ = false;
  bool collect_histograms_ = false;
  bool collect_keys_ = false;
  bool show_net_ = false;
  bool show_histograms_ = false;
  bool show_keys_ = false;
  bool modifier_held_ = false;
  std::int32_t pointer_x_ = 0;
  std::int32_t pointer_y_ = 0;
  std::int32_t anchor_x_ = 0;
  std::int32_t anchor_y_ = 0;
  std::int32_t dragged_ = -1;
  std::vector<std::int32_t> order_;
};

}  // namespace quorvel::client::ui
