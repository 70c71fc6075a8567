/*
 * Covers the path from timed samples to pixels for the line graphs and the packet histogram.
 * SampleWindow keeps recent values and sums them, AxisStep and ValueRange choose the scale, and
 * the draw tests read palette indices back from a 640 by 480 canvas. GraphGroup stacks graphs and
 * routes keys by pointer position, so its layout must be current before a key is handled.
 * HistogramPanel takes packets first and shows them in its values only after Update.
 */
#include "frontend/time_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frontend/histogram_panel.h"
#include "tests/ui/ui_test_folder.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

// Copies the window in index order, which runs from the oldest entry to the newest.
std::vector<TimedValue> EntriesOf(const SampleWindow& w) {
  std::vector<TimedValue> out;
  for (std::size_t i = 0; i < w.Size(); ++i) out.push_back(w.At(i));
  return out;
}

TEST(SampleWindowTest, AddMergesRestartsAndKeepsFiveSeconds) {
  SampleWindow w;
  w.Add(100, 1.0);
  w.Add(100, 2.0);
  ASSERT_EQ(w.Size(), 1u);
  EXPECT_EQ(w.At(0).value, 3.0);
  // An earlier time discards what was held and starts afresh, so the sum below is 5 and not 8.
  w.Add(90, 5.0);  // time went back
  ASSERT_EQ(w.Size(), 1u);
  EXPECT_EQ(w.At(0).time, 90u);
  EXPECT_EQ(w.Sum(90, 5000), 5.0);

  SampleWindow keep;
  keep.Add(0, 1.0);
  keep.Add(5000, 1.0);  // exactly five seconds older stays
  EXPECT_EQ(keep.Size(), 2u);
  // The entry at 0 is now 6000 old and goes, while the one at 5000 is only 1000 old and stays.
  keep.Add(6000, 1.0);
  ASSERT_EQ(keep.Size(), 2u);
  EXPECT_EQ(keep.At(0).time, 5000u);
  // The bad value must not advance the time either: at 12000 both kept entries would be more than
  // five seconds old and vanish.
  keep.Add(12000, std::numeric_limits<double>::quiet_NaN());  // dropped whole
  EXPECT_EQ(keep.Size(), 2u);
  EXPECT_EQ(keep.Sum(6000, 5000), 2.0);
}

TEST(SampleWindowTest, SumCountsEntriesNotAfterNowWithinTheSpan) {
  SampleWindow w;
  w.Add(1000, 1.0);
  w.Add(2000, 2.0);
  w.Add(3000, 4.0);
  w.Add(4000, 8.0);
  struct Case {
    std::uint64_t now;
    std::uint64_t span;
    double sum;
  };
  // The values are powers of two, so a sum tells exactly which entries were counted. At 3500 with
  // span 1500 the range is 2000 to 3500, both ends included: 2 + 4 = 6. The rows with now 500 and
  // with the largest span would wrap if the span were simply subtracted from now.
  const std::vector<Case> cases = {
      {4000, 0, 8.0},    {4000, 1000, 12.0}, {3500, 1000, 4.0},   {3500, 1500, 6.0},
      {500, 5000, 0.0},  {10000, 10000, 15}, {3000, 3000, 7.0},   {1500, 5000, 1.0},
      {9000, 4999, 0.0}, {9000, 5000, 8.0},  {4000, ~0ull, 15.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.span));
    EXPECT_EQ(w.Sum(c.now, c.span), c.sum);
    EXPECT_EQ(w.SumByScan(c.now, c.span), c.sum);
  }
  w.Prune(6500);  // 1000 is 5500 older, 2000 only 4500
  EXPECT_EQ(EntriesOf(w).front().time, 2000u);
  EXPECT_EQ(w.Sum(6500, 5000), 14.0);
  w.Prune(100000);
  EXPECT_EQ(w.Size(), 0u);
  // Adding after everything was pruned shows that no remainder of the old total is left behind.
  w.Add(100000, 3.0);
  EXPECT_EQ(w.Sum(100000, 10), 3.0);
}

