#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "renderer/backend.h"
#include "renderer/batch_tracker.h"

namespace osk::renderer {

inline constexpr std::uint32_t kCpuTimerCount = 35;
inline constexpr std::uint32_t kGpuMarkerCount = 8;
inline constexpr std::uint32_t kGpuQuerySlotCount = 8;
inline constexpr std::uint32_t kProfileFrameLimit = 30000;

/// CPU timers; the names of `kCpuTimerNames` are the keys of a profile.
enum CpuTimer : std::uint32_t {
  kTimerWorldQueue,
  kTimerSceneSnapshot,
  kTimerTerrainScan,
  kTimerUnitMesh,
  kTimerLightSnapshot,
  kTimerTriangleLight,
  kTimerVoxelRender,
  kTimerDrawAdapter,
  kTimerDrawBackend,
  kTimerTextureLoad,
  kTimerTextureConvert,
  kTimerTextureGpuUpload,
  kTimerEnvironmentSubmit,
  kTimerPace,
  kTimerPresent,
  kTimerNetwork,
  kTimerInput,
  kTimerSimulation,
  kTimerModels,
  kTimerTextureScan,
  kTimerWorld,
  kTimerEffects,
  kTimerHudView,
  kTimerHudRaster,
  kTimerUiConvert,
  kTimerUiSubmit,
  kTimerOverlays,
  kTimerModelClip,
  kTimerTerrainSubmit,
  kTimerPredictionSync,
  kTimerPredictionPhysics,
  kTimerPredictionAdvance,
  kTimerReplicaAdvance,
  kTimerSimulationExtension,
  kTimerInputPublish,
};
extern const std::array<const char*, kCpuTimerCount> kCpuTimerNames;

enum GpuMarker : std::uint32_t {
  kMarkerFrame,
  kMarkerEnvironment,
  kMarkerSky,
  kMarkerWorld,
  kMarkerEffects,
  kMarkerComposition,
  kMarkerTerrain,
  kMarkerModels,
};
extern const std::array<const char*, kGpuMarkerCount> kGpuMarkerNames;

struct ProfileOptions {
  bool enabled = false;
  std::uint32_t duration_seconds = 60;  // clamped to 1..300
  std::uint32_t delay_ms = 15000;       // clamped to at most 120000
  std::uint32_t sample_every = 30;      // clamped to 1..1000
};

/// Scene numbers the frame loop writes into the current record once per frame.
struct FrameSceneStats {
  std::uint32_t entities = 0;
  std::uint32_t model_triangles = 0;
  std::uint32_t terrain_chunks = 0;
  std::uint32_t effects = 0;
  std::uint32_t world_width = 0;
  std::uint32_t world_height = 0;
  float far_plane = 0.0f;
  bool playing = false;
  bool hud = false;
  std::uint32_t model_instances = 0;
  std::uint32_t models_rejected = 0;
  std::uint32_t model_triangles_expanded = 0;
  std::uint32_t model_mesh_uploads = 0;
};

struct FrameRecord {
  std::uint64_t frame = 0;
  std::uint64_t elapsed_ticks = 0;
  std::uint64_t frame_ticks = 0;
  bool detailed = false;
  bool presented = false;
  bool foreground = false;
  std::uint32_t fps_limit = 0;
  bool vsync = false;
  std::array<std::uint64_t, kCpuTimerCount> cpu_ticks{};
  std::array<std::uint64_t, kCpuTimerCount> cpu_calls{};
  std::array<double, kGpuMarkerCount> gpu_ms{};  // -1.0: unknown
  std::uint64_t uploads = 0;
  std::uint64_t upload_bytes = 0;
  std::uint64_t vertex_upload_bytes = 0;
  std::uint64_t readbacks = 0;
  std::uint64_t draws = 0;
  std::uint64_t vertices = 0;
  std::array<std::uint64_t, kBatchCounterCount> batch{};
  FrameSceneStats scene{};
};

struct VideoMemoryInfo {
  std::uint64_t usage = 0;
  std::uint64_t budget = 0;
};

/// The timestamp queries and memory figures of the recorded device. Slot s
/// owns one disjoint query and 16 timestamps (marker m: 2m begin, 2m+1 end).
class ProfileDevice {
 public:
  enum class Read { kReady, kNotReady, kFailed };
  virtual ~ProfileDevice() = default;
  /// Creates the queries of every slot; false when any creation failed.
  virtual bool CreateQueries(std::uint32_t slot_count) = 0;
  virtual void BeginDisjoint(std::uint32_t slot) = 0;
  virtual void EndDisjoint(std::uint32_t slot) = 0;
  virtual void IssueTimestamp(std::uint32_t slot, std::uint32_t index) = 0;
  /// Reads without flushing or waiting.
  virtual Read ReadDisjoint(std::uint32_t slot, std::uint64_t& frequency, bool& disjoint) = 0;
  virtual Read ReadTimestamp(std::uint32_t slot, std::uint32_t index, std::uint64_t& ticks) = 0;
  /// Local (true) or non-local segment group; false when unknown.
  virtual bool QueryVideoMemory(bool local, VideoMemoryInfo& info) = 0;
};

struct ProfileAdapter {
  std::string name;  // UTF-8
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  std::int32_t luid_high = 0;
  std::uint32_t luid_low = 0;
  std::uint64_t dedicated_bytes = 0;
  std::uint64_t shared_bytes = 0;
  bool selected = false;
  bool software = false;
};

/// What the header and adapter lines say about the machine, and the device
/// whose queries are used (null: no GPU timing, no memory figures).
struct ProfileTarget {
  std::unique_ptr<ProfileDevice> device;
  bool adapter_known = false;
  ProfileAdapter adapter;
  std::vector<ProfileAdapter> adapters;
  std::string processor;
  std::optional<bool> ac_power;
  bool shared_presentation_device = false;
};

/// One entry of the header's "settings" object, written with its own JSON
/// type: text, true or false, or a number (a float that is not finite: null).
struct ProfileSetting {
  std::string key;
  std::variant<std::string, bool, std::int64_t, float> value;
};

/// The performance counter the profiler measures with.
class ProfileClock {
 public:
  virtual ~ProfileClock() = default;
  virtual std::int64_t Now() = 0;
  virtual std::int64_t Frequency() = 0;  // ticks per second; not positive: no counter
};

/// Records how the client spends each frame and writes it as JSON Lines.
/// Reached through `g_frameProfiler`, which is null unless a profile records.
class FrameProfiler {
 public:
  /// `clock` null: the performance counter. `frame_limit` 0: the usual limit.
  explicit FrameProfiler(ProfileClock* clock = nullptr, std::uint32_t frame_limit = 0);
  ~FrameProfiler();
  FrameProfiler(const FrameProfiler&) = delete;
  FrameProfiler& operator=(const FrameProfiler&) = delete;

