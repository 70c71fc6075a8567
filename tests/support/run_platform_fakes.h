/*
 * Lets a test decide what fails, how long each step takes and what is left to check after a run.
 * FakePlatform owns the journal, the clock and the window's counts; the backends, window and
 * silent sound it makes hold references to them, so it has to outlive them all. With one journal
 * between them, its entries give the order in which those objects come and go. Time stands still
 * until a present, a joystick poll, a wait, a sleep or the test moves the clock.
 */
#pragma once

// The multiplayer run's platform without a machine: a recording presentation
// and world backend that note when they go, silent sound, a window and a
// clock the caller drives, the platform that hands them out, and the window
// events a player makes. Shared by the run's tests and its fuzz target.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame_timing.h"
#include "app/run_game.h"
#include "tests/support/in_memory_transport.h"
#include "tests/support/recording_backend.h"
#include "world/audio/audio_output.h"

namespace quorvel::client::run_testing {

namespace fs = std::filesystem;
using osk::renderer::Backend;
using osk::renderer::testing::RecordingBackend;

using Journal = std::vector<std::string>;

// Forwards to a recording backend and notes in the journal when it goes.
class TrackedBackend final : public Backend {
 public:
  // Takes ownership of the wrapped backend, which must not be null since the forwarding calls
  // dereference it. The journal is kept by reference and written again in the destructor.
  TrackedBackend(std::unique_ptr<Backend> inner_in, std::string name_in, Journal& journal_in)
      : inner(std::move(inner_in)), name(std::move(name_in)), journal(journal_in) {
    // Uses the member, because `name_in` has been moved from by now.
    journal.push_back("make " + name);
  }
  // The entry is written before the members are destroyed, so it stands in the journal before the
  // wrapped backend is gone.
  ~TrackedBackend() override { journal.push_back("destroy " + name); }

