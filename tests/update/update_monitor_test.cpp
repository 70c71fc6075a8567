// The monitor's schedule with the session clock given by the test, a check of
// the test's own, and workers the test runs when it likes (or real threads).
#include "update/update_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/update/update_test_support.h"
#include "update/feed_check.h"

namespace quorvel::client {
namespace {

using osk::update::testing::TempRoot;

// Runs the monitor without threads or real time: Schedule receives the session time in
// milliseconds, and started workers are queued until RunWorkers. Since everything happens on the
// test's thread, checks, found and fail_check need no lock.
class UpdateMonitorTest : public ::testing::Test {
 protected:
  // Gives each test a usable feed, without which the monitor would be disabled.
  UpdateMonitorTest() { root.Write("update.ini", "[update]\nfeed=https://localhost/feed.txt\n"); }

  /// A monitor whose workers wait in `workers` until the test runs them.
  UpdateMonitor Make(const std::filesystem::path& at, const std::string& version = "2.0.0") {
    UpdateMonitor::Hooks hooks;
    // The hooks reach the fixture through this, so neither a monitor from Make nor a queued worker
    // may be used after the fixture is gone.
    hooks.check = [this](const UpdateMonitor::State& state) {
      ++checks;
      EXPECT_EQ(state.root, root.path());
      if (fail_check) throw std::wstring(L"Could not reach localhost: scripted");
      // An empty string means that no newer version was found; otherwise it is the version to
      // announce.
      return found;
    };
    hooks.start_worker = [this](std::function<void()> body) { workers.push_back(std::move(body)); };
    return UpdateMonitor(at, version, hooks);
  }
  void RunWorkers() {
    std::vector<std::function<void()>> now;
    // Empties the queue before running anything. A worker started by one of the bodies would go
    // into the fresh queue instead of the vector being walked, and tests can expect workers to be
    // empty afterwards.
    now.swap(workers);
    for (auto& body : now) body();
  }

