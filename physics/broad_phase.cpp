#include "physics/broad_phase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "physics/work_budget.h"

namespace quorvel::client::physics {
namespace {

// A disc covering more cells than this is near everything: a few huge ones
// cost a pass each, as every pass did before.
constexpr std::int64_t kEntryCells = 64;
// A query covering more cells than this takes every entry.
constexpr std::int64_t kQueryCells = 1024;
// Cell coordinates must fit the 32-bit halves of a key.
constexpr double kCellLimit = 1073741824.0;  // 2^30
// Far above the relative rounding (1e-16) of the exact tests' sums and
// differences, and of the cell arithmetic here.
constexpr double kSlack = 1e-9;

// Up to this many entries a pass over all of them costs less than the grid.
constexpr std::size_t kFewEntries = 32;

std::uint64_t CellKey(std::int64_t x, std::int64_t y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(y));
}

// Bit for bit, so the span of one is the other's: a NaN matches itself.
bool SameDisc(const ReachDisc& a, const ReachDisc& b) {
  return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
         std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
         std::bit_cast<std::uint64_t>(a.radius) == std::bit_cast<std::uint64_t>(b.radius);
}

}  // namespace

std::size_t BroadPhase::SlotOf(std::uint64_t key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
  while (slots_[at].stamp == stamp_ && slots_[at].key != key) at = (at + 1) & mask;
  return at;
}

void BroadPhase::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
  for (const Slot& slot : old) {
    if (slot.stamp == stamp_) slots_[SlotOf(slot.key)] = slot;
  }
  inserted_valid_ = false;
}

BroadPhase::Span BroadPhase::SpanOf(const ReachDisc& disc, std::int64_t max_cells) const {
  Span span;
  span.everywhere = true;
  if (!std::isfinite(disc.x) || !std::isfinite(disc.y) || !std::isfinite(disc.radius)) return span;
  // A negative radius shrinks the other's reach in the exact tests; as zero
  // the square only grows.
  double r = std::max(disc.radius, 0.0);
  r += (std::fabs(disc.x) + std::fabs(disc.y) + r) * kSlack + kSlack;
  const double x0 = std::floor((disc.x - r) / cell_);
  const double x1 = std::floor((disc.x + r) / cell_);
  const double y0 = std::floor((disc.y - r) / cell_);
  const double y1 = std::floor((disc.y + r) / cell_);
  for (const double c : {x0, x1, y0, y1}) {
    if (!(std::fabs(c) < kCellLimit)) return span;
  }
  span.x0 = static_cast<std::int64_t>(x0);
  span.x1 = static_cast<std::int64_t>(x1);
  span.y0 = static_cast<std::int64_t>(y0);
  span.y1 = static_cast<std::int64_t>(y1);
  if ((span.x1 - span.x0 + 1) * (span.y1 - span.y0 + 1) > max_cells) return span;
  span.everywhere = false;
  return span;
}

void BroadPhase::Build(const std::vector<ReachDisc>& discs) {
  everywhere_.clear();
  spans_.assign(discs.size(), Span{});
  small_ = discs.size() <= kFewEntries;
  if (small_) return;
  radii_.clear();
  for (const ReachDisc& disc : discs) {
    if (std::isfinite(disc.radius) && disc.radius >= 0.0) radii_.push_back(disc.radius);
  }
  // Twice the middle radius: a typical disc covers up to four cells.
  cell_ = 1.0;
  if (!radii_.empty()) {
    const auto middle = radii_.begin() + static_cast<std::ptrdiff_t>(radii_.size() / 2);
    std::nth_element(radii_.begin(), middle, radii_.end());
    const double cell = 2.0 * *middle;
    if (std::isfinite(cell)) cell_ = std::max(cell, 1.0);
  }
  std::size_t capacity = 64;
  while (capacity < 8 * discs.size()) capacity *= 2;
  // A new stamp frees every slot; a larger table of an earlier build serves.
  if (slots_.size() < capacity || stamp_ == std::numeric_limits<std::uint32_t>::max()) {
    slots_.assign(capacity, Slot{});
    stamp_ = 1;
  } else {
    ++stamp_;
  }
  used_slots_ = 0;
  nodes_.clear();
  free_node_ = -1;
  inserted_valid_ = false;
  for (std::size_t i = 0; i < discs.size(); ++i) {
    // A stack of copies gives the same disc again and again: its span and
    // cells are the previous entry's.
    if (i > 0 && SameDisc(discs[i], discs[i - 1])) {
      spans_[i] = spans_[i - 1];
      InsertLike(i, i - 1);
      continue;
    }
    spans_[i] = SpanOf(discs[i], kEntryCells);
    Insert(i);
  }
}