  std::unique_ptr<Backend> CreateCompatible(std::uint32_t width, std::uint32_t height) override {
    // The companion backend is wrapped too, with the same journal, so the entries show which of
    // the two goes first.
    return std::make_unique<TrackedBackend>(inner->CreateCompatible(width, height), "world backend", journal);
  }
  // Hands over the backend inside `source` when that is a wrapper too, so the wrapped backend
  // meets one of its own kind rather than this forwarding class. Another kind of source goes
  // through as it is.
  bool BindSharedImage(osk::renderer::TextureId id, const Backend& source) override {
    const auto* tracked = dynamic_cast<const TrackedBackend*>(&source);
    return inner->BindSharedImage(id, tracked != nullptr ? *tracked->inner : source);
  }
  bool SwapTargets(Backend& other) override {
    // The targets to swap with are the wrapped backend's.
    auto* tracked = dynamic_cast<TrackedBackend*>(&other);
    // The pointer form of dynamic_cast gives null for a backend that is not wrapped, instead of
    // throwing, and `other` itself is then used.
    return inner->SwapTargets(tracked != nullptr ? *tracked->inner : other);
  }
  bool SetAspectMode(std::uint32_t mode) override { return inner->SetAspectMode(mode); }
  bool Resize(std::uint32_t width, std::uint32_t height) override { return inner->Resize(width, height); }
  bool DrawSky(const osk::renderer::EnvironmentCamera& camera, const osk::renderer::environment::Vector& sky) override {
    return inner->DrawSky(camera, sky);
  }
  bool TintFrame(const osk::renderer::environment::Vector& scale,
                 const osk::renderer::environment::Vector& add) override {
    return inner->TintFrame(scale, add);
  }
  bool SetEnvironmentLighting(const osk::renderer::EnvironmentCamera& camera,
                              const osk::renderer::EnvironmentLightingInput& input) override {
    return inner->SetEnvironmentLighting(camera, input);
  }
  void InvalidateState() override {
    ++invalidations;
    inner->InvalidateState();
  }
  bool SetRetainedBuffer(bool enabled) override { return inner->SetRetainedBuffer(enabled); }
  void SwapRetainedBuffers() override { inner->SwapRetainedBuffers(); }
  bool UploadTexture(osk::renderer::TextureId id, const std::vector<osk::renderer::Image>& mips) override {
    return inner->UploadTexture(id, mips);
  }
  bool UploadIndexedTexture(osk::renderer::TextureId id,
                            const std::vector<osk::renderer::IndexedImage>& mips) override {
    return inner->UploadIndexedTexture(id, mips);
  }
  bool SetPaletteShades(const std::vector<std::uint32_t>& table) override { return inner->SetPaletteShades(table); }
  bool SupportsTerrainMaterials() const override { return inner->SupportsTerrainMaterials(); }
  osk::renderer::LightmapKey CreateLightmap(const osk::renderer::TerrainLightmap& lightmap) override {
    return inner->CreateLightmap(lightmap);
  }
  bool UpdateLightmap(osk::renderer::LightmapKey key, const std::vector<std::int32_t>& texels) override {
    return inner->UpdateLightmap(key, texels);
  }
  void ReleaseLightmap(osk::renderer::LightmapKey key) override { inner->ReleaseLightmap(key); }
  bool UpdateImage(osk::renderer::TextureId id, const osk::renderer::Image& image) override {
    return inner->UpdateImage(id, image);
  }
  void ReleaseTexture(osk::renderer::TextureId id) override { inner->ReleaseTexture(id); }
  void Clear(std::uint32_t color, float depth, bool clear_color, bool clear_depth) override {
    inner->Clear(color, depth, clear_color, clear_depth);
  }
  bool Draw(const osk::renderer::Vertex* vertices, std::uint32_t count, osk::renderer::TextureId texture,
            const osk::renderer::BackendDrawState& state, std::uint32_t primitive) override {
    return inner->Draw(vertices, count, texture, state, primitive);
  }
  osk::renderer::MeshId CreateMesh(const std::vector<osk::renderer::Vertex>& vertices,
                                   const std::vector<std::uint32_t>& indices) override {
    return inner->CreateMesh(vertices, indices);
  }
  void ReleaseMesh(osk::renderer::MeshId mesh) override { inner->ReleaseMesh(mesh); }
  bool SetWorldCamera(const osk::renderer::WorldCamera& camera) override { return inner->SetWorldCamera(camera); }
  bool DrawMesh(osk::renderer::MeshId mesh, std::uint32_t first, std::uint32_t count, osk::renderer::TextureId texture,
                const osk::renderer::BackendDrawState& state) override {
    return inner->DrawMesh(mesh, first, count, texture, state);
  }
  bool ReadPixels(std::vector<std::uint32_t>& out) override {
    // A refused read-back returns before `out` is touched, and LastError answers with the matching
    // text as long as the flag is set.
    if (fail_read) return false;
    return inner->ReadPixels(out);
  }
  bool ReadLogicalPixels(std::vector<std::uint32_t>& out) override { return inner->ReadLogicalPixels(out); }
  bool ReadPresentedPixels(std::vector<std::uint32_t>& out) override { return inner->ReadPresentedPixels(out); }
  const char* LastError() const override { return fail_read ? "read-back refused" : inner->LastError(); }
  std::uint32_t TargetWidth() const override { return inner->TargetWidth(); }
  std::uint32_t TargetHeight() const override { return inner->TargetHeight(); }
  std::uint32_t LogicalWidth() const override { return inner->LogicalWidth(); }
  std::uint32_t LogicalHeight() const override { return inner->LogicalHeight(); }
  std::size_t TextureCount() const override { return inner->TextureCount(); }
  std::size_t MeshCount() const override { return inner->MeshCount(); }

