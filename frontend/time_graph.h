#pragma once

// The building blocks of the diagnostic widgets: a five-second sample window,
// a scrolling multi-line time graph with an automatic value axis, a stack of
// such graphs, and the drawing helpers they share (axis steps, fixed-point
// labels, shadowed tool-tips). Everything draws in palette indices with font 1.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"
#include "ui/ui_palette.h"

namespace quorvel::client::ui {

/// Most grid ticks a graph draws along one axis.
inline constexpr int kMaxGraphTicks = 1000;

/// Pixel coordinate from a double; far-off values are held where truncation is defined.
inline std::int32_t GraphPixel(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -1e9, 1e9));
}

struct TimedValue {
  std::uint64_t time = 0;  // ms
  double value = 0.0;
};

/// Time-ordered (time, value) entries of about the last five seconds. Sum reads a
/// running total, so it costs two binary searches however many entries it spans.
class SampleWindow {
 public:
  static constexpr std::uint64_t kKeepMs = 5000;

  /// A time before the newest entry empties the window first; the same time adds to
  /// the newest entry. A value that is not finite is dropped: it would poison the total.
  void Add(std::uint64_t time, double value);
  /// Drops entries earlier than `now` and more than five seconds older.
  void Prune(std::uint64_t now);
  /// The values of the entries not after `now` and at most `span_ms` before it.
  double Sum(std::uint64_t now, std::uint64_t span_ms) const;
  /// The same sum by walking the entries (the reference the running total must agree with).
  double SumByScan(std::uint64_t now, std::uint64_t span_ms) const;
  void Clear();

  std::size_t Size() const { return entries_.size(); }
  TimedValue At(std::size_t i) const { return {entries_[i].time, entries_[i].value}; }

 private:
  struct Entry {
    std::uint64_t time;
    double value;
    double before;  // the running total of every value added before this entry
  };
  void DropOlderThan(std::uint64_t now);
  /// The running total before entry i (after the last one for i == size).
  double TotalBefore(std::size_t i) const { return i < entries_.size() ? entries_[i].before : total_; }

  std::deque<Entry> entries_;
  double total_ = 0.0;
};

struct GraphSample {
  float time = 0.0f;  // seconds
  float value = 0.0f;
};

struct GraphLine {
  std::string name;
  std::uint8_t colour = 0;
  std::deque<GraphSample> samples;
};

/// A line coloured `first + trunc(count x f)` of the ramp's (first, count).
GraphLine MakeGraphLine(std::string name, std::int32_t ramp, float f);

/// The value axis of one drawing.
struct GraphRange {
  float low = 0.0f;
  float high = 0.0f;
  float step = 0.0f;
  std::int32_t exponent = 0;
};

/// The power of ten at or just below `value`, one decade lower when value / step is
/// below `min_ratio`; 1e-6 (exponent -6) for anything that is not a positive finite
/// number or would go below it.
float AxisStep(float value, float min_ratio, std::int32_t& exponent);
/// printf "%.*f" with the precision held in 0..13.
std::string FormatAxisNumber(double value, std::int32_t precision);
/// The text in font 1 at (x + 8, y) in index 243 over a shadow of index 0 one pixel down-right.
void DrawTooltip(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, const std::string& text);

/// Fixed palette indices of the graphs and histograms.
inline constexpr std::uint8_t kGraphBackground = 0;
inline constexpr std::uint8_t kGraphBackgroundCoverage = 191;
inline constexpr std::uint8_t kGraphAxis = 79;
inline constexpr std::uint8_t kGraphMidLine = 32;
inline constexpr std::uint8_t kGraphAverageLine = 191;
inline constexpr std::uint8_t kGraphZeroLine = 72;
inline constexpr std::uint8_t kGraphLabel = 246;
inline constexpr std::uint8_t kGraphDimTitle = 5;
inline constexpr std::uint8_t kGraphTooltip = 243;
inline constexpr std::int32_t kGraphFont = 1;
inline constexpr std::int32_t kGraphWidth = 550;

class TimeGraph {
 public:
  /// Throws std::invalid_argument "Empty time graph" when the window is not above 0
  /// or there is no line; the title becomes the first line's name.
  TimeGraph(std::string title, float window, std::vector<GraphLine> lines);

  /// One value per line at `time` seconds; ignored while paused, for a wrong count
  /// or anything not finite. A time before the last one empties the graph first.
  void AddSamples(float time, const std::vector<float>& values);
  void Clear();
  GraphRange ValueRange() const;
  void Draw(UiCanvas& canvas, UiAssets& assets, std::int32_t pointer_x, std::int32_t pointer_y) const;
  /// "a" average, "m" middle, "z" zero line, "i" minimise, "page_up"/"page_down" scale.
  void HandleKey(const std::string& key);
  /// scale x 80 pixels, 14 when minimised.
  std::int32_t Height() const;

  UiRect rect{0, 0, kGraphWidth, 80};
  bool paused = false;
  bool minimised = false;
  bool show_mid = false;
  bool show_average = false;
  bool show_zero = false;
  float scale = 1.0f;
  std::string units = "sec";

  float Window() const { return window_; }
  float LastTime() const { return last_time_; }
  const std::vector<GraphLine>& Lines() const { return lines_; }

 private:
  float window_;
  float last_time_ = 0.0f;
  std::vector<GraphLine> lines_;
};

/// A vertical stack of graphs from a common origin; the first `visible_count` are shown.
class GraphGroup {
 public:
  GraphGroup(std::vector<TimeGraph> graphs, std::int32_t x, std::int32_t y, std::uint32_t visible_count);

  /// Stacks the shown graphs from (x, y); returns how many it laid out.
  std::uint32_t Layout();
  UiRect Bounds() const;
  /// Used keys lay the group out again. "num_plus"/"num_minus" change the shown count;
  /// with the modifier held "p" pauses the whole group and other keys go to the shown
  /// graphs under the pointer.
  bool HandleKey(const std::string& key, bool down, bool modifier_held, std::int32_t pointer_x, std::int32_t pointer_y);
  std::uint32_t ShownCount() const;

  std::vector<TimeGraph> graphs;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t visible_count = 1;
  bool paused = false;
};

}  // namespace quorvel::client::ui