void BroadPhase::Move(std::size_t index, const ReachDisc& disc) {
  if (small_) return;
  Erase(index);
  spans_[index] = SpanOf(disc, kEntryCells);
  Insert(index);
}

void BroadPhase::Insert(std::size_t index) {
  const Span& s = spans_[index];
  inserted_slots_.clear();
  inserted_valid_ = true;
  if (s.everywhere) {
    everywhere_.push_back(index);
    return;
  }
  for (std::int64_t x = s.x0; x <= s.x1; ++x) {
    for (std::int64_t y = s.y0; y <= s.y1; ++y) {
      if (2 * (used_slots_ + 1) > slots_.size()) Grow();
      const std::uint64_t key = CellKey(x, y);
      const std::size_t at = SlotOf(key);
      Slot& slot = slots_[at];
      if (slot.stamp != stamp_) {
        slot.stamp = stamp_;
        slot.key = key;
        slot.head = -1;
        ++used_slots_;
      }
      inserted_slots_.push_back(at);
      PushNode(index, slot);
    }
  }
}

void BroadPhase::InsertLike(std::size_t index, std::size_t like) {
  // A Grow moved the slots the last Insert found.
  if (!inserted_valid_ || spans_[like].everywhere) {
    Insert(index);
    return;
  }
  for (const std::size_t at : inserted_slots_) PushNode(index, slots_[at]);
}

void BroadPhase::PushNode(std::size_t index, Slot& slot) {
  std::int32_t node = free_node_;
  if (node >= 0) {
    free_node_ = nodes_[static_cast<std::size_t>(node)].next;
  } else {
    node = static_cast<std::int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[static_cast<std::size_t>(node)] = {static_cast<std::uint32_t>(index), slot.head};
  slot.head = node;
}

void BroadPhase::Erase(std::size_t index) {
  const Span& s = spans_[index];
  if (s.everywhere) {
    everywhere_.erase(std::find(everywhere_.begin(), everywhere_.end(), index));
    return;
  }
  for (std::int64_t x = s.x0; x <= s.x1; ++x) {
    for (std::int64_t y = s.y0; y <= s.y1; ++y) {
      Slot& slot = slots_[SlotOf(CellKey(x, y))];
      std::int32_t* link = &slot.head;
      while (nodes_[static_cast<std::size_t>(*link)].entry != index)
        link = &nodes_[static_cast<std::size_t>(*link)].next;
      const std::int32_t node = *link;
      *link = nodes_[static_cast<std::size_t>(node)].next;
      nodes_[static_cast<std::size_t>(node)].next = free_node_;
      free_node_ = node;
    }
  }
}

void BroadPhase::Near(const ReachDisc& query, std::vector<std::size_t>& out) const {
  const Span q = small_ ? Span{} : SpanOf(query, kQueryCells);
  if (small_ || q.everywhere) {
    All(out);
    SpendWork((1 + out.size()) * kCandidateWork);
    return;
  }
  out.clear();
  for (std::int64_t x = q.x0; x <= q.x1; ++x) {
    for (std::int64_t y = q.y0; y <= q.y1; ++y) {
      const Slot& slot = slots_[SlotOf(CellKey(x, y))];
      if (slot.stamp != stamp_) continue;
      for (std::int32_t node = slot.head; node >= 0; node = nodes_[static_cast<std::size_t>(node)].next) {
        const std::uint32_t index = nodes_[static_cast<std::size_t>(node)].entry;
        // An entry over several cells of the query is taken in the first
        // they share only.
        const Span& s = spans_[index];
        if (x == std::max(s.x0, q.x0) && y == std::max(s.y0, q.y0)) out.push_back(index);
      }
    }
  }
  out.insert(out.end(), everywhere_.begin(), everywhere_.end());
  // The candidates, and their sort, are what a query costs.
  SpendWork((1 + out.size()) * kCandidateWork);
  Ascending(out);
}

void BroadPhase::Ascending(std::vector<std::size_t>& out) const {
  // Each entry is taken once. Where they are many of all there are (a
  // stack at one point), marking them and reading the marks in order costs
  // less than sorting them.
  const std::size_t count = out.size();
  std::size_t depth = 1;
  while ((std::size_t{1} << depth) < count) ++depth;
  if (count * depth < 2 * spans_.size()) {
    std::sort(out.begin(), out.end());
    return;
  }
  marks_.assign(spans_.size(), 0);
  for (const std::size_t index : out) marks_[index] = 1;
  out.clear();
  for (std::size_t index = 0; index < marks_.size(); ++index) {
    if (marks_[index] != 0) out.push_back(index);
  }
}

void BroadPhase::All(std::vector<std::size_t>& out) const {
  out.resize(spans_.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
}

}  // namespace quorvel::client::physics
