/*
 * Keeps timed values and plots them. SampleWindow answers how much was added during a recent span
 * by subtracting two running totals, TimeGraph holds one or more sampled lines and scales them to
 * its rectangle, and GraphGroup stacks several graphs and passes keys to them. Layout gives the
 * graphs their rectangles, so it has to run before they are drawn or tested against the pointer.
 * Pausing stops new samples and turns on the value readout under the pointer.
 */
#include "frontend/time_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "data/shade_index_table.h"

namespace quorvel::client::ui {
namespace {

// The smallest step an axis gets. AxisStep pairs it with the exponent -6, so the two have to
// change together.
constexpr double kMinStep = 1e-6;
// A running total past this is rebuilt from the kept entries, so the difference of two
// totals keeps the precision of the values it spans.
constexpr double kRebaseTotal = 1e12;

}  // namespace

// ---- SampleWindow ----

void SampleWindow::DropOlderThan(std::uint64_t now) {
  // The times are unsigned: without the first comparison an entry later than `now` would wrap to a
  // huge age and be dropped.
  while (!entries_.empty() && entries_.front().time < now && now - entries_.front().time > kKeepMs) {
    entries_.pop_front();
  }
  // Starting again from zero sheds the rounding error that the total has gathered.
  if (entries_.empty()) total_ = 0.0;
}

void SampleWindow::Add(std::uint64_t time, double value) {
  // An infinity or NaN would stay in the running total and spoil later sums.
  if (!std::isfinite(value)) return;
  // Sum searches by halving, which needs entries in time order, so a clock that steps back starts
  // the window afresh.
  if (!entries_.empty() && time < entries_.back().time) Clear();
  if (!entries_.empty() && time == entries_.back().time) {
    // `before` stays as it is, since the total ahead of this entry has not changed.
    entries_.back().value += value;
  } else {
    // `before` is the total ahead of this entry. Adding 5, 7 and 2 stores 0, 5 and 12 with a total
    // of 14, so the last two sum to 14 - 5 = 9.
    entries_.push_back({time, value, total_});
  }
  total_ += value;
  DropOlderThan(time);
  if (std::fabs(total_) > kRebaseTotal) {
    // Dropped entries still weigh in total_ and in each `before`. Counting again from the front
    // removes them and leaves the differences the same apart from rounding.
    double running = 0.0;
    for (Entry& e : entries_) {
      e.before = running;
      running += e.value;
    }
    total_ = running;
  }
}

void SampleWindow::Prune(std::uint64_t now) { DropOlderThan(now); }

void SampleWindow::Clear() {
  entries_.clear();
  total_ = 0.0;
}

double SampleWindow::Sum(std::uint64_t now, std::uint64_t span_ms) const {
  // Both ends of the span are included, and a span longer than `now` starts at 0. For entries at
  // 100, 200 and 300, now 300 and a span of 100 give the last two.
  const std::uint64_t oldest = now >= span_ms ? now - span_ms : 0;
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), oldest,
                                      [](const Entry& e, std::uint64_t t) { return e.time < t; });
  const auto last =
      std::upper_bound(first, entries_.end(), now, [](std::uint64_t t, const Entry& e) { return t < e.time; });
  if (first == last) return 0.0;
  return TotalBefore(static_cast<std::size_t>(last - entries_.begin())) -
         TotalBefore(static_cast<std::size_t>(first - entries_.begin()));
}

// Covers the same span as Sum but adds each value directly, so the cost grows with the number of
// entries and no running total is involved.
double SampleWindow::SumByScan(std::uint64_t now, std::uint64_t span_ms) const {
  double sum = 0.0;
  for (const Entry& e : entries_) {
    if (e.time <= now && now - e.time <= span_ms) sum += e.value;
  }
  return sum;
}

// ---- shared helpers ----

