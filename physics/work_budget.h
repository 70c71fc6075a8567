#pragma once

// A bound on the searches of a step. Values the server may send (a 1 ms tick
// with tunings at 1e12, hundreds of vehicles stacked at one point) drive every
// sweep and pair search to its own cap; the caller that must keep a frame
// going gives a budget, and a step that spends it stops where it is.

#include <cstdint>

namespace quorvel::client::physics {

/// Units of search work, each about the same time: a tree node visited, a
/// triangle tested, a broad-phase candidate; the costlier steps weigh more
/// (below).
struct WorkBudget {
  std::uint64_t limit = 0;
  std::uint64_t spent = 0;

  bool Spent() const { return spent >= limit; }
};

/// What the costlier units weigh, in units of a tree node visited: a trial
/// pose of a sweep (the pose integrated, for each body), a pair's world
/// boxes, and a body's share of one step's passes and lists (its copy kept
/// for undoing a cut step, its replicated state, its wake and settling).
/// Weighed by the time each took in the frame benchmark's crowds, spread
/// worlds and stress sessions (bench/net/session).
inline constexpr std::uint64_t kTrialWork = 8;
inline constexpr std::uint64_t kBoxTestWork = 8;
inline constexpr std::uint64_t kBodyStepWork = 48;

/// Thrown out of a search when the installed budget is spent; the step
/// catches it (nothing outside the world sees it), so it is no std::exception.
struct StepOutOfWork {};

namespace detail {
inline thread_local WorkBudget* installed_work_budget = nullptr;
}  // namespace detail

/// Spends units of the budget installed on this thread, if any; never past
/// its limit.
inline void SpendSearchWork(std::uint64_t units = 1) {
  WorkBudget* budget = detail::installed_work_budget;
  if (budget == nullptr) return;
  if (units > budget->limit - budget->spent) {
    budget->spent = budget->limit;
    throw StepOutOfWork{};
  }
  budget->spent += units;
}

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
