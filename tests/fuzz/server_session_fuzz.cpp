// Plays the server's side of a whole session. The client logs in to the
// scripted server, loads the sample map and joins a team; then every chunk of
// the input is one more thing the server sends, over the real road (in-memory
// transport, connection, codec, session and its packet observer), followed by
// one or more frames of the real run on the recording backend, with its sound
// cues on a fake output. An input passes when the run ends normally or with
// its connection failed and a text, the values the session keeps of what it
// decoded are finite, and the run stays within kRssLimitMb.
//
// Input: chunks of one control byte, a big-endian 16-bit length and that many
// bytes. Control bit 0: the bytes are one TCP message (framed here; when longer
// than a message can be, bytes of the TCP stream as they stand) rather than one
// datagram; bits 1-2: frames after it, less one; bits 3-4: the time
// each of those frames takes (20, 5, 100 or 700 ms); bits 5-7: what the
// player does meanwhile (see SessionDriver::Act).
//
// The set-up (the map's images above all) costs seconds, so the run is set up
// once per process, on a thread of its own, and stops where the login ends.
// Each input then continues a copy of that process made by fork(): every
// input starts from exactly the same state. The copy hands its coverage
// counters back to the fuzzer's process (its comparison traces stay behind);
// a copy that fails has already printed why, and the fuzzer's process then
// aborts on that input. tests/fuzz/server_session_seeds.cpp writes the seeds.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/run_game.h"
#include "net/connection_state.h"
#include "net/framing.h"
#include "tests/support/fake_audio_output.h"
#include "tests/support/in_memory_server_port.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/recording_backend.h"
#include "tests/support/run_platform_fakes.h"
#include "tests/support/unique_temp_path.h"
#include "tools/fake_game_server/scripted_server.h"
#include "tools/sample_data/sample_data_set.h"

// libFuzzer's counters; empty outside its builds (fuzzer_counters.cpp).
std::span<std::uint8_t> FuzzerCoverageCounters();
// AddressSanitizer's, absent without it.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)

namespace {

namespace fs = std::filesystem;
using namespace quorvel::client;
using namespace quorvel::client::run_testing;
namespace fake = quorvel::tools::fake_server;

constexpr std::size_t kMaxChunks = 64;
constexpr int kMaxFramesPerChunk = 4;
// The scripted login and team take about 10 frames of 100 ms.
constexpr int kMaxLoginFrames = 400;
constexpr std::chrono::milliseconds kLoginFrameTime{100};
constexpr std::chrono::milliseconds kFrameTimes[] = {std::chrono::milliseconds(20), std::chrono::milliseconds(5),
                                                     std::chrono::milliseconds(100), std::chrono::milliseconds(700)};
constexpr long kRssLimitMb = 2048;

struct Chunk {
  bool tcp = false;
  int frames = 1;
  std::chrono::milliseconds frame_time{20};
  int act = 0;
  std::vector<std::uint8_t> bytes;
};

std::vector<Chunk> SplitChunks(const std::uint8_t* data, std::size_t size) {
  std::vector<Chunk> chunks;
  std::size_t at = 0;
  while (size - at >= 3 && chunks.size() < kMaxChunks) {
    const std::uint8_t control = data[at];
    const std::size_t length = std::min<std::size_t>((std::size_t{data[at + 1]} << 8) | data[at + 2], size - at - 3);
    Chunk chunk;
    chunk.tcp = (control & 1) != 0;
    chunk.frames = 1 + ((control >> 1) & 3);
    chunk.frame_time = kFrameTimes[(control >> 3) & 3];
    chunk.act = control >> 5;
    chunk.bytes.assign(data + at + 3, data + at + 3 + length);
    chunks.push_back(std::move(chunk));
    at += 3 + length;
  }
  return chunks;
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "server_session: %s\n", text.c_str());
  std::abort();
}

