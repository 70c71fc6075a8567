#pragma once

// A bound on the searches of a step. Values the server may send (a 1 ms tick
// with tunings at 1e12, hundreds of vehicles stacked at one point) drive every
// sweep and pair search to its own cap; the caller that must keep a frame
// going gives a budget, and a step that spends it stops where it is.

#include <cstdint>

namespace quorvel::client::physics {

/// Units of search work, each about the same time. A search between shapes
/// spends kNodeWork units a step of it (a tree node visited, a triangle
/// tested, a sweep event examined, a pair's trial boxes held apart); the
/// cheaper and the costlier steps weigh what they cost beside it (below).
struct WorkBudget {
  std::uint64_t limit = 0;
  std::uint64_t spent = 0;

  bool Spent() const { return spent >= limit; }
};

/// What each kind of step weighs, in units. Fitted to the processor time
/// of every row of the frame benchmark (bench/net/session: its crowds and
/// its spread, extreme and lone-vehicle worlds), each kind counted in each
/// row, so that a budget means about the same time whichever kind of world
/// spends it. A trial pose of a sweep (the pose integrated; its tests are
/// counted apart), a broad-phase candidate and a terrain triangle cost a
/// fraction of a shape pair's node; a terrain triangle tested against a
/// node's own faces (their crossings and contacts) five nodes; a pair's
/// world boxes and a vehicle's controller (its jets' probes and feedback)
/// ten; and a body's share of one step's passes and lists (its copy kept
/// for undoing a cut step, its wake and settling, its place in the sweep)
/// the most. A copy of a world with a focus body (PhysicsWorld::focus_body)
/// is weighed once more, whether the step takes it or leaves it out: its
/// overwrite by the owner and the bound that leaves it out, a fiftieth of
/// a body's share (BM_PredictStep among 4096 spread vehicles: 65 ns a copy).
inline constexpr std::uint64_t kNodeWork = 30;
inline constexpr std::uint64_t kCandidateWork = 5;
inline constexpr std::uint64_t kTerrainWork = 7;
inline constexpr std::uint64_t kTerrainFaceWork = 150;
inline constexpr std::uint64_t kTrialWork = 2;
inline constexpr std::uint64_t kBoxTestWork = 300;
inline constexpr std::uint64_t kBodyStepWork = 1100;
inline constexpr std::uint64_t kControllerWork = 300;
inline constexpr std::uint64_t kCopyWork = 60;
/// A search answered from a sweep's memo spends what it cost when it ran
/// divided by this, rounded up: the look-up is cheap, but not free, or a
/// memo that answers every pose would bound nothing.
inline constexpr std::uint64_t kKeptAnswerShare = 4;

/// Thrown out of a search when the installed budget is spent; the step
/// catches it (nothing outside the world sees it), so it is no std::exception.
struct StepOutOfWork {};

namespace detail {
inline thread_local WorkBudget* installed_work_budget = nullptr;
}  // namespace detail

/// Spends units of the budget installed on this thread, if any; never past
/// its limit.
inline void SpendWork(std::uint64_t units) {
  WorkBudget* budget = detail::installed_work_budget;
  if (budget == nullptr) return;
  if (units > budget->limit - budget->spent) {
    budget->spent = budget->limit;
    throw StepOutOfWork{};
  }
  budget->spent += units;
}

/// Spends `nodes` steps of a search between shapes.
inline void SpendSearchWork(std::uint64_t nodes = 1) { SpendWork(nodes * kNodeWork); }

/// Installs a budget (null: none) on this thread for the scope's life.
class WorkBudgetScope {
 public:
  explicit WorkBudgetScope(WorkBudget* budget) : previous_(detail::installed_work_budget) {
    detail::installed_work_budget = budget;
  }
  ~WorkBudgetScope() { detail::installed_work_budget = previous_; }
  WorkBudgetScope(const WorkBudgetScope&) = delete;
  WorkBudgetScope& operator=(const WorkBudgetScope&) = delete;

 private:
  WorkBudget* previous_;
};

}  // namespace quorvel::client::physics