// Compares the fast sum with the plain scan at several spans. A step of 0 makes entries merge, and
// the fixed seed repeats the same feed on the same library.
TEST(SampleWindowTest, RunningTotalAgreesWithTheScanOverALongFeed) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> step(0, 3);
  std::uniform_int_distribution<int> size(1, 3000);
  SampleWindow w;
  std::uint64_t t = 0;
  for (int i = 0; i < 40000; ++i) {
    t += static_cast<std::uint64_t>(step(random));
    // Large values now and then push the running total past its rebuild point.
    const double value = i % 997 == 0 ? 4e11 : static_cast<double>(size(random));
    w.Add(t, value);
    if (i % 101 == 0) {
      for (const std::uint64_t span : {0ull, 500ull, 1000ull, 5000ull}) {
        // Exact equality is fair because all values are whole numbers and their sums here stay
        // small enough for a double to hold exactly.
        ASSERT_EQ(w.Sum(t, span), w.SumByScan(t, span)) << i << " " << span;
        // Asks for a moment before the newest entry, so later entries must be left out. While t is
        // below 700 the unsigned subtraction wraps to a huge time, and both sums must agree there
        // too.
        ASSERT_EQ(w.Sum(t - 700, span), w.SumByScan(t - 700, span)) << i << " " << span;
      }
    }
  }
}

TEST(AxisStepTest, Table) {
  struct Case {
    float value;
    float ratio;
    float step;
    std::int32_t exponent;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The step is the largest power of ten not above value / ratio, but at least 1e-6. 20 / 2 = 10
  // gives 10, while 15 / 2 = 7.5 gives 1. Zero, negative, NaN and infinite values all take the
  // smallest step.
  const std::vector<Case> cases = {
      {20, 2, 10, 1},         {15, 2, 1, 0},          {0, 1.5f, 1e-6f, -6},     {-5, 1.5f, 1e-6f, -6},
      {nan, 1.5f, 1e-6f, -6}, {inf, 1.5f, 1e-6f, -6}, {0.5f, 1.5f, 0.1f, -1},   {8, 1.5f, 1, 0},
      {1000, 1.5f, 100, 2},   {1500, 1.5f, 1000, 3},  {1e-7f, 1.5f, 1e-6f, -6}, {1.2e-6f, 1.5f, 1e-6f, -6},
      {20, 2.5f, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.ratio));
    // Starts at a value no row expects, so an exponent that was never written shows up.
    std::int32_t exponent = 99;
    EXPECT_FLOAT_EQ(AxisStep(c.value, c.ratio, exponent), c.step);
    EXPECT_EQ(exponent, c.exponent);
  }
}

TEST(AxisStepTest, FormatAxisNumberClampsThePrecision) {
  EXPECT_EQ(FormatAxisNumber(3.14159, 3), "3.142");
  // A negative precision counts as 0, so 2.7 rounds to 3.
  EXPECT_EQ(FormatAxisNumber(2.7, -4), "3");
  EXPECT_EQ(FormatAxisNumber(1e-6, 6), "0.000001");
  EXPECT_EQ(FormatAxisNumber(1.0, 20), "1.0000000000000");
  EXPECT_EQ(FormatAxisNumber(1e20, 0), "100000000000000000000");
  // -0.25 is exact in binary and lies midway, so the tie goes to the even digit.
  EXPECT_EQ(FormatAxisNumber(-0.25, 1), "-0.2");
}

TEST(TimeGraphTest, ConstructionNeedsAWindowAndALine) {
  EXPECT_THROW(TimeGraph("t", 0.0f, {MakeGraphLine("", 1, 0.0f)}), std::invalid_argument);
  EXPECT_THROW(TimeGraph("t", std::numeric_limits<float>::quiet_NaN(), {MakeGraphLine("", 1, 0.0f)}),
               std::invalid_argument);
  EXPECT_THROW(TimeGraph("t", 1.0f, {}), std::invalid_argument);
  const TimeGraph g("title", 5.0f, {MakeGraphLine("old", 1, 0.0f), MakeGraphLine("b", 15, 0.2f)});
  // The graph's title replaces the name given to its first line.
  EXPECT_EQ(g.Lines()[0].name, "title");
  EXPECT_EQ(g.Lines()[1].colour, 193);
}