GraphLine MakeGraphLine(std::string name, std::int32_t ramp, float f) {
  const data::PaletteRamp& r = data::kPaletteRamps.at(static_cast<std::size_t>(ramp));
  GraphLine line;
  line.name = std::move(name);
  // `f` is a fraction of the ramp, cut to a whole index: first 16, count 8 and f 0.5 give 20. It
  // has to stay below 1 to keep the index under first + count.
  line.colour = static_cast<std::uint8_t>(r.first + static_cast<int>(static_cast<float>(r.count) * f));
  return line;
}

// Picks a power of ten that fits into `value` at least min_ratio times, going down one decade if
// needed. With a ratio of 1.5, 250 gives 100 and 120 gives 10. Below 1 the truncated logarithm
// starts too high, and the same test corrects it: 0.03 goes from 0.1 to 0.01. Zero, negative,
// non-finite or tiny input gets the smallest step.
float AxisStep(float value, float min_ratio, std::int32_t& exponent) {
  const double v = value;
  if (std::isfinite(v) && v > 0.0) {
    auto e = static_cast<std::int32_t>(std::trunc(std::log10(v)));
    double step = std::pow(10.0, e);
    if (step >= kMinStep && static_cast<double>(min_ratio) > v / step) {
      e -= 1;
      step = std::pow(10.0, e);
    }
    if (step >= kMinStep) {
      exponent = e;
      return static_cast<float>(step);
    }
  }
  exponent = -6;
  return static_cast<float>(kMinStep);
}

std::string FormatAxisNumber(double value, std::int32_t precision) {
  const int p = std::clamp(precision, 0, 13);
  // The first call only measures. The text then gets one spare byte for the terminator, which the
  // resize removes again.
  const int length = std::snprintf(nullptr, 0, "%.*f", p, value);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", p, value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void DrawTooltip(UiCanvas& canvas, UiAssets& assets, std::int32_t x, std::int32_t y, const std::string& text) {
  // The shadow goes first, one pixel right and down, so that the text lands on top of it.
  canvas.DrawColoredText(assets, kGraphFont, x + 9, y + 1, text, 0);
  canvas.DrawColoredText(assets, kGraphFont, x + 8, y, text, kGraphTooltip);
}

// ---- TimeGraph ----

TimeGraph::TimeGraph(std::string title, float window, std::vector<GraphLine> lines)
    : window_(window), lines_(std::move(lines)) {
  // Written as a negation so that NaN is refused too. Draw divides by the window, and the title
  // lives in the first line, so neither may be missing.
  if (!(window > 0.0f) || lines_.empty()) throw std::invalid_argument("Empty time graph");
  lines_.front().name = std::move(title);
}

void TimeGraph::AddSamples(float time, const std::vector<float>& values) {
  // One bad value drops the whole batch, so the lines gain samples together and at the same times.
  if (paused || values.size() != lines_.size() || !std::isfinite(time)) return;
  if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) return;
  if (time < last_time_) Clear();
  // Set after Clear, which resets last_time_ to 0.
  last_time_ = time;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    auto& samples = lines_[i].samples;
    samples.push_back({time, values[i]});
    while (!samples.empty() && time - window_ > samples.front().time) samples.pop_front();
  }
}

void TimeGraph::Clear() {
  for (GraphLine& line : lines_) line.samples.clear();
  last_time_ = 0.0f;
}

