#pragma once

// 64 bars of five-second sums of the received messages by opcode: opcodes 0..62
// in their own bucket and opcode 85 in bucket 63; counted (kind 0) or summed by
// size plus 40 bytes of headers (kind 1).

#include <array>
#include <cstdint>
#include <string>

#include "frontend/time_graph.h"
#include "ui/ui_assets.h"
#include "ui/ui_canvas.h"

namespace quorvel::client::ui {

inline constexpr std::size_t kHistogramBuckets = 64;
inline constexpr std::uint8_t kHistogramCount = 0;
inline constexpr std::uint8_t kHistogramSize = 1;

/// The bucket of an opcode, or -1 for an opcode no bucket shows.
std::int32_t HistogramBucket(std::uint32_t opcode);
/// The hover read-out's name of bucket 0..63.
const char* HistogramBucketName(std::size_t bucket);

class HistogramPanel {
 public:
  HistogramPanel(UiRect rect, float scale, std::uint8_t kind);

  void AddPacket(std::uint64_t time, std::uint32_t opcode, std::uint64_t bytes);
  /// Drops old entries and takes every bucket's five-second sum at `now`.
  void Update(std::uint64_t now);
  void Clear();
  void Draw(UiCanvas& canvas, UiAssets& assets, std::int32_t pointer_x, std::int32_t pointer_y) const;
  /// With the modifier held: "p" pause, "i" minimise, "page_up"/"page_down" scale; the
  /// panel's height follows the scale afterwards.
  void HandleModifiedKey(const std::string& key);

  UiRect rect;
  bool paused = false;
  bool minimised = false;
  float scale = 1.0f;
  std::uint8_t kind = kHistogramCount;

  const std::array<SampleWindow, kHistogramBuckets>& Buckets() const { return buckets_; }
  const std::array<double, kHistogramBuckets>& Values() const { return values_; }

 private:
  std::array<SampleWindow, kHistogramBuckets> buckets_;
  std::array<double, kHistogramBuckets> values_{};
};

}  // namespace quorvel::client::ui