TEST(TimeGraphTest, AddSamplesRefusesBadInputAndRestartsWhenTimeGoesBack) {
  TimeGraph g("t", 20.0f, {MakeGraphLine("", 1, 0.0f), MakeGraphLine("", 2, 0.0f), MakeGraphLine("", 3, 0.0f)});
  // Two values for three lines, one NaN among three values, and an infinite time: each batch is
  // refused as a whole. Storing only its good values would leave the lines with different sample
  // times.
  g.AddSamples(1.0f, {1, 2});
  g.AddSamples(1.0f, {1, std::numeric_limits<float>::quiet_NaN(), 3});
  g.AddSamples(std::numeric_limits<float>::infinity(), {1, 2, 3});
  EXPECT_TRUE(g.Lines()[0].samples.empty());
  for (int t = 0; t <= 30; ++t) g.AddSamples(static_cast<float>(t), {1, 2, 3});
  EXPECT_EQ(g.Lines()[2].samples.size(), 21u);  // 10..30: only older than the window goes
  EXPECT_EQ(g.Lines()[2].samples.front().time, 10.0f);
  g.paused = true;
  g.AddSamples(31.0f, {1, 2, 3});
  EXPECT_EQ(g.LastTime(), 30.0f);
  g.paused = false;
  // Going back from 30 to 5 empties every line before the new sample is stored.
  g.AddSamples(5.0f, {4, 5, 6});
  ASSERT_EQ(g.Lines()[1].samples.size(), 1u);
  EXPECT_EQ(g.Lines()[1].samples.front().value, 5.0f);
  EXPECT_EQ(g.LastTime(), 5.0f);
}