  std::unique_ptr<Backend> inner;
  std::string name;
  Journal& journal;
  int invalidations = 0;
  bool fail_read = false;
};

// An output that reports itself unavailable and gives null for a voice, so no sound device is
// needed.
class SilentOutput final : public world::AudioOutput {
 public:
  explicit SilentOutput(Journal& journal_in) : journal(journal_in) { journal.push_back("make sound"); }
  ~SilentOutput() override { journal.push_back("destroy sound"); }
  bool IsAvailable() override { return false; }
  std::unique_ptr<world::AudioVoice> CreateVoice(std::uint32_t, std::uint32_t) override { return nullptr; }
  Journal& journal;
};

// The one source of time for the platform and its window. It starts 1000 seconds after the clock's
// epoch, so a moment shortly before the start is still a positive time. A first Advance of 2 ms
// moves it to 1000.002 s.
struct FakeClock {
  SteadyClock::time_point now = SteadyClock::time_point(std::chrono::seconds(1000));
  void Advance(std::chrono::nanoseconds step) { now += step; }
};

// What the window saw; kept by the platform, since the window goes with the run.
struct WindowStats {
  int pumps = 0;
  int presents = 0;
  // The clock at each pump, taken before `on_pump` can move it, so the differences give the time
  // from one pump to the next.
  std::vector<SteadyClock::time_point> pump_times;
  std::vector<float> brightness;
};

// What the window says when it could not set fullscreen and went back to windowed.
inline constexpr const char* kRefusedFullscreenNotice =
    "Fullscreen is unavailable on the selected display (DXGI -1); restored Windowed mode";

// A window whose messages, events and display changes come from the test. Its counts live in the
// platform, so they can be read after the run has destroyed it.
class FakeWindow final : public RunWindow {
 public:
  FakeWindow(Journal& journal_in, FakeClock& clock_in, WindowStats& stats_in)
      : journal(journal_in), clock(clock_in), stats(stats_in) {
    journal.push_back("make window");
  }
  ~FakeWindow() override { journal.push_back("destroy window"); }
  // The count goes up before the hook runs and `open` is read after it, so a hook that clears
  // `open` on pump 3 makes that same pump return false.
  bool PumpMessages() override {
    ++stats.pumps;
    stats.pump_times.push_back(clock.now);
    if (on_pump) on_pump(stats.pumps);
    return open;
  }
  // Leaves `events` empty, so an event is delivered once; events a hook adds during PumpMessages
  // are there for the next take.
  std::vector<osk::renderer::WindowEvent> TakeEvents() override { return std::exchange(events, {}); }
  // Succeeds each time and costs `present_cost` on the clock, which gives frames a length even
  // when nothing else takes time.
  bool Present(bool, float brightness_in) override {
    ++stats.presents;
    stats.brightness.push_back(brightness_in);
    clock.Advance(present_cost);
    return true;
  }
  // The frame sets the capture every frame; the journal keeps the changes.
  void SetMouseCapture(bool want) override {
    // `captured` is empty until the first call, and an empty optional equals neither value, so the
    // first call is journaled even when it asks for no capture.
    if (captured == want) return;
    captured = want;
    journal.push_back(want ? "capture" : "release capture");
  }
  bool IsForeground() const override { return true; }
  const osk::renderer::DisplaySelection& CurrentDisplaySelection() const override { return display; }
  bool ApplyDisplaySelection(const osk::renderer::DisplaySelection& selection) override {
    // Mode 0 is accepted even while fullscreen is refused. A refusal puts back the default
    // selection, not the one in use before, and leaves a notice for TakeDisplayNotice.
    if (refuse_fullscreen && selection.mode != 0) {
      notice = kRefusedFullscreenNotice;
      display = osk::renderer::DisplaySelection{};
      return false;
    }
    display = selection;
    return true;
  }
  std::string TakeDisplayNotice() override { return std::exchange(notice, {}); }
  const char* PresentationName() const override { return "none"; }
  osk::renderer::JoystickState PollJoystick(bool) override {
    clock.Advance(poll_cost);
    return {};
  }

  Journal& journal;
  FakeClock& clock;
  WindowStats& stats;
  osk::renderer::DisplaySelection display;
  std::optional<bool> captured;
  // Called inside each pump with its number, counted from 1; the place to queue events, move the
  // clock or close the window at a chosen pump.
  std::function<void(int)> on_pump;
  std::vector<osk::renderer::WindowEvent> events;  // handed out by the next TakeEvents
  std::chrono::nanoseconds present_cost{std::chrono::milliseconds(2)};
  std::chrono::nanoseconds poll_cost{0};
  bool open = true;
  bool refuse_fullscreen = false;  // as a display that has no fullscreen mode
  std::string notice;              // a display change that failed, until taken
};

class FakePlatform final : public RunPlatform {
 public:
  explicit FakePlatform(fs::path folder_in) : folder(std::move(folder_in)) {}