  TempRoot root;
  int checks = 0;
  bool fail_check = false;
  std::string found;
  std::vector<std::function<void()>> workers;
};

// Leaves out one requirement at a time. The 1023 characters are one more than the longest feed
// value the settings reader accepts.
TEST_F(UpdateMonitorTest, EnabledOnlyWithRootVersionKeyAndFeed) {
  EXPECT_FALSE(osk::update::GetUpdateSigningKey().empty()) << "tests build with the test key";
  EXPECT_TRUE(Make(root.path()).IsEnabled());
  EXPECT_FALSE(Make(root.path(), "").IsEnabled()) << "a development build";
  EXPECT_FALSE(Make("").IsEnabled()) << "no launcher root";
  TempRoot bare;
  EXPECT_FALSE(Make(bare.path()).IsEnabled()) << "no update.ini";
  bare.Write("update.ini", "[update]\nfeed=" + std::string(1023, 'f') + "\n");
  EXPECT_FALSE(Make(bare.path()).IsEnabled()) << "a feed value too long";

  UpdateMonitor disabled = Make(bare.path());
  disabled.RequestCheck();
  // 20000000 lies beyond both the first check at 900001 and the following one at 11700001, so an
  // enabled monitor would have started a worker by then.
  for (std::uint64_t now : {1u, 900001u, 20000000u}) disabled.Schedule(now, true);
  EXPECT_TRUE(workers.empty());
  EXPECT_FALSE(disabled.IsUpdateReady());
}

// 15 minutes are 900000 ms, so a schedule armed at 1 is due at 900001 and not at 900000. Three
// hours are 10800000 ms, which puts the next check at 11700001.
TEST_F(UpdateMonitorTest, FirstCheckFifteenMinutesAfterTheScheduleStarts) {
  UpdateMonitor monitor = Make(root.path());
  monitor.Schedule(1, true);
  EXPECT_TRUE(workers.empty()) << "the first call only arms the schedule";
  monitor.Schedule(900000, true);
  EXPECT_TRUE(workers.empty());
  monitor.Schedule(900001, true);
  ASSERT_EQ(workers.size(), 1u);
  // The queued check has to finish first; while it counts as running, the later calls could not
  // start another one.
  RunWorkers();
  EXPECT_EQ(checks, 1);
  monitor.Schedule(900001 + 10800000 - 1, true);
  EXPECT_TRUE(workers.empty());
  monitor.Schedule(900001 + 10800000, true);
  EXPECT_EQ(workers.size(), 1u) << "then every 3 hours from the start of the last check";
}

// The time runs on while the front end is hidden. At 900010 the check is due whichever of the
// first two calls armed the schedule, yet it starts with the first later call that has the front
// end shown.
TEST_F(UpdateMonitorTest, ChecksStartOnlyWhileTheFrontEndIsShown) {
  UpdateMonitor monitor = Make(root.path());
  monitor.Schedule(5, false);
  monitor.Schedule(10, true);
  monitor.Schedule(900010, false);
  monitor.Schedule(2000000, false);
  EXPECT_TRUE(workers.empty()) << "due during play: it waits";
  monitor.Schedule(2000001, true);
  EXPECT_EQ(workers.size(), 1u);
}

// The minute is not counted from the request, which would give 90000, nor from the arming call,
// which would give 60001. Before any check has run, the request is served once the session time
// reaches 60000.
TEST_F(UpdateMonitorTest, RequestedCheckWaitsForItsMinute) {
  UpdateMonitor monitor = Make(root.path());
  monitor.Schedule(1, true);
  monitor.RequestCheck();  // at session time 30000
  monitor.Schedule(30000, true);
  monitor.Schedule(59999, true);
  EXPECT_TRUE(workers.empty());
  monitor.Schedule(60000, true);
  ASSERT_EQ(workers.size(), 1u);
  RunWorkers();
  monitor.Schedule(60001, true);
  EXPECT_TRUE(workers.empty()) << "the request was used up";
}

// At 100000 the minute is long past, but the first call still does nothing except arm the
// schedule. The request is kept and served one millisecond later.
TEST_F(UpdateMonitorTest, TheFirstCallNeverStartsARequestedCheck) {
  UpdateMonitor monitor = Make(root.path());
  monitor.RequestCheck();
  monitor.Schedule(100000, true);
  EXPECT_TRUE(workers.empty());
  monitor.Schedule(100001, true);
  EXPECT_EQ(workers.size(), 1u);
}

// The worker stays in the queue, so the check counts as running through the next two calls. The
// first would serve the request and the second is due by the period; both must be held back.
TEST_F(UpdateMonitorTest, ChecksNeverOverlap) {
  UpdateMonitor monitor = Make(root.path());
  monitor.Schedule(1, true);
  monitor.Schedule(900001, true);
  ASSERT_EQ(workers.size(), 1u);
  monitor.RequestCheck();  // during the check
  monitor.Schedule(900001 + 60000, true);
  monitor.Schedule(900001 + 10800000, true);
  EXPECT_EQ(workers.size(), 1u) << "nothing starts while one runs, due or requested";
  RunWorkers();
  // The test sets the clock back to just under a minute after the check began. Calls made during
  // the check must not have used up the request or moved its time.
  monitor.Schedule(900001 + 59999, true);
  EXPECT_TRUE(workers.empty());
  monitor.Schedule(900001 + 60000, true);
  EXPECT_EQ(workers.size(), 1u) << "the pending request is served a minute after that check started";
}

// The notice and the ready state are separate: TakeNotice succeeds once for a found version, while
// IsUpdateReady stays true for the rest of the run.
TEST_F(UpdateMonitorTest, AFoundVersionIsHandedOutOnce) {
  UpdateMonitor monitor = Make(root.path());
  found = "2.1.0";
  std::string version;
  EXPECT_FALSE(monitor.TakeNotice(version));
  monitor.Schedule(1, true);
  monitor.Schedule(900001, true);
  RunWorkers();
  EXPECT_TRUE(monitor.IsUpdateReady());
  ASSERT_TRUE(monitor.TakeNotice(version));
  EXPECT_EQ(version, "2.1.0");
  EXPECT_FALSE(monitor.TakeNotice(version));
  monitor.RequestCheck();
  // A request and the three-hour period are both due here, so the found version must hold back
  // either kind of check.
  monitor.Schedule(900001 + 10800000, true);
  EXPECT_TRUE(workers.empty()) << "no check after a newer version was found";
  EXPECT_TRUE(monitor.IsUpdateReady());
}

// The offer needs an enabled monitor and one of two reasons: a found version, or a server demand
// passed as the second argument. With updates disabled even the demand is not enough, since a
// restart would bring no update.
TEST_F(UpdateMonitorTest, RestartToUpdateIsOffered) {
  UpdateMonitor monitor = Make(root.path());
  EXPECT_FALSE(OffersRestartToUpdate(monitor, false));
  EXPECT_TRUE(OffersRestartToUpdate(monitor, true)) << "the server demands an update";
  found = "2.1.0";
  monitor.Schedule(1, true);
  monitor.Schedule(900001, true);
  RunWorkers();
  EXPECT_TRUE(OffersRestartToUpdate(monitor, false));
  TempRoot bare;
  const UpdateMonitor disabled = Make(bare.path());
  EXPECT_FALSE(OffersRestartToUpdate(disabled, true)) << "never while updates are disabled";
}

// The worker runs on the test's thread, so an error escaping it would fail the test. It also has
// to mark the check as finished, or the request a minute later would be held back as an overlap.
TEST_F(UpdateMonitorTest, AFailedCheckIsQuietAndTheScheduleGoesOn) {
  UpdateMonitor monitor = Make(root.path());
  fail_check = true;
  monitor.Schedule(1, true);
  monitor.Schedule(900001, true);
  RunWorkers();
  EXPECT_FALSE(monitor.IsUpdateReady());
  fail_check = false;
  found = "2.1.0";
  monitor.RequestCheck();
  monitor.Schedule(900001 + 60000, true);
  RunWorkers();
  EXPECT_EQ(checks, 2);
  EXPECT_TRUE(monitor.IsUpdateReady());
}

// A worker thread that cannot be made raises the system error once; the
// check counts as running from then on, so none starts again in this run.
TEST_F(UpdateMonitorTest, AWorkerThatCannotStartEndsChecksForTheRun) {
  int attempts = 0;
  UpdateMonitor::Hooks hooks;
  hooks.check = [](const UpdateMonitor::State&) { return std::string("2.1.0"); };
  hooks.start_worker = [&](std::function<void()> body) {
    // Only the first attempt throws. A second one would succeed and fill workers, so a retry would
    // show up in both the count and the queue.
    if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    workers.push_back(std::move(body));
  };
  UpdateMonitor monitor(root.path(), "2.0.0", hooks);
  monitor.Schedule(1, true);
  try {
    monitor.Schedule(900001, true);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
  }
  // The monitor is still alive, so lock() returns a valid pointer. The flag was set before the
  // worker was started and is not taken back when starting fails.
  EXPECT_TRUE(monitor.WatchState().lock()->checkRunning);
  monitor.RequestCheck();
  monitor.Schedule(900001 + 60000, true);                                      // requested
  monitor.Schedule(900001 + UpdateMonitor::kCheckPeriodMs, true);              // due
  // Twice the period plus a minute satisfies both reasons for a check at once, and the running
  // flag still has to win.
  monitor.Schedule(900001 + 2 * UpdateMonitor::kCheckPeriodMs + 60000, true);  // both
  EXPECT_EQ(attempts, 1);
  EXPECT_TRUE(workers.empty());
  EXPECT_FALSE(monitor.IsUpdateReady());
}

TEST_F(UpdateMonitorTest, TheRealCheckFailsQuietlyWithoutAServer) {
  root.Write("update.ini", "[update]\nfeed=http://127.0.0.1:1/feed.txt\n");
  std::vector<std::function<void()>> pending;
  UpdateMonitor::Hooks hooks;
  hooks.start_worker = [&](std::function<void()> body) { pending.push_back(std::move(body)); };
  UpdateMonitor monitor(root.path(), "2.0.0", hooks);
  monitor.Schedule(1, true);
  monitor.Schedule(900001, true);
  ASSERT_EQ(pending.size(), 1u);
  // Runs the check to its end on this thread, so no waiting is needed. An error leaving the worker
  // would fail the test here.
  pending.front()();
  EXPECT_FALSE(monitor.IsUpdateReady());
  EXPECT_FALSE(std::filesystem::exists(osk::update::FeedDownloadPath(root.path())));
}

// Real threads: the state outlives a monitor destroyed while its worker runs.
TEST_F(UpdateMonitorTest, DestroyedWhileTheWorkerRuns) {
  std::promise<void> release;
  // Shared because the check hook has to be copyable to be stored in a std::function, and a plain
  // std::future cannot be copied.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  UpdateMonitor::Hooks hooks;
  hooks.check = [&, released](const UpdateMonitor::State& state) {
    // Tells the test that the check has begun. A promise can be set just once, so a second check
    // would throw here.
    started.set_value();
    released.wait();
    // Read after the monitor is destroyed, so the build version must live in the shared state and
    // not in the monitor.
    return state.buildVersion + "-next";
  };
  // A weak pointer watches the state without keeping it alive; a shared one would make the final
  // check on expiry meaningless.
  std::weak_ptr<const UpdateMonitor::State> watch;
  {
    UpdateMonitor monitor(root.path(), "2.0.0", hooks);
    watch = monitor.WatchState();
    monitor.Schedule(1, true);
    monitor.Schedule(900001, true);
    // Without this wait the monitor could be gone before the worker had entered the check, and the
    // case in question would not be tested.
    started.get_future().wait();
  }
  // Not a race: the worker is held in the check until release is set below, so it still owns the
  // state at this point.
  EXPECT_FALSE(watch.expired()) << "the worker still holds the state";
  release.set_value();
  // The deadline turns a state that is never freed into a failed test instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(watch.expired()) << "the worker let go last and freed it";
}

// With start_worker unset the monitor starts a real thread, so the result arrives at an unknown
// moment and is polled for. IsUpdateReady is called here while the worker may be storing its
// result, so the two must be synchronised inside the monitor.
TEST_F(UpdateMonitorTest, RealWorkerReportsItsResult) {
  UpdateMonitor::Hooks hooks;
  hooks.check = [](const UpdateMonitor::State&) { return std::string("2.1.0"); };
  UpdateMonitor monitor(root.path(), "2.0.0", hooks);
  monitor.Schedule(1, true);
  monitor.Schedule(900001, true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!monitor.IsUpdateReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  std::string version;
  // Once the ready state is visible, the version has to be available as well; the worker must not
  // publish one before the other.
  EXPECT_TRUE(monitor.TakeNotice(version));
  EXPECT_EQ(version, "2.1.0");
}

}  // namespace
}  // namespace quorvel::client