TEST(TimeGraphTest, ValueRangeTable) {
  struct Case {
    const char* name;
    std::vector<float> values;
    float low;
    float high;
    float step;
  };
  // The bottom is rounded down and the top up to multiples of the step. For -42 to -17 the spread
  // of 25 gives step 10, so the range becomes -50 to -10. Without samples the range still has a
  // height of 1e-6, which keeps later scaling from dividing by zero.
  const std::vector<Case> cases = {
      {"no samples", {}, 0.0f, 1e-6f, 1e-6f},
      {"0.2 to 7.9", {0.2f, 7.9f}, 0.0f, 8.0f, 1.0f},
      {"-2.5 to 3", {-2.5f, 3.0f}, -3.0f, 3.0f, 1.0f},
      {"hundredths", {0.05f, 0.12f}, 0.05f, 0.12f, 0.01f},
      {"negative only", {-42.0f, -17.0f}, -50.0f, -10.0f, 10.0f},
      {"large", {120.0f, 980.0f}, 100.0f, 1000.0f, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeGraph g("t", 20.0f, {MakeGraphLine("", 1, 0.0f)});
    for (std::size_t i = 0; i < c.values.size(); ++i) g.AddSamples(static_cast<float>(i), {c.values[i]});
    const GraphRange r = g.ValueRange();
    EXPECT_NEAR(r.low, c.low, 1e-6);
    EXPECT_NEAR(r.high, c.high, 1e-5);
    EXPECT_NEAR(r.step, c.step, 1e-9);
  }
  // All samples equal: the top lies max(|low| x 1e-6, 1e-6) above the bottom.
  for (const float v : {5.0f, -5.0f, 0.0f, 0.25f, 3000.0f}) {
    SCOPED_TRACE(v);
    TimeGraph g("t", 20.0f, {MakeGraphLine("", 1, 0.0f)});
    g.AddSamples(1.0f, {v});
    g.AddSamples(2.0f, {v});
    const GraphRange r = g.ValueRange();
    EXPECT_NEAR(r.low, v, 1e-5);
    // The tolerance grows with the value because neighbouring floats lie further apart there: near
    // 3000 the gap is about 0.00024.
    EXPECT_NEAR(static_cast<double>(r.high) - r.low, std::max(std::fabs(v) * 1e-6, 1e-6), 2e-7 + std::fabs(v) * 1e-7);
  }
}

TEST(TimeGraphTest, GroupLayoutKeysAndBounds) {
  std::vector<TimeGraph> graphs;
  graphs.reserve(3);
  for (int i = 0; i < 3; ++i) graphs.emplace_back("g", 20.0f, std::vector<GraphLine>{MakeGraphLine("", 1, 0.0f)});
  GraphGroup group(std::move(graphs), 10, 20, 2);
  EXPECT_EQ(group.Layout(), 2u);
  // Each graph is 80 high at scale 1, so the second starts at 20 + 80 = 100.
  EXPECT_EQ(group.graphs[1].rect, (UiRect{10, 100, 560, 180}));
  EXPECT_EQ(group.Bounds(), (UiRect{10, 20, 560, 180}));
  EXPECT_FALSE(group.HandleKey("num_plus", false, false, 0, 0));
  EXPECT_TRUE(group.HandleKey("num_plus", true, false, 0, 0));
  // All three graphs are already visible, yet the key still counts as handled and the number stays
  // at 3.
  EXPECT_TRUE(group.HandleKey("num_plus", true, false, 0, 0));
  EXPECT_EQ(group.visible_count, 3u);
  EXPECT_FALSE(group.HandleKey("i", true, false, 50, 50));  // keys need the modifier
  EXPECT_TRUE(group.HandleKey("i", true, true, 50, 110));   // the second graph is under the pointer
  EXPECT_TRUE(group.graphs[1].minimised);
  EXPECT_FALSE(group.graphs[0].minimised);
  // A minimised graph takes 14 rows, which moves the third one up to 100 + 14 = 114.
  EXPECT_EQ(group.graphs[2].rect, (UiRect{10, 114, 560, 194}));
  // The pointer at 0, 0 lies on no graph, and the last graph is still paused.
  EXPECT_TRUE(group.HandleKey("p", true, true, 0, 0));
  EXPECT_TRUE(group.graphs[2].paused);
  // More presses than needed, to reach the upper limit of the scale. At 100 the first graph is 80
  // * 100 = 8000 high, and the pointer at y 30 stays on it while it grows.
  for (int i = 0; i < 250; ++i) group.HandleKey("page_up", true, true, 50, 30);
  EXPECT_EQ(group.graphs[0].scale, 100.0f);
  EXPECT_EQ(group.Bounds().y1, 20 + 8000 + 14 + 80);
  EXPECT_TRUE(group.HandleKey("num_minus", true, false, 0, 0));
  EXPECT_EQ(group.visible_count, 2u);
  EXPECT_TRUE(group.HandleKey("num_minus", true, false, 0, 0));
  // One graph remains visible at least, so this press is handled without effect.
  EXPECT_TRUE(group.HandleKey("num_minus", true, false, 0, 0));
  EXPECT_EQ(group.visible_count, 1u);
}

TEST(DrawLineTest, ClipsBeforePlotting) {
  struct Case {
    const char* name;
    UiRect clip;
    UiPoint a;
    UiPoint b;
    std::vector<UiPoint> pixels;
  };
  const UiRect whole{0, 0, 639, 479};
  std::vector<UiPoint> row;
  for (int x = 0; x <= 10; ++x) row.push_back({x, 5});
  std::vector<UiPoint> diagonal;
  for (int i = 10; i <= 20; ++i) diagonal.push_back({i, i});
  // Clip edges are inclusive: 10 to 20 leaves 11 diagonal pixels. The corner case runs along x + y
  // = 15, while the nearest clip corner has a sum of 20. A clip whose right edge lies before its
  // left one draws nothing.
  const std::vector<Case> cases = {
      {"left end cut", whole, {-10, 5}, {10, 5}, row},
      {"reversed", whole, {10, 5}, {-10, 5}, row},
      {"diagonal through a small clip", {10, 10, 20, 20}, {0, 0}, {30, 30}, diagonal},
      {"parallel and outside", {10, 10, 20, 20}, {0, 5}, {30, 5}, {}},
      {"misses a corner", {10, 10, 20, 20}, {0, 15}, {15, 0}, {}},
      {"steep line", {0, 0, 639, 2}, {3, -100}, {3, 100}, {{3, 0}, {3, 1}, {3, 2}}},
      {"empty clip", {5, 5, 4, 4}, {0, 0}, {30, 30}, {}},
      {"one point", whole, {7, 7}, {7, 7}, {{7, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiCanvas canvas(testing::SampleUiPalette(), 640, 480, true);
    canvas.Clear(0);
    canvas.SetClip(c.clip);
    canvas.DrawLine(c.a.x, c.a.y, c.b.x, c.b.y, 9);
    std::vector<UiPoint> drawn;
    // Scans row by row from the left, so the result does not depend on the direction of drawing,
    // and expected pixels must be listed in that order.
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (canvas.Indices()[static_cast<std::size_t>(y) * 640 + x] == 9) drawn.push_back({x, y});
      }
    }
    EXPECT_EQ(drawn, c.pixels);
  }
  // Far-off end points: clipped in doubles, nothing lands outside the clip.
  UiCanvas canvas(testing::SampleUiPalette(), 640, 480, true);
  canvas.Clear(0);
  canvas.SetClip({0, 0, 3, 0});
  // The ends are 4000000000 apart, more than a 32-bit signed difference can hold.
  canvas.DrawLine(-2000000000, 0, 2000000000, 0, 9);
  int inside = 0;
  int total = 0;
  for (std::size_t i = 0; i < canvas.Indices().size(); ++i) {
    total += canvas.Indices()[i] == 9;
    inside += canvas.Indices()[i] == 9 && i <= 3;
  }
  // The clip has four pixels, and one may be lost to rounding at the cut ends.
  EXPECT_GE(inside, 3);
  EXPECT_EQ(inside, total);
}

class GraphDrawTest : public ::testing::Test {
 protected:
  GraphDrawTest() : assets_(folder_.Root()), canvas_(assets_.Palette(), 640, 480, true) { canvas_.Clear(0); }

  // Does no range check, so callers must keep x within 0 to 639 and y within 0 to 479.
  std::uint8_t At(std::int32_t x, std::int32_t y) const {
    return canvas_.Indices()[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
  }
  int CountIn(const UiRect& r, std::uint8_t index) const {
    int n = 0;
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) n += At(x, y) == index;
    }
    return n;
  }

  // The declaration order matters: the assets read from the folder and the canvas takes its
  // palette from the assets, so each must be built before the next.
  testing::UiTestFolder folder_;
  UiAssets assets_;
  UiCanvas canvas_;
};

// Two samples are not enough for a plot: no axes and no line in colour 140, only the dimmed
// caption on the background.
TEST_F(GraphDrawTest, AGraphWithFewSamplesShowsOnlyItsCaption) {
  TimeGraph g("caption", 20.0f, {MakeGraphLine("", 11, 0.1f)});
  g.rect = UiRect{0, 0, 550, 80};
  g.AddSamples(1.0f, {1.0f});
  g.AddSamples(2.0f, {3.0f});
  g.Draw(canvas_, assets_, 0, 0);
  const UiGlyphSize cell = assets_.GlyphSize(kGraphFont);
  EXPECT_GT(CountIn(g.rect, kGraphDimTitle), 0);
  EXPECT_EQ(CountIn(g.rect, kGraphAxis), 0);
  EXPECT_EQ(CountIn(g.rect, 140), 0);
  EXPECT_EQ(At(2 * cell.width, 40), kGraphBackground);
}

TEST_F(GraphDrawTest, APlottedGraphDrawsAxesItsLineAndAPausedReadOut) {
  TimeGraph g("ramp", 20.0f, {MakeGraphLine("", 11, 0.1f)});
  g.rect = UiRect{0, 100, 550, 260};
  for (int t = 10; t <= 30; ++t) g.AddSamples(static_cast<float>(t), {static_cast<float>(t)});
  const UiGlyphSize cell = assets_.GlyphSize(kGraphFont);
  // The plot lies two character cells inside the graph on every side. The tests recompute this
  // margin, so a change to it in the drawing code must be made here too.
  const UiRect plot{2 * cell.width, 100 + 2 * cell.height, 550 - 2 * cell.width, 260 - 2 * cell.height};
  const int px = (plot.x0 + plot.x1) / 2;
  const int py = (plot.y0 + plot.y1) / 2;
  g.Draw(canvas_, assets_, px, py);
  // The value 20 at time 20 lies in the middle of the plot: range 10..30 over 10..30 s.
  EXPECT_EQ(At(px, py), 140);
  // Both axis samples lie away from the ramp, which starts in the lower left corner and would
  // otherwise cover the axis colour.
  EXPECT_EQ(At(plot.x0, (plot.y0 + 3 * plot.y1) / 4), kGraphAxis);
  EXPECT_EQ(At((3 * plot.x0 + plot.x1) / 4, plot.y1), kGraphAxis);
  // The pointer is on the plot, but a running graph shows no read-out.
  EXPECT_EQ(CountIn(g.rect, kGraphTooltip), 0);
  EXPECT_EQ(CountIn(UiRect{0, 0, 639, 99}, 140), 0);  // nothing leaves the plot

  g.paused = true;
  g.show_zero = true;  // zero is outside 10..30: no zero line
  g.Draw(canvas_, assets_, px, py);
  // The read-out starts 8 pixels to the right of the pointer.
  EXPECT_GT(CountIn(UiRect{px + 8, py, 639, py + cell.height}, kGraphTooltip), 0);
  EXPECT_EQ(CountIn(g.rect, kGraphZeroLine), 0);
  g.show_mid = true;
  g.Draw(canvas_, assets_, 0, 0);
  EXPECT_EQ(At(plot.x0 + 5, py), kGraphMidLine);
}

TEST(HistogramPanelTest, BucketsAndFeeding) {
  struct Case {
    std::uint32_t opcode;
    std::int32_t bucket;
  };
  for (const Case& c :
       std::vector<Case>{{0, 0}, {14, 14}, {62, 62}, {63, -1}, {70, -1}, {85, 63}, {86, -1}, {255, -1}}) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(HistogramBucket(c.opcode), c.bucket);
  }
  EXPECT_STREQ(HistogramBucketName(14), "UPDATE_ARRAY");
  EXPECT_STREQ(HistogramBucketName(36), "BEHAVIOR");
  EXPECT_STREQ(HistogramBucketName(63), "DEBUG_COORDS");

  HistogramPanel count(UiRect{0, 64, 550, 164}, 1.0f, kHistogramCount);
  HistogramPanel size(UiRect{0, 164, 550, 264}, 1.0f, kHistogramSize);
  for (HistogramPanel* p : {&count, &size}) {
    p->AddPacket(1000, 14, 100);
    p->AddPacket(3000, 14, 100);
    p->AddPacket(3000, 85, 10);
    p->AddPacket(3000, 70, 10);
    p->AddPacket(7000, 14, 60);
    p->Update(7000);
  }
  // The packets at 3000 and 7000 remain, hence 2.
  EXPECT_EQ(count.Values()[14], 2.0);  // 1000 is more than five seconds old at 7000
  EXPECT_EQ(count.Values()[63], 1.0);
  // Size mode adds 40 to each packet's length: 100 + 40 and 60 + 40.
  EXPECT_EQ(size.Values()[14], 140.0 + 100.0);
  EXPECT_EQ(size.Values()[63], 50.0);
  double total = 0;
  for (const double v : count.Values()) total += v;
  // The sum is 2 + 1, which proves that the packet with opcode 70 landed in no bucket.
  EXPECT_EQ(total, 3.0);

  count.paused = true;
  // While paused, packets are ignored and the shown values stay, but Clear still empties both the
  // values and the stored samples.
  count.AddPacket(7000, 14, 1);
  count.Update(7000);
  EXPECT_EQ(count.Values()[14], 2.0);
  count.Clear();
  EXPECT_EQ(count.Values()[14], 0.0);
  EXPECT_EQ(count.Buckets()[14].Size(), 0u);
}