// Rounds the extremes outwards to a step taken from their distance. Values 3 to 47 span 44, so the
// step is 10 and the axis runs from 0 to 50. A span under 1.5 decades uses the next smaller step:
// 120 is rounded by 10, not 100.
GraphRange TimeGraph::ValueRange() const {
  bool any = false;
  double low = 0.0;
  double high = 0.0;
  for (const GraphLine& line : lines_) {
    for (const GraphSample& s : line.samples) {
      if (!any) {
        // Starting from the first sample keeps 0 out of the range when the data never comes near
        // it.
        low = high = s.value;
        any = true;
      }
      low = std::min(low, static_cast<double>(s.value));
      high = std::max(high, static_cast<double>(s.value));
    }
  }
  // The rounding step as an exact power of ten in doubles: a float step would put the
  // rounded ends of a flat graph a rounding error apart instead of equal.
  const double span = high - low;
  double step = kMinStep;
  if (std::isfinite(span) && span > 0.0) {
    const double decade = std::pow(10.0, std::trunc(std::log10(span)));
    step = std::max(span / decade < 1.5 ? decade / 10.0 : decade, kMinStep);
  }
  const double bottom = std::floor(low / step) * step;
  // Truncation moves towards zero, which already rounds a negative maximum up: -12 becomes -10. A
  // positive one needs the extra step: 47 becomes 40, then 50.
  const double multiple = std::trunc(high / step) * step;
  double top = multiple + (high > 0.0 && high > multiple ? step : 0.0);
  // Equal ends would make Draw divide by zero. With no samples, or only zeros, the axis runs from
  // 0 to 1e-6.
  if (!(bottom < top)) top = bottom + std::max(std::fabs(low) * 1e-6, step);
  GraphRange range;
  range.low = static_cast<float>(bottom);
  range.high = static_cast<float>(top);
  // Far from zero the float ends can meet again; the axis must keep some height.
  if (!(range.low < range.high)) range.high = std::nextafter(range.low, std::numeric_limits<float>::infinity());
  range.step = AxisStep(range.high - range.low, 1.5f, range.exponent);
  return range;
}

std::int32_t TimeGraph::Height() const { return minimised ? 14 : static_cast<std::int32_t>(scale * 80.0f); }

void TimeGraph::HandleKey(const std::string& key) {
  if (key == "a") {
    show_average = !show_average;
  } else if (key == "m") {
    show_mid = !show_mid;
  } else if (key == "z") {
    show_zero = !show_zero;
  } else if (key == "i") {
    minimised = !minimised;
  } else if (key == "page_up") {
    // Half steps between 1 and 100 keep an open graph 80 to 8000 pixels high.
    scale = std::min(scale + 0.5f, 100.0f);
  } else if (key == "page_down") {
    scale = std::max(scale - 0.5f, 1.0f);
  }
}