RecordingBackend& Recording(Backend& backend) {
  return static_cast<RecordingBackend&>(*static_cast<TrackedBackend&>(backend).inner);
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What the session kept of the values it decoded.
void CheckDecodedValues(const GameSession& session) {
  for (const auto& [id, e] : session.entities.Entities()) {
    if (!Finite(e.position) || !Finite(e.velocity) || !Finite(e.angles) || !Finite(e.spin) ||
        !std::isfinite(e.health) || !std::isfinite(e.energy)) {
      Fail("entity " + std::to_string(id) + " holds a value beyond a float's range");
    }
  }
  const auto& s = session.statistics;
  if (!std::isfinite(s.health) || !std::isfinite(s.energy) || !std::isfinite(s.slot4_value) ||
      !std::isfinite(s.slot1_value)) {
    Fail("the own vehicle's statistics hold a value beyond a float's range");
  }
}

long ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Drives the run from the window's message pump, which the frame calls first:
// the login, then (in a copy of the process) one input's chunks.
class SessionDriver {
 public:
  SessionDriver(FakePlatform& platform, fake::ScriptedServer& server) : platform_(platform), server_(server) {}

  /// Called once the login is over, with the run paused inside this pump;
  /// returns the chunks in the copy that is to play them.
  std::function<std::vector<Chunk>()> pause;
  /// Ends the copy once its chunks are played or its session has ended.
  std::function<void()> finish;

  void OnPump(RunState& run, FakeWindow& window) {
    // The recordings of one frame are all anyone looks at; keep no more. No
    // one reads the pixels back: the backends only check what the frame gives.
    Backend* const backends[] = {platform_.presentation, run.world_backend.get()};
    for (Backend* backend : backends) {
      if (backend == nullptr) continue;
      Recording(*backend).ClearCalls();
      Recording(*backend).SetColourModel(false);
    }
    server_.Poll(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(platform_.clock.now.time_since_epoch()).count()));
    GameSession& session = *run.session;
    const int state = session.Connection().State();
    if (!playing_) {
      // The first batch and the team's pads are in.
      if (state == net::kStateReady && run.world_ready && session.LocalTeam() == 1 &&
          session.entities.Entities().size() >= 4) {
        playing_ = true;
        chunks_ = pause();
      } else if (++login_frames_ > kMaxLoginFrames || net::HasEnded(state)) {
        Fail("the scripted session never reached the game: " + session.Connection().FailureText());
      } else {
        window.present_cost = kLoginFrameTime;
        return;
      }
    }
    CheckDecodedValues(session);
    if (ResidentMb() > kRssLimitMb) Fail("the run holds more than " + std::to_string(kRssLimitMb) + " MB");
    if (net::HasEnded(state)) {
      // The one way the server may end the run: the connection fails with a text.
      if (state != net::kStateFailed || session.Connection().FailureText().empty()) {
        Fail("the session ended without a failure text (state " + std::to_string(state) + ")");
      }
      finish();
      return;
    }
    if (frames_left_ > 0) {
      --frames_left_;
      return;
    }
    EndAct(run, window);
    if (next_ == chunks_.size()) {
      finish();
      return;
    }
    const Chunk& chunk = chunks_[next_++];
    Deliver(chunk);
    window.present_cost = chunk.frame_time;
    frames_left_ = chunk.frames - 1;
    Act(run, window, chunk.act);
  }

 private:
  void Deliver(const Chunk& chunk) {
    net::testing::InMemoryLink& link = *platform_.link;
    if (!chunk.tcp) {
      link.to_client_datagrams.push_back(chunk.bytes);
      return;
    }
    if (chunk.bytes.empty()) return;
    // Longer than one message can be: the stream's bytes as they stand, frames
    // the server wrote back to back (a whole table of them) or not.
    if (chunk.bytes.size() > net::kMaxTcpPayload) {
      link.to_client_stream.insert(link.to_client_stream.end(), chunk.bytes.begin(), chunk.bytes.end());
      return;
    }
    const std::vector<std::uint8_t> frame = net::FrameTcpPayload(chunk.bytes);
    link.to_client_stream.insert(link.to_client_stream.end(), frame.begin(), frame.end());
  }

  // 0 nothing; 1 the map open; 2 the player list held; 3 the carrying list
  // held; 4 the next camera; 5 driving forward and turning; 6 firing and
  // jumping; 7 targeting the next entity.
  void Act(RunState& run, FakeWindow& window, int act) {
    switch (act) {
      case 1:
        run.map_open = true;
        break;
      case 2:
        held_ = {"tab"};
        break;
      case 3:
        held_ = {"c"};
        break;
      case 4:
        window.events = {KeyEvent("f1", true), KeyEvent("f1", false)};
        break;
      case 5:
        held_ = {"w", "a"};
        break;
      case 6:
        held_ = {"mouse1", "space"};
        break;
      case 7: {
        const auto& entities = run.session->entities.Entities();
        if (entities.empty()) break;
        auto it = entities.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(next_ % entities.size()));
        run.target_selector.SetTarget(*run.session, it->first);
        run.target_id = run.target_selector.target_id;
        break;
      }
      default:
        break;
    }
    for (const char* key : held_) window.events.push_back(KeyEvent(key, true));
  }

  void EndAct(RunState& run, FakeWindow& window) {
    run.map_open = false;
    for (const char* key : held_) window.events.push_back(KeyEvent(key, false));
    held_.clear();
  }

  FakePlatform& platform_;
  fake::ScriptedServer& server_;
  std::vector<Chunk> chunks_;
  std::size_t next_ = 0;
  int frames_left_ = 0;
  int login_frames_ = 0;
  bool playing_ = false;
  std::vector<const char*> held_;
};

