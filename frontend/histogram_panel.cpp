/*
 * Shows which kinds of packet were seen in the last five seconds, as one bar per opcode bucket.
 * AddPacket files samples by time, Update drops old ones and stores the sums in values_, and Draw
 * reads only those sums, so Update must run before Draw for the bars to be current. Depending on
 * `kind`, a bar counts packets or adds up their bytes.
 */
#include "frontend/histogram_panel.h"

#include <algorithm>
#include <cmath>

namespace quorvel::client::ui {
namespace {

constexpr std::uint32_t kExtraOpcode = 85;  // shown in the last bucket
// Added to each packet in the byte histogram, so a 100-byte packet counts as 140.
constexpr std::uint64_t kHeaderBytes = 40;
// Both titles in Draw say five seconds; change them together with this.
constexpr std::uint64_t kSpanMs = 5000;

// Indexed by bucket, so order matters. Too many names fail to compile, but a missing one leaves a
// null pointer, which the tooltip's std::string can't take.
constexpr std::array<const char*, kHistogramBuckets> kBucketNames{
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "ROOT",
    "ACTION_DUMP",
    "ACTION_UPDATE",
    "PING_REQUEST",
    "PING",
    "TRANSIENT_ARRAY",
    "UPDATE_ARRAY",
    "VIEW_UPDATE",
    "ACK1",
    "HUD_MESSAGE",
    "LAG_FIX",
    "HELLO",
    "HIDE_OBJECT",
    "DELETE_OBJECT",
    "WORLD_STATS",
    "PLAYER",
    "TANK",
    "TANK_RESEND_REQUEST",
    "ADD_TO_ROSTER",
    "REMOVE_FROM_ROSTER",
    "UPDATE_STATS",
    "DEATH_NOTICE",
    "BIRTH_NOTICE",
    "COMM_MESSAGE",
    "COMM_MESSAGE_REQUEST",
    "LOGIN",
    "LOGIN_STATUS",
    "MOTD",
    "BEHAVIOR",
    "REINCARNATE",
    "RETARGET",
    "SHIP_STATUS",
    "TEAM_INFO",
    "CARRYING_INFO",
    "UPLINK_INFO",
    "DROP_REQUEST",
    "SPACE_MAP_UPDATE",
    "SUPPLY_SHIP_INFO",
    "WEAPON_DEMAND",
    "GAME_CLOCK",
    "WARP_STATUS",
    "CONTINUOUS_SOUND",
    "TRANSLATION",
    "ACK2",
    "MODEM",
    "VIEWPOINT_INFO",
    "STRING_VALUE",
    "VERSION_ERROR",
    "DOCKING",
    "WANT_UPDATES",
    "BEACON_REQUEST",
    "BEACON_MODIFY",
    "BEACON_STATUS",
    "BEACON_DELETE",
    "LOAD_STATUS",
    "DEBUG_COORDS",
};

}  // namespace

// Opcodes below the last bucket map to themselves. The last bucket is reserved for kExtraOpcode,
// so the opcode equal to its index gives -1, as do other high ones.
std::int32_t HistogramBucket(std::uint32_t opcode) {
  if (opcode < kHistogramBuckets - 1) return static_cast<std::int32_t>(opcode);
  if (opcode == kExtraOpcode) return static_cast<std::int32_t>(kHistogramBuckets - 1);
  return -1;
}

const char* HistogramBucketName(std::size_t bucket) { return bucket < kHistogramBuckets ? kBucketNames[bucket] : ""; }

HistogramPanel::HistogramPanel(UiRect rect_in, float scale_in, std::uint8_t kind_in)
    : rect(rect_in), scale(scale_in), kind(kind_in) {}

void HistogramPanel::AddPacket(std::uint64_t time, std::uint32_t opcode, std::uint64_t bytes) {
  const std::int32_t bucket = HistogramBucket(opcode);
  // Packets arriving while paused are lost, not queued. Pausing stops only the intake: Update
  // still ages the old samples, so the bars sink.
  if (bucket < 0 || paused) return;
  const double value = kind == kHistogramCount ? 1.0 : static_cast<double>(bytes) + kHeaderBytes;
  buckets_[static_cast<std::size_t>(bucket)].Add(time, value);
}

void HistogramPanel::Update(std::uint64_t now) {
  for (std::size_t b = 0; b < kHistogramBuckets; ++b) {
    buckets_[b].Prune(now);
    values_[b] = buckets_[b].Sum(now, kSpanMs);
  }
}

// values_ is cleared too, or Draw would show the old sums until the next Update.
void HistogramPanel::Clear() {
  for (SampleWindow& bucket : buckets_) bucket.Clear();
  values_.fill(0.0);
}

// Page keys move the scale in steps of 0.5 between 1 and 100. The bottom edge is then derived from
// the top, so a scale of 1.5 makes the panel 150 pixels high.
void HistogramPanel::HandleModifiedKey(const std::string& key) {
  if (key == "p") {
    paused = !paused;
  } else if (key == "i") {
    minimised = !minimised;
  } else if (key == "page_up") {
    scale = std::min(scale + 0.5f, 100.0f);
  } else if (key == "page_down") {
    scale = std::max(scale - 0.5f, 1.0f);
  }
  rect.y1 = GraphPixel(static_cast<double>(rect.y0) + static_cast<std::int32_t>(scale * 100.0f));
}

void HistogramPanel::Draw(UiCanvas& canvas, UiAssets& assets, std::int32_t pointer_x, std::int32_t pointer_y) const {
  const UiGlyphSize cell = assets.GlyphSizeOrZero(kGraphFont);
  const std::int32_t w = cell.width;
  const std::int32_t h = cell.height;
  canvas.FillRectAlpha(rect, kGraphBackground, kGraphBackgroundCoverage);
  canvas.DrawBevel(rect, 1, false);
  const UiRect plot{rect.x0 + 2 * w, rect.y0 + 2 * h, rect.x1 - 2 * w, rect.y1 - 2 * h};
  const char* title =
      kind == kHistogramCount ? "5 Second Packet Count Histogram" : "5 Second Total Packet Size Histogram (bytes)";
  canvas.DrawColoredText(assets, kGraphFont, rect.x0 + 10 * w, rect.y0 + 2, title,
                         minimised ? kGraphDimTitle : kGraphLabel);
  // Minimising doesn't shrink the panel: the background, bevel and dimmed title are already drawn,
  // and only the plot is skipped.
  if (minimised || plot.IsEmpty()) return;

  const double most = *std::max_element(values_.begin(), values_.end());
  std::int32_t exponent = 0;
  const double decade = AxisStep(static_cast<float>(most), 1.5f, exponent);
  const double multiple = std::trunc(most / decade) * decade;
  // Rounds the tallest bar up to a whole step. With a step of 10, 37 gives a top of 40, while 30
  // stays 30. The tiny floor keeps the divisions by top valid when no packets were seen.
  const double top = std::max(multiple + (most > 0.0 && most > multiple ? decade : 0.0), 1e-6);
  // Overwrites exponent from the call above; the label below needs the one that belongs to the
  // grid.
  const float grid = AxisStep(static_cast<float>(top), 1.5f, exponent);
  const double height = plot.y1 - plot.y0;

  canvas.DrawLine(plot.x0, plot.y0, plot.x0, plot.y1, kGraphAxis);
  canvas.DrawLine(plot.x0, plot.y1, plot.x1, plot.y1, kGraphAxis);
  for (int i = 1; i <= kMaxGraphTicks && top >= i * static_cast<double>(grid); ++i) {
    // Screen y grows downward, hence 1 minus the fraction: with top 40 and grid 10, the first tick
    // sits 75% of the way down.
    const std::int32_t y = GraphPixel(plot.y0 + (1.0 - i * static_cast<double>(grid) / top) * height);
    canvas.DrawLine(plot.x0 + w / 2, y, plot.x0 - w / 2, y, kGraphAxis);
  }
  const std::int32_t bar = (plot.x1 - plot.x0 + 1) / static_cast<std::int32_t>(kHistogramBuckets);
  // Integer division gives 0 on a plot with fewer pixels than buckets. Returning here also
  // protects the division by bar in the tooltip code.
  if (bar < 1) return;
  const std::uint8_t even = UiColorRamp(canvas.Palette(), 4, 0.85);
  const std::uint8_t odd = UiColorRamp(canvas.Palette(), 5, 0.85);
  for (std::size_t b = 0; b < kHistogramBuckets; ++b) {
    const auto i = static_cast<std::int32_t>(b);
    const UiRect r{plot.x0 + i * bar, GraphPixel(plot.y0 + (1.0 - values_[b] / top) * height), plot.x0 + (i + 1) * bar,
                   plot.y1};
    canvas.FillRect(r, b % 2 == 0 ? even : odd);
  }
  // Shows the value of one tick. A negative exponent sets the decimals, so -2 asks for 2, while
  // zero or more asks for none.
  canvas.DrawColoredText(assets, kGraphFont, plot.x0 - 2, rect.y0 + h,
                         "[x" + FormatAxisNumber(grid, std::clamp(-exponent, 0, 13)) + "]",
                         UiColorRamp(canvas.Palette(), 1, 0.85));
  if (pointer_x >= plot.x0 && pointer_x <= plot.x1 && pointer_y >= plot.y0 && pointer_y <= plot.y1) {
    const auto bucket = static_cast<std::size_t>((pointer_x - plot.x0) / bar);
    // The rounded-down bar width can leave spare pixels right of the last bar, where the computed
    // index runs past the arrays.
    if (bucket < kHistogramBuckets) {
      DrawTooltip(canvas, assets, pointer_x, pointer_y,
                  std::string(kBucketNames[bucket]) + ": " + FormatAxisNumber(values_[bucket], 0));
    }
  }
}

}  // namespace quorvel::client::ui