void TimeGraph::Draw(UiCanvas& canvas, UiAssets& assets, std::int32_t pointer_x, std::int32_t pointer_y) const {
  const UiGlyphSize cell = assets.GlyphSizeOrZero(kGraphFont);
  const std::int32_t w = cell.width;
  const std::int32_t h = cell.height;
  canvas.FillRectAlpha(rect, kGraphBackground, kGraphBackgroundCoverage);
  canvas.DrawBevel(rect, 1, false);
  const std::string& title = lines_.front().name;
  const bool plotted =
      std::any_of(lines_.begin(), lines_.end(), [](const GraphLine& l) { return l.samples.size() > 2; });
  // Until some line has three samples only the caption is drawn, the same as for a minimised
  // graph.
  if (minimised || !plotted) {
    canvas.DrawColoredText(assets, kGraphFont, rect.x0 + 2, rect.y0 + 2, units + " vs " + title, kGraphDimTitle);
    return;
  }
  // The margin of two character cells on each side leaves room for the labels and the outer half
  // of the ticks.
  const UiRect plot{rect.x0 + 2 * w, rect.y0 + 2 * h, rect.x1 - 2 * w, rect.y1 - 2 * h};
  if (plot.IsEmpty()) return;
  const GraphRange range = ValueRange();
  // The newest sample sits at the right edge. With a window of 10, a last time of 30 and a plot
  // from x 20 to 220, time 25 lands at 20 + 0.5 * 200 = 120.
  const double start = static_cast<double>(last_time_) - window_;
  const double width = plot.x1 - plot.x0;
  const double height = plot.y1 - plot.y0;
  const double span = static_cast<double>(range.high) - range.low;
  const auto x_of = [&](double t) { return GraphPixel(plot.x0 + (t - start) / window_ * width); };
  // Screen y grows downwards, so the fraction is flipped: range.high lands on plot.y0 and
  // range.low on plot.y1.
  const auto y_of = [&](double v) { return GraphPixel(plot.y0 + (1.0 - (v - range.low) / span) * height); };
  const auto across = [&](double v, std::uint8_t colour) {
    const std::int32_t y = y_of(v);
    canvas.DrawLine(plot.x0, y, plot.x1, y, colour);
  };

  canvas.DrawLine(plot.x0, plot.y1, plot.x0, plot.y0, kGraphAxis);
  canvas.DrawLine(plot.x1, plot.y1, plot.x0, plot.y1, kGraphAxis);
  // This is the middle of the axis, not of the data; the average below covers the first line only.
  if (show_mid) across((static_cast<double>(range.low) + range.high) / 2.0, kGraphMidLine);
  const auto& first = lines_.front().samples;
  if (show_average && !first.empty()) {
    double sum = 0.0;
    for (const GraphSample& s : first) sum += s.value;
    across(sum / static_cast<double>(first.size()), kGraphAverageLine);
  }
  // The plot clip is not set yet, so a zero outside the range would be drawn outside the plot.
  if (show_zero && range.low <= 0.0f && 0.0f <= range.high) across(0.0, kGraphZeroLine);

  std::int32_t time_exponent = 0;
  // A window of 10 gives a step of 1, because 10 would fit only once and the ratio asks for two.
  // kMaxGraphTicks bounds both tick loops.
  const float time_step = AxisStep(window_, 2.0f, time_exponent);
  for (int i = 1; i <= kMaxGraphTicks && static_cast<double>(window_) >= i * static_cast<double>(time_step); ++i) {
    const std::int32_t x = GraphPixel(plot.x0 + i * static_cast<double>(time_step) / window_ * width);
    canvas.DrawLine(x, plot.y1 + w / 2, x, plot.y1 - w / 2, kGraphAxis);
  }
  for (int j = 1;
       j <= kMaxGraphTicks && static_cast<double>(range.high) >= range.low + j * static_cast<double>(range.step); ++j) {
    const std::int32_t y = y_of(range.low + j * static_cast<double>(range.step));
    canvas.DrawLine(plot.x0 + w / 2, y, plot.x0 - w / 2, y, kGraphAxis);
  }

  {
    // The scope closes before the labels, which lie partly in the margin outside the plot.
    UiClipScope scope(canvas);
    canvas.SetClip(IntersectRect(canvas.Clip(), plot));
    for (const GraphLine& line : lines_) {
      for (std::size_t k = 1; k < line.samples.size(); ++k) {
        const GraphSample& a = line.samples[k - 1];
        const GraphSample& b = line.samples[k];
        canvas.DrawLine(x_of(a.time), y_of(a.value), x_of(b.time), y_of(b.value), line.colour);
      }
    }
  }

  // The step is shown with as many decimals as its exponent needs: -2 prints 0.01, and 0 or above
  // prints no decimals.
  const std::string right = FormatAxisNumber(std::trunc(last_time_), 0) + " " + units + " [x" +
                            FormatAxisNumber(time_step, std::clamp(-time_exponent, 0, 13)) + "]";
  canvas.DrawColoredText(assets, kGraphFont, rect.x1 - w * (static_cast<std::int32_t>(right.size()) + 1),
                         rect.y1 - h - 1, right, kGraphLabel);
  canvas.DrawColoredText(assets, kGraphFont, plot.x0 + 1, rect.y1 - h - 1,
                         FormatAxisNumber(std::trunc(start), 0) + " " + units, kGraphLabel);
  canvas.DrawColoredText(assets, kGraphFont, plot.x0 + 2, rect.y0 + 1,
                         FormatAxisNumber(std::trunc(range.high), 0) + " " + title + " [x" +
                             FormatAxisNumber(range.step, std::clamp(-range.exponent, 0, 13)) + "]",
                         kGraphLabel);
  canvas.DrawColoredText(assets, kGraphFont, plot.x0 + 2, plot.y1 - h - 1, FormatAxisNumber(std::trunc(range.low), 0),
                         kGraphLabel);

  if (paused && plot.Contains(pointer_x, pointer_y)) {
    // Reverses x_of and y_of to turn the pointer position back into a time and a value; the checks
    // avoid dividing by a plot without width or height.
    const double fx = width > 0.0 ? (pointer_x - plot.x0) / width : 0.0;
    const double fy = height > 0.0 ? (pointer_y - plot.y0) / height : 0.0;
    const double time = start + fx * window_;
    const double value = range.low + (1.0 - fy) * span;
    DrawTooltip(canvas, assets, pointer_x, pointer_y,
                "(" + FormatAxisNumber(time, 3) + ", " + FormatAxisNumber(value, 3) + ")");
  }
}