  /// Creates `path` (never an existing file) and writes the header and adapter
  /// lines; false on any failure, with nothing recorded.
  bool Open(const std::filesystem::path& path, ProfileTarget target, const ProfileOptions& options, std::uint32_t width,
            std::uint32_t height, const std::vector<ProfileSetting>& settings);
  /// At the start of every frame: ends the previous record, starts the next.
  void EndFrame(bool presentable);
  /// Writes every complete record and the end line; later calls do nothing.
  void Close(const char* reason);
  /// Unpublishes, closes with "device_released" and frees the device's queries.
  void Release();
  bool IsOpen() const;

  /// 0 when not measured; give it back to `AddCpuTime`.
  std::int64_t StartCpuTimer(std::uint32_t timer, bool detailed_only);
  void AddCpuTime(std::uint32_t timer, std::int64_t start);

  void BeginGpuMarker(std::uint32_t marker);
  void EndGpuMarker(std::uint32_t marker);
  void EndGpuFrame();
  void CollectGpuResults();

  /// `primitive`: 1 points, 2 lines, 4 triangles.
  void CountDraw(std::uint32_t vertex_count, TextureId texture, const BackendDrawState& state, std::uint32_t primitive);
  void CountStateBreak(std::uint32_t kind);
  void CountReadback();
  void CountUpload(std::uint64_t bytes);
  void RecordScene(std::uint64_t pace_ticks, std::uint64_t present_ticks, std::uint32_t fps_limit, bool vsync,
                   bool presented, bool foreground);

  /// Category of the draws being issued: 0 other, 1 terrain, 2 unit, 3 voxel.
  std::uint32_t draw_category = 0;
  /// The record of the frame being recorded, or null; the backend adds its
  /// vertex upload bytes and the frame loop its scene block here.
  FrameRecord* current = nullptr;
  BatchTracker batch;

 private:
  struct State;
  void ResetState();
  std::unique_ptr<State> state_;
};

/// Null unless a profile is being recorded; main thread only.
extern FrameProfiler* g_frameProfiler;

/// Measures one CPU section; does nothing when `profiler` is null.
struct CpuTimerScope {
  CpuTimerScope(FrameProfiler* p, std::uint32_t t, bool detailed_only = false)
      : profiler(p), timer(t), start(p != nullptr ? p->StartCpuTimer(t, detailed_only) : 0) {}
  ~CpuTimerScope() {
    if (start != 0) profiler->AddCpuTime(timer, start);
    start = 0;
  }
  CpuTimerScope(const CpuTimerScope&) = delete;
  CpuTimerScope& operator=(const CpuTimerScope&) = delete;
  FrameProfiler* profiler;
  std::uint32_t timer;
  std::int64_t start;
};

/// Brackets GPU work with a marker; does nothing when `profiler` is null.
struct GpuMarkerScope {
  GpuMarkerScope(FrameProfiler* p, std::uint32_t m) : profiler(p), marker(m) {
    if (profiler != nullptr) profiler->BeginGpuMarker(marker);
  }
  ~GpuMarkerScope() {
    if (profiler != nullptr) profiler->EndGpuMarker(marker);
  }
  GpuMarkerScope(const GpuMarkerScope&) = delete;
  GpuMarkerScope& operator=(const GpuMarkerScope&) = delete;
  FrameProfiler* profiler;
  std::uint32_t marker;
};

}  // namespace osk::renderer