  std::unique_ptr<GameSession> CreateSession(const fs::path& data_folder) override {
    if (!link) return RunPlatform::CreateSession(data_folder);
    return std::make_unique<GameSession>(data_folder, net::testing::InMemoryTransportFactory(link));
  }
  fs::path ExecutableDirectory() override { return folder / "exe"; }
  fs::path LauncherRoot() override { return {}; }
  std::unique_ptr<Backend> CreateBackend(const GameOptions& options) override {
    if (fail_backend) throw std::runtime_error("no device");
    auto inner = std::make_unique<RecordingBackend>();
    // Sizes the recording backend refuses end as an exception with its last-error text.
    // runtime_error copies the text, so it stays readable after `inner` is destroyed on the way
    // out.
    if (!inner->Initialize(options.width, options.height)) throw std::runtime_error(inner->LastError());
    auto backend = std::make_unique<TrackedBackend>(std::move(inner), "backend", journal);
    // A borrowed pointer through which tests reach the wrapper; the caller owns the backend, and
    // the pointer is invalid once that is destroyed.
    presentation = backend.get();
    return backend;
  }
  std::unique_ptr<world::SoundSystem> CreateSound(const fs::path& data_folder) override {
    // An output from the hook replaces the silent one, and then no "make sound" entry appears
    // unless the hook writes it.
    std::unique_ptr<world::AudioOutput> output =
        make_sound_output ? make_sound_output() : std::make_unique<SilentOutput>(journal);
    return std::make_unique<world::SoundSystem>(data_folder, std::move(output));
  }
  std::unique_ptr<RunWindow> OpenWindow(Backend&, const GameOptions&, bool) override {
    if (fail_window) throw std::runtime_error("Cannot create window");
    auto made = std::make_unique<FakeWindow>(journal, clock, window);
    // Runs before the caller sees the window, so a test can set its hooks, costs and flags in time
    // for the first pump.
    if (on_window) on_window(*made);
    return made;
  }
  bool SupportsGpuTiming(const Backend&) override { return gpu_timing; }
  // With `gpu_timing`, a profile without GPU queries, as a device that has none.
  bool OpenProfile(osk::renderer::FrameProfiler& profiler, const fs::path& path, Backend&, bool,
                   const osk::renderer::ProfileOptions& options, std::uint32_t width, std::uint32_t height,
                   const std::vector<osk::renderer::ProfileSetting>& settings) override {
    // Without `gpu_timing` the && stops here: the profiler is not opened and the answer is false.
    return gpu_timing && profiler.Open(path, {}, options, width, height, settings);
  }
  SteadyClock::time_point Now() override { return clock.now; }
  void WaitUntil(std::int64_t deadline_ns) override {
    // The deadline is kept even when it has passed, but the clock moves forwards only. From 1000
    // s, a deadline of 1000.016 s jumps there; one of 999 s is noted and changes nothing.
    waits.push_back(deadline_ns);
    if (deadline_ns > SteadyNanoseconds(clock.now))
      clock.now = SteadyClock::time_point(std::chrono::nanoseconds(deadline_ns));
  }
  void SleepUntil(std::int64_t deadline_ns) override {
    sleeps.push_back(deadline_ns);
    if (deadline_ns > SteadyNanoseconds(clock.now))
      clock.now = SteadyClock::time_point(std::chrono::nanoseconds(deadline_ns));
  }
  void WritePng(const fs::path& path, std::uint32_t, std::uint32_t, const std::vector<std::uint32_t>&) override {
    // The file name without its folder keeps the entry the same wherever the test's folder lies;
    // no file is written.
    journal.push_back("png " + path.filename().string());
    if (on_png) on_png();
  }
  void WriteLogLine(std::string_view text) override { log.emplace_back(text); }
  void TickLog() override { ++log_ticks; }
  void WriteStandardOutput(std::string_view text) override { out += text; }
  void OnSetUpDone(RunState& state) override {
    // Test programs carry no program resources: tables that average every pair to index 0.
    static const std::vector<std::uint8_t> mip_tables(262144, 0);
    // The state is given a bare pointer, so the tables are static and stay valid after this call.
    // They are set before `on_set_up`, which may put others in their place.
    state.ui_images->mip_tables = mip_tables.data();
    if (on_set_up) on_set_up(state);
  }

  fs::path folder;
  Journal journal;
  FakeClock clock;
  WindowStats window;
  TrackedBackend* presentation = nullptr;
  std::function<void(FakeWindow&)> on_window;
  std::shared_ptr<net::testing::InMemoryLink> link;
  std::function<void(RunState&)> on_set_up;
  std::function<void()> on_png;
  /// The sound system's output; silent when not given.
  std::function<std::unique_ptr<world::AudioOutput>()> make_sound_output;
  std::vector<std::int64_t> waits;
  std::vector<std::int64_t> sleeps;
  std::vector<std::string> log;
  int log_ticks = 0;
  std::string out;
  bool fail_backend = false;
  bool fail_window = false;
  bool gpu_timing = false;
};

inline osk::renderer::WindowEvent KeyEvent(const char* key, bool down) {
  osk::renderer::WindowEvent e;
  e.kind = osk::renderer::WindowEventKind::Key;
  e.key = key;
  e.down = down;
  return e;
}

inline osk::renderer::WindowEvent TextEvent(const char* text) {
  osk::renderer::WindowEvent e;
  e.kind = osk::renderer::WindowEventKind::Character;
  e.key = text;
  return e;
}

inline osk::renderer::WindowEvent OtherEvent(osk::renderer::WindowEventKind kind, float x = 0.0f, float y = 0.0f) {
  osk::renderer::WindowEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

// Splits by byte: "ab" gives two events, and a single character of two UTF-8 bytes would also give
// two, so this suits ASCII text. An empty text gives no events.
inline std::vector<osk::renderer::WindowEvent> Typed(const std::string& text) {
  std::vector<osk::renderer::WindowEvent> events;
  for (char c : text) events.push_back(TextEvent(std::string(1, c).c_str()));
  return events;
}

}  // namespace quorvel::client::run_testing