// ---- GraphGroup ----

GraphGroup::GraphGroup(std::vector<TimeGraph> graphs_in, std::int32_t x_in, std::int32_t y_in,
                       std::uint32_t visible_count_in)
    : graphs(std::move(graphs_in)), x(x_in), y(y_in), visible_count(std::max<std::uint32_t>(visible_count_in, 1)) {}

// visible_count may be larger than the number of graphs, so loops go through this bound instead.
std::uint32_t GraphGroup::ShownCount() const {
  return static_cast<std::uint32_t>(std::min<std::size_t>(visible_count, graphs.size()));
}

// Stacks the shown graphs without gaps: heights 80 and 14 from y 10 take 10..90 and 90..104.
// Hidden graphs keep their old rectangles, so those must not be used.
std::uint32_t GraphGroup::Layout() {
  const std::uint32_t count = ShownCount();
  std::int64_t top = y;
  for (std::uint32_t i = 0; i < count; ++i) {
    TimeGraph& g = graphs[i];
    const std::int32_t height = g.Height();
    g.rect =
        UiRect{x, GraphPixel(static_cast<double>(top)), x + kGraphWidth, GraphPixel(static_cast<double>(top + height))};
    top += height;
  }
  return count;
}

// Adds up current heights instead of reading the rectangles, so the result is right even before
// Layout has run.
UiRect GraphGroup::Bounds() const {
  std::int64_t height = 0;
  for (std::uint32_t i = 0; i < ShownCount(); ++i) height += graphs[i].Height();
  return UiRect{x, y, x + kGraphWidth, GraphPixel(static_cast<double>(y + height))};
}

// The two keypad keys work on their own, the others need the modifier. False leaves the key to the
// caller; with the modifier held, a key press returns true even if no graph lies under the
// pointer.
bool GraphGroup::HandleKey(const std::string& key, bool down, bool modifier_held, std::int32_t pointer_x,
                           std::int32_t pointer_y) {
  if (!down) return false;
  const auto count = static_cast<std::uint32_t>(graphs.size());
  if (key == "num_plus") {
    visible_count = std::min(visible_count + 1, count);
  } else if (key == "num_minus") {
    // Stops at 1, which also keeps the unsigned count from wrapping below zero.
    visible_count = visible_count <= 2 ? 1 : visible_count - 1;
  } else if (!modifier_held) {
    return false;
  } else if (key == "p") {
    paused = !paused;
    // Hidden graphs are paused too, so one shown later is in the same state as the rest.
    for (TimeGraph& g : graphs) g.paused = paused;
  } else {
    for (std::uint32_t i = 0; i < ShownCount(); ++i) {
      if (graphs[i].rect.Contains(pointer_x, pointer_y)) graphs[i].HandleKey(key);
    }
  }
  // A key can change the number of graphs shown or a height, and either moves the graphs below.
  Layout();
  return true;
}

}  // namespace quorvel::client::ui