TEST_F(GraphDrawTest, AnEmptyHistogramDrawsFlatBarsAndAHoverReadOut) {
  HistogramPanel panel(UiRect{0, 64, 550, 164}, 1.0f, kHistogramCount);
  panel.Update(1000);
  const UiGlyphSize cell = assets_.GlyphSize(kGraphFont);
  const UiRect plot{2 * cell.width, 64 + 2 * cell.height, 550 - 2 * cell.width, 164 - 2 * cell.height};
  // The width is shared among 64 bars by whole-number division, so a few columns may remain unused
  // at the right.
  const int bar = (plot.x1 - plot.x0 + 1) / 64;
  panel.Draw(canvas_, assets_, 0, 0);
  const std::uint8_t even = UiColorRamp(assets_.Palette(), 4, 0.85);
  const std::uint8_t odd = UiColorRamp(assets_.Palette(), 5, 0.85);
  EXPECT_EQ(At(plot.x0 + bar / 2, plot.y1), even);
  EXPECT_EQ(At(plot.x0 + bar + bar / 2, plot.y1), odd);
  // An empty bar is a single pixel row high, so the row above the bottom must have another colour.
  EXPECT_NE(At(plot.x0 + bar / 2, plot.y1 - 1), even);
  EXPECT_EQ(At(plot.x0, (plot.y0 + plot.y1) / 2), kGraphAxis);
  EXPECT_EQ(CountIn(panel.rect, kGraphTooltip), 0);

  // A packet of length 0 still counts as one in count mode.
  panel.AddPacket(1000, 3, 0);
  panel.Update(1000);
  panel.Draw(canvas_, assets_, plot.x0 + 3 * bar + 1, plot.y0 + 2);
  // Bucket 3 is now the tallest bar: it reaches the top of the plot.
  EXPECT_EQ(At(plot.x0 + 3 * bar + bar / 2, plot.y0), odd);
  EXPECT_GT(CountIn(UiRect{plot.x0 + 3 * bar + 9, plot.y0, 639, plot.y0 + cell.height}, kGraphTooltip), 0);

  panel.minimised = true;
  // Wipes the bars drawn before, which would otherwise be counted although the minimised panel
  // draws only its caption.
  canvas_.Clear(0);
  panel.Draw(canvas_, assets_, 0, 0);
  EXPECT_EQ(CountIn(panel.rect, even), 0);
  EXPECT_GT(CountIn(panel.rect, kGraphDimTitle), 0);
}

}  // namespace
}  // namespace quorvel::client::ui
