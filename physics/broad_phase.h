#pragma once

// Which pairs of bodies are worth an exact test. The exact tests here all
// need the two bodies' horizontal distance within the sum of two radii, so a
// uniform grid over the squares around those discs finds every pair that
// could pass, and the cost of a step grows with the number of bodies rather
// than its square. Passes over the candidates keep ascending index order, as
// the full passes did, so the exact tests see the same pairs in the same
// order and every result stays bit for bit.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::client::physics {

/// A disc in the horizontal plane: a body's reach around (x, y).
struct ReachDisc {
  double x = 0.0;
  double y = 0.0;
  double radius = 0.0;
};

/// Keeps its storage from one build to the next.
class BroadPhase {
 public:
  /// Forgets everything and places disc i as entry i. The cell size follows
  /// the discs' radii; a few discs are simply all near one another.
  void Build(const std::vector<ReachDisc>& discs);
  /// Moves entry i to a new disc.
  void Move(std::size_t index, const ReachDisc& disc);
  /// Fills `out` with every entry whose disc may come within the query's, in
  /// ascending order: a superset of those whose centres lie within the sum
  /// of the two radii, rounding included. A coordinate or radius that is NaN,
  /// infinite or too large for the grid makes a disc near everything.
  void Near(const ReachDisc& query, std::vector<std::size_t>& out) const;
  /// Every entry, in ascending order.
  void All(std::vector<std::size_t>& out) const;

 private:
  // The cells a disc covers, inclusive; `everywhere` when it cannot be
  // placed or covers too many.
  struct Span {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = -1;
    std::int64_t y1 = -1;
    bool everywhere = false;
  };

  // A cell of the open-addressed table: the head of its list of nodes. In
  // use when its stamp is the build's, so a build clears nothing.
  struct Slot {
    std::uint64_t key = 0;
    std::int32_t head = -1;
    std::uint32_t stamp = 0;
  };
  struct Node {
    std::uint32_t entry = 0;
    std::int32_t next = -1;
  };

  Span SpanOf(const ReachDisc& disc, std::int64_t max_cells) const;
  void Insert(std::size_t index);
  // Inserts entry `index` into the cells `like` was just inserted into.
  void InsertLike(std::size_t index, std::size_t like);
  void PushNode(std::size_t index, Slot& slot);
  void Erase(std::size_t index);
  std::size_t SlotOf(std::uint64_t key) const;
  void Grow();
  // Puts Near's candidates, distinct entries, in ascending order.
  void Ascending(std::vector<std::size_t>& out) const;

  double cell_ = 1.0;
  bool small_ = true;  // too few entries for the grid to pay
  std::vector<Span> spans_;
  std::vector<std::size_t> everywhere_;
  std::vector<double> radii_;                // scratch of Build
  mutable std::vector<std::uint8_t> marks_;  // scratch of Ascending
  std::vector<Slot> slots_;                  // a power of two, at most half used
  std::uint32_t stamp_ = 1;                  // of the slots in use
  std::size_t used_slots_ = 0;
  std::vector<std::size_t> inserted_slots_;  // the last Insert's, in its order
  bool inserted_valid_ = false;              // no Grow since
  std::vector<Node> nodes_;
  std::int32_t free_node_ = -1;
};

}  // namespace quorvel::client::physics