// The run's folders, removed when the fuzzer's process ends (never when a copy does).
struct Folders {
  fs::path data = quorvel::test_support::UniqueTempPath("server_session_fuzz_data");
  fs::path player_root = quorvel::test_support::UniqueTempPath("server_session_fuzz_run");
  pid_t owner = getpid();
};

Folders& RunFolders() {
  static Folders* const folders = new Folders;
  return *folders;
}

void RemoveRunFolders() {
  const Folders& folders = RunFolders();
  if (getpid() != folders.owner) return;
  std::error_code ignored;
  fs::remove_all(folders.data, ignored);
  fs::remove_all(folders.player_root, ignored);
}

// The run set up once, on a thread of its own, paused where the login ends.
class PausedRun {
 public:
  PausedRun() : data_(RunFolders().data), player_root_(RunFolders().player_root) {
    std::atexit(RemoveRunFolders);
    quorvel::tools::WriteSampleDataFolder(data_);
    // Its stack holds the paused run for the life of the process.
    std::thread(&PausedRun::Run, this).detach();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return paused_; });
  }

  /// Plays the chunks in a copy of the paused process; false when the copy
  /// failed (it printed why).
  bool Play(std::vector<Chunk> chunks) {
    std::unique_lock<std::mutex> lock(mutex_);
    request_ = std::move(chunks);
    result_.reset();
    changed_.notify_all();
    changed_.wait(lock, [this] { return result_.has_value(); });
    return *result_;
  }

 private:
  void Run() {
    FakePlatform platform(player_root_);
    platform.link = std::make_shared<net::testing::InMemoryLink>();
    platform.make_sound_output = [] { return std::make_unique<quorvel::client::testing::FakeAudioOutput>(); };
    net::testing::InMemoryServerPort port(platform.link);
    fake::ScenarioOptions scenario;
    if (!fake::ParseScenario("play", scenario)) Fail("no play scenario");
    scenario.map_name = quorvel::tools::kSampleMapName;
    scenario.data_folder = data_;
    scenario.refuel_pad = true;
    fake::ScriptedServer server(port, scenario);

    GameOptions options;
    options.data_folder = data_;
    options.player_folder = player_root_ / "player";
    options.width = 640;
    options.height = 480;
    options.connection_settings.handle = "Pilot";
    options.connection_settings.password = "hunter2";
    options.connect_given = true;
    options.team = 1;
    // A bound whatever the driver does; the chunks take fewer frames.
    options.frame_limit = kMaxLoginFrames + kMaxFramesPerChunk * kMaxChunks + 8;

    SessionDriver driver(platform, server);
    driver.pause = [this] { return ServeCopies(); };
    driver.finish = [this] { EndCopy(); };
    RunState* run = nullptr;
    platform.on_set_up = [&run](RunState& state) { run = &state; };
    platform.on_window = [&](FakeWindow& window) { window.on_pump = [&](int) { driver.OnPump(*run, window); }; };
    try {
      RunGame(options, platform);
    } catch (const std::exception& error) {
      Fail(std::string("escaped the run: ") + error.what());
    }
    if (coverage_fd_ < 0) Fail("the run ended before its login did");
    EndCopy();
  }

  // The copy's coverage goes to the fuzzer's process. The run's own end
  // (report, summary, teardown) is left out: it costs several times the
  // frames, and no value of the server's reaches it that a frame did not.
  [[noreturn]] void EndCopy() {
    const std::span<std::uint8_t> counters = FuzzerCoverageCounters();
    WriteAll(coverage_fd_, counters.data(), counters.size());
    _exit(0);
  }

  // In the paused process: a copy for every request, for ever. Returns only
  // in a copy, with its request.
  std::vector<Chunk> ServeCopies() {
    std::unique_lock<std::mutex> lock(mutex_);
    paused_ = true;
    changed_.notify_all();
    const std::span<std::uint8_t> live = FuzzerCoverageCounters();
    std::vector<std::uint8_t> counters(live.size());
    for (;;) {
      changed_.wait(lock, [this] { return request_.has_value(); });
      std::vector<Chunk> chunks = std::move(*request_);
      request_.reset();
      // Freed memory held back in quarantine is handed back before the copy:
      // left there, the copy's first frees would recycle it, writing a header
      // in page after page of the parent's.
      if (__sanitizer_purge_allocator != nullptr) __sanitizer_purge_allocator();
      int fds[2];
      if (pipe(fds) != 0) Fail("no pipe");
      const pid_t parent = getpid();
      const pid_t pid = fork();
      if (pid < 0) Fail("no fork");
      if (pid == 0) {
        close(fds[0]);
        // A copy never outlives the fuzzer's process (its timeouts included).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        prctl(PR_SET_NAME, "session copy");  // told apart in ps and profiles
        coverage_fd_ = fds[1];
        lock.release();
        return chunks;
      }
      close(fds[1]);
      const bool counted = ReadAll(fds[0], counters.data(), counters.size());
      close(fds[0]);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0) {
      }
      const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && counted;
      if (passed) std::copy(counters.begin(), counters.end(), live.begin());
      result_ = passed;
      changed_.notify_all();
    }
  }

  static void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = write(fd, bytes, size);
      if (n <= 0) _exit(1);
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  static bool ReadAll(int fd, std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = read(fd, bytes, size);
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  fs::path data_;
  fs::path player_root_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  std::optional<std::vector<Chunk>> request_;
  std::optional<bool> result_;
  int coverage_fd_ = -1;
};

}  // namespace

// A copy pays a page fault for every page it writes, and the allocator wrote
// most of them: a 30-frame stack kept for each allocation, and 256 MB of freed
// memory held back, so that every allocation took fresh pages. One frame names
// the allocating caller (replay a finding natively for whole stacks), and 16 MB
// of quarantine still catches a use soon after a free. ASAN_OPTIONS overrides.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks this name up.
extern "C" const char* __asan_default_options() { return "malloc_context_size=1:quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed: its thread holds the paused run until the process ends.
  static PausedRun* const paused = new PausedRun;
  if (!paused->Play(SplitChunks(data, size))) {
    RemoveRunFolders();  // the abort skips the exit handlers
    Fail("the run of this input failed (see above)");
  }
  return 0;
}
