/*
 * Measures frames in memory and writes them out as one JSON object per line. Open creates the file
 * and writes the header and adapter lines; after the start delay each EndFrame completes one
 * record and begins the next, and Close writes the collected records and an end line. The pointer
 * current names the record being filled, and while it is null the timers and counters do nothing.
 * GPU timestamps go into a ring of query slots whose results are polled in later frames and stored
 * by record index. Release closes the profile and resets the state so that Open can be used again.
 */
#include "renderer/frame_profiler.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "data/ascii_text.h"
#include "renderer/json_text.h"
#include "renderer/profile_platform.h"

namespace osk::renderer {

// Close and Release clear this when it points at the profiler being closed.
FrameProfiler* g_frameProfiler = nullptr;

// The position in this list is the timer number, and the text is the JSON key under both "cpu_ms"
// and "calls". An entry out of place would put times under the wrong name.
const std::array<const char*, kCpuTimerCount> kCpuTimerNames = {
    "world_queue",
    "scene_snapshot",
    "terrain_scan",
    "unit_mesh",
    "light_snapshot",
    "triangle_light",
    "voxel_render",
    "draw_adapter",
    "draw_backend",
    "texture_load",
    "texture_convert",
    "texture_gpu_upload",
    "environment_submit",
    "pace",
    "present",
    "network",
    "input",
    "simulation",
    "models",
    "texture_scan",
    "world",
    "effects",
    "hud_view",
    "hud_raster",
    "ui_convert",
    "ui_submit",
    "overlays",
    "model_clip",
    "terrain_submit",
    "prediction_sync",
    "prediction_physics",
    "prediction_advance",
    "replica_advance",
    "simulation_extension",
    "input_publish",
};

// Indexed by marker number. Entry 0 is the whole-frame marker, which BeginGpuMarker starts by
// itself before another marker.
const std::array<const char*, kGpuMarkerCount> kGpuMarkerNames = {
    "frame", "environment", "sky", "world", "effects", "composition", "terrain", "models",
};

namespace {

// Keys in counter order with the kBatchVertices counter left out, so the list needs exactly
// kBatchCounterCount - 1 entries. Close walks it with its own index.
constexpr const char* kBatchKeys[] = {
    "draws",
    "triangles",
    "single_triangle_draws",
    "strict_batches",
    "vertex_light_batches",
    "texture_breaks",
    "pipeline_breaks",
    "sampler_breaks",
    "constant_breaks",
    "lighting_breaks",
    "voxel_breaks",
    "capacity_breaks",
    "other_draws",
    "terrain_draws",
    "unit_draws",
    "voxel_draws",
    "resource_barriers",
    "clear_barriers",
    "target_barriers",
    "special_barriers",
    "readback_barriers",
};

// Stands in when the constructor is given no clock.
class CounterClock final : public ProfileClock {
 public:
  std::int64_t Now() override { return QpcNow(); }
  std::int64_t Frequency() override { return QpcFrequency(); }
};

}  // namespace

// The queries of one recorded frame. A slot is filled while it is current_slot, becomes pending in
// EndGpuFrame, and can be claimed again only after CollectGpuResults or Close clears that flag.
struct GpuQuerySlot {
  std::array<std::int32_t, kGpuMarkerCount> marker_state{};  // 0 none, 1 begun, 2 ended, 3 invalid
  std::int64_t record_index = -1;
  bool pending = false;
};

namespace {

// Settings whose value could let someone log in as the player never reach a profile.
bool IsSecretKey(std::string_view key) {
  // Matches a word anywhere in the lowered key, so LoginToken is withheld, and so is a harmless
  // key such as token_count. A new setting that holds a login value needs a name containing one of
  // these words, or another word added here.
  const std::string lower = quorvel::client::data::AsciiLower(std::string(key));
  for (const char* word : {"password", "ticket", "secret", "token", "credential", "session_key"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

void AppendSettingValue(std::string& out, const std::variant<std::string, bool, std::int64_t, float>& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    AppendJsonString(out, *text);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out += *flag ? "true" : "false";
  } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*whole);
  } else {
    const float number = std::get<float>(value);
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(number)) {
      out += "null";
      return;
    }
    // The shortest text that reads back as the same float.
    char digits[32];
    // The shortest form of a float needs far fewer than 32 characters, so the conversion cannot
    // run out of room.
    const auto result = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, result.ptr);
  }
}

// The key is written without escaping and must therefore be plain text. Setting names go through
// AppendJsonString instead. The member helpers below all leave a trailing comma, which CloseObject
// or EndLine removes.
void Key(std::string& out, const char* key) {
  out.push_back('"');
  out += key;
  out += "\":";
}

void Bool(std::string& out, const char* key, bool value) {
  Key(out, key);
  out += value ? "true" : "false";
  out.push_back(',');
}

void Unsigned(std::string& out, const char* key, std::uint64_t value) {
  Key(out, key);
  out += std::to_string(value);
  out.push_back(',');
}

void Signed(std::string& out, const char* key, std::int64_t value) {
  Key(out, key);
  out += std::to_string(value);
  out.push_back(',');
}

void Text(std::string& out, const char* key, std::string_view value) {
  Key(out, key);
  AppendJsonString(out, value);
  out.push_back(',');
}

void Fixed(std::string& out, const char* key, double value, int decimals) {
  Key(out, key);
  AppendJsonFixed(out, value, decimals);
  out.push_back(',');
}

// Replaces the trailing comma of an object's members by its closing brace.
void CloseObject(std::string& out) {
  // An object without members ends in its opening brace, not a comma, and must keep that brace.
  if (!out.empty() && out.back() == ',') out.pop_back();
  out += "},";
}

// Ends the outermost object. Unlike CloseObject it adds no comma, since the next object starts on
// its own line.
void EndLine(std::string& out) {
  if (!out.empty() && out.back() == ',') out.pop_back();
  out += "}\n";
}

}  // namespace

// Everything that belongs to one profile. ResetState replaces it as a whole and carries over only
// the clock and the frame limit.
struct FrameProfiler::State {
  ProfileClock* clock = nullptr;
  std::uint32_t frame_limit = kProfileFrameLimit;
  std::unique_ptr<ProfileFile> file;
  ProfileOptions options;
  std::unique_ptr<ProfileDevice> device;
  std::array<GpuQuerySlot, kGpuQuerySlotCount> slots{};
  // -1 while no slot is taking timestamps.
  std::int32_t current_slot = -1;
  std::vector<FrameRecord> records;
  std::int64_t qpc_frequency = 0;
  std::int64_t open_time = 0;
  // 0 means that the delay has not yet passed and no record has been started.
  std::int64_t first_record_time = 0;
  std::int64_t record_start_time = 0;
  std::uint64_t frame_counter = 0;
  std::uint32_t gpu_skipped = 0;
  // Also counts slots whose disjoint read failed or gave a frequency of zero.
  std::uint32_t gpu_disjoint = 0;
  bool gpu_queries_available = false;
  // Set on the first attempt to claim a slot, even when none was free.
  bool slot_claimed_this_frame = false;
  // Stays set until Release, so a finished profile is not reopened by a later Open.
  bool closed = false;
  // Highest usage seen on the detailed frames and once more in Close, so short peaks in between
  // are missed.
  std::uint64_t local_peak = 0;
  std::uint64_t nonlocal_peak = 0;
};

FrameProfiler::FrameProfiler(ProfileClock* clock, std::uint32_t frame_limit) {
  // Creates state_, which the lines below write to.
  ResetState();
  static CounterClock counter_clock;
  // A clock passed in is not owned and must outlive the profiler. A frame_limit of 0 keeps
  // kProfileFrameLimit.
  state_->clock = clock != nullptr ? clock : &counter_clock;
  if (frame_limit != 0) state_->frame_limit = frame_limit;
}

FrameProfiler::~FrameProfiler() { Release(); }

void FrameProfiler::ResetState() {
  ProfileClock* clock = state_ ? state_->clock : nullptr;
  const std::uint32_t limit = state_ ? state_->frame_limit : kProfileFrameLimit;
  state_ = std::make_unique<State>();
  state_->clock = clock;
  state_->frame_limit = limit;
  state_->options.duration_seconds = 60;
  state_->options.delay_ms = 15000;
  state_->options.sample_every = 30;
  // It points into the record list that was just replaced.
  current = nullptr;
  batch.Reset();
}

bool FrameProfiler::IsOpen() const { return state_ && state_->file && !state_->closed; }

bool FrameProfiler::Open(const std::filesystem::path& path, ProfileTarget target, const ProfileOptions& options,
                         std::uint32_t width, std::uint32_t height, const std::vector<ProfileSetting>& settings) {
  State& s = *state_;
  if (!options.enabled || s.file || s.closed) return false;
  try {
    s.options = options;
    // Limits the run to 1..300 seconds and the delay to two minutes. The lower bound on
    // sample_every also keeps the modulo in EndFrame from dividing by zero.
    s.options.duration_seconds = std::clamp<std::uint32_t>(options.duration_seconds, 1, 300);
    s.options.delay_ms = std::min<std::uint32_t>(options.delay_ms, 120000);
    s.options.sample_every = std::clamp<std::uint32_t>(options.sample_every, 1, 1000);
    s.qpc_frequency = s.clock->Frequency();
    // Every tick count is divided by this frequency later.
    if (s.qpc_frequency <= 0) return false;
    s.open_time = s.clock->Now();
    // Room for all records is taken now so that emplace_back in EndFrame never moves them while
    // current points at one. EndFrame closes the profile once frame_limit is reached, which keeps
    // the list within this capacity.
    s.records.reserve(s.frame_limit);
    s.device = std::move(target.device);
    // When the queries cannot be created, the device is still kept for the video memory readings.
    s.gpu_queries_available = s.device && s.device->CreateQueries(kGpuQuerySlotCount);

    s.file = CreateNewProfileFile(path);
    if (!s.file) return false;

    std::string line = "{";
    Text(line, "event", "header");
    Unsigned(line, "version", 1);
    Text(line, "adapter", target.adapter.name);
    Bool(line, "adapter_known", target.adapter_known);
    Unsigned(line, "vendor_id", target.adapter.vendor_id);
    Unsigned(line, "device_id", target.adapter.device_id);
    Signed(line, "luid_high", target.adapter.luid_high);
    Unsigned(line, "luid_low", target.adapter.luid_low);
    Unsigned(line, "reported_dedicated_bytes", target.adapter.dedicated_bytes);
    Unsigned(line, "reported_shared_bytes", target.adapter.shared_bytes);
    Text(line, "processor", target.processor);
    Key(line, "ac_power");
    // Three states: true, false, or null when the power source is not known.
    line += target.ac_power ? (*target.ac_power ? "true," : "false,") : "null,";
    Unsigned(line, "pointer_bits", sizeof(void*) * 8);
    Bool(line, "shared_presentation_device", target.shared_presentation_device);
    Unsigned(line, "width", width);
    Unsigned(line, "height", height);
    Unsigned(line, "qpc_frequency", static_cast<std::uint64_t>(s.qpc_frequency));
    Bool(line, "gpu_queries", s.gpu_queries_available);
    Unsigned(line, "sample_every", s.options.sample_every);
    Unsigned(line, "delay_ms", s.options.delay_ms);
    Unsigned(line, "duration_seconds", s.options.duration_seconds);
    Unsigned(line, "frame_limit", s.frame_limit);
    Key(line, "settings");
    line.push_back('{');
    for (const ProfileSetting& setting : settings) {
      AppendJsonString(line, setting.key);
      line.push_back(':');
      if (IsSecretKey(setting.key)) {
        AppendJsonString(line, "(withheld)");
      } else {
        AppendSettingValue(line, setting.value);
      }
      line.push_back(',');
    }
    CloseObject(line);
    EndLine(line);
    if (!s.file->Write(line)) {
      // Dropping the file without setting closed leaves the profiler free for another Open.
      s.file.reset();
      return false;
    }

    for (std::size_t i = 0; i < target.adapters.size(); ++i) {
      const ProfileAdapter& adapter = target.adapters[i];
      line.clear();
      line.push_back('{');
      Text(line, "event", "adapter");
      Unsigned(line, "index", i);
      Text(line, "name", adapter.name);
      Bool(line, "selected", adapter.selected);
      Bool(line, "software", adapter.software);
      Unsigned(line, "vendor_id", adapter.vendor_id);
      Unsigned(line, "device_id", adapter.device_id);
      Unsigned(line, "dedicated_bytes", adapter.dedicated_bytes);
      Unsigned(line, "shared_bytes", adapter.shared_bytes);
      EndLine(line);
      if (!s.file->Write(line)) {
        s.file.reset();
        return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    // Marks the profile closed, so later calls to Open return false. If the file already exists,
    // Close still tries to write an end line with this reason.
    Close("initialization_failed");
    return false;
  }
}

// Marks the boundary between two frames: completes the record of the frame that just ended, checks
// the limits and opens a record for the next one.
void FrameProfiler::EndFrame(bool presentable) {
  State& s = *state_;
  if (!s.file || s.closed) return;
  // Counts during the delay as well, so the first recorded frame number shows how many frames went
  // by before it.
  s.frame_counter += 1;
  // This single reading ends one record and starts the next. Records therefore join without gaps,
  // and the time spent below counts towards the following frame.
  const std::int64_t now = s.clock->Now();
  if (current != nullptr) {
    EndGpuFrame();
    current->elapsed_ticks = static_cast<std::uint64_t>(now - s.first_record_time);
    current->frame_ticks = static_cast<std::uint64_t>(now - s.record_start_time);
    // A false presentable overrides a true value from RecordScene.
    current->presented = current->presented && presentable;
    std::copy(batch.counters.begin(), batch.counters.end(), current->batch.begin());
    // Must be cleared before the Close calls below, because Close takes a non-null current for an
    // unfinished frame and removes the last record.
    current = nullptr;
    CollectGpuResults();
    if (s.records.size() >= s.frame_limit) {
      Close("frame_limit");
      return;
    }
    // Compared in ticks: 60 seconds at 10,000,000 ticks per second end the profile at 600,000,000
    // ticks after the first record began.
    if (now - s.first_record_time >= static_cast<std::int64_t>(s.options.duration_seconds) * s.qpc_frequency) {
      Close("duration_limit");
      return;
    }
  }
  // Multiplies before dividing to keep the precision: 15000 ms at 10,000,000 ticks per second is
  // 150,000,000 ticks.
  if (now - s.open_time < static_cast<std::int64_t>(s.options.delay_ms) * s.qpc_frequency / 1000) {
    return;
  }
  if (s.first_record_time == 0) s.first_record_time = now;
  s.record_start_time = now;
  s.slot_claimed_this_frame = false;

  FrameRecord& record = s.records.emplace_back();
  // -1 means no result. It stays for markers that were not used, were invalid or were not read in
  // time.
  record.gpu_ms.fill(-1.0);
  current = &record;
  // The counter holds finished frames, and this record belongs to the one about to run.
  record.frame = s.frame_counter + 1;
  // With sample_every at 30 the records 0, 30, 60 and so on are detailed, so the first one always
  // is.
  record.detailed = (s.records.size() - 1) % s.options.sample_every == 0;
  if (record.detailed && s.device) {
    VideoMemoryInfo info;
    if (s.device->QueryVideoMemory(true, info)) s.local_peak = std::max(s.local_peak, info.usage);
    if (s.device->QueryVideoMemory(false, info)) {
      s.nonlocal_peak = std::max(s.nonlocal_peak, info.usage);
    }
  }
  batch.Reset();
}

// Returns the start time to hand to AddCpuTime, or 0 when nothing is measured. The call is counted
// here, so it appears in "calls" even if AddCpuTime does not follow.
std::int64_t FrameProfiler::StartCpuTimer(std::uint32_t timer, bool detailed_only) {
  if (current == nullptr || timer >= kCpuTimerCount) return 0;
  if (detailed_only && !current->detailed) return 0;
  current->cpu_calls[timer] += 1;
  const std::int64_t now = state_->clock->Now();
  // 0 is reserved for "not measuring", so a true reading of 0 is moved by one tick.
  return now != 0 ? now : 1;
}

// Accepts the 0 of a refused StartCpuTimer, so callers need no check of their own. The time goes
// to the record that is current now, even if the timer was started in an earlier frame.
void FrameProfiler::AddCpuTime(std::uint32_t timer, std::int64_t start) {
  if (current == nullptr || start == 0 || timer >= kCpuTimerCount) return;
  const std::int64_t elapsed = state_->clock->Now() - start;
  // A negative difference would become a huge number in the unsigned sum.
  if (elapsed > 0) current->cpu_ticks[timer] += static_cast<std::uint64_t>(elapsed);
}

void FrameProfiler::BeginGpuMarker(std::uint32_t marker) {
  State& s = *state_;
  if (current == nullptr || !s.gpu_queries_available || marker >= kGpuMarkerCount) return;
  // Makes sure the slot is claimed and the frame timestamp comes first, so that other markers lie
  // inside the frame. The recursion ends after one step, as marker 0 skips this line.
  if (marker != 0) BeginGpuMarker(0);
  if (s.current_slot < 0) {
    // One attempt per frame. Without this, each further marker of a frame that found no free slot
    // would raise gpu_skipped again.
    if (s.slot_claimed_this_frame) return;
    s.slot_claimed_this_frame = true;
    std::int32_t free_slot = -1;
    for (std::uint32_t i = 0; i < kGpuQuerySlotCount; ++i) {
      if (!s.slots[i].pending) {
        free_slot = static_cast<std::int32_t>(i);
        break;
      }
    }
    if (free_slot < 0) {
      s.gpu_skipped += 1;
      return;
    }
    s.current_slot = free_slot;
    GpuQuerySlot& slot = s.slots[static_cast<std::size_t>(free_slot)];
    slot.marker_state.fill(0);
    // An index, not a pointer, links the slot to its record, since the results arrive frames
    // later.
    slot.record_index = static_cast<std::int64_t>(s.records.size()) - 1;
    s.device->BeginDisjoint(static_cast<std::uint32_t>(free_slot));
  }
  const auto slot_index = static_cast<std::uint32_t>(s.current_slot);
  std::int32_t& state = s.slots[slot_index].marker_state[marker];
  if (marker == 0) {
    // Repeated begins of the frame marker are normal, because each other marker issues one, and
    // only the first counts.
    if (state == 0) {
      s.device->IssueTimestamp(slot_index, 0);
      state = 1;
    }
  } else if (state != 0) {
    // One marker has a single pair of timestamps per frame and cannot hold two spans. A second
    // begin makes it invalid, and its time is reported as missing.
    state = 3;
  } else {
    // Marker m begins at query 2m and ends at 2m + 1, so "world", marker 3, uses 6 and 7.
    s.device->IssueTimestamp(slot_index, 2 * marker);
    state = 1;
  }
}

void FrameProfiler::EndGpuMarker(std::uint32_t marker) {
  State& s = *state_;
  if (s.current_slot < 0 || marker >= kGpuMarkerCount) return;
  const auto slot_index = static_cast<std::uint32_t>(s.current_slot);
  std::int32_t& state = s.slots[slot_index].marker_state[marker];
  // Ignores an end without a begin, a second end, and a marker already made invalid.
  if (state != 1) return;
  s.device->IssueTimestamp(slot_index, 2 * marker + 1);
  state = 2;
}

// Finishes the open slot and hands it to CollectGpuResults. Does nothing without one, so EndFrame
// and Close can both call it freely.
void FrameProfiler::EndGpuFrame() {
  State& s = *state_;
  if (s.current_slot < 0) return;
  const auto slot_index = static_cast<std::uint32_t>(s.current_slot);
  GpuQuerySlot& slot = s.slots[slot_index];
  // The closing frame timestamp has to be issued before EndDisjoint, so that the disjoint query
  // covers it.
  if (slot.marker_state[0] == 1) {
    s.device->IssueTimestamp(slot_index, 1);
    slot.marker_state[0] = 2;
  }
  s.device->EndDisjoint(slot_index);
  slot.pending = true;
  s.current_slot = -1;
}

// Polls each pending slot once without waiting. A slot that is not ready stays pending and is
// tried again at the next call.
void FrameProfiler::CollectGpuResults() {
  State& s = *state_;
  if (!s.device) return;
  for (std::uint32_t i = 0; i < kGpuQuerySlotCount; ++i) {
    GpuQuerySlot& slot = s.slots[i];
    if (!slot.pending) continue;
    std::uint64_t frequency = 0;
    bool disjoint = false;
    const ProfileDevice::Read read = s.device->ReadDisjoint(i, frequency, disjoint);
    if (read == ProfileDevice::Read::kNotReady) continue;
    // Timestamps from a disjoint span cannot be compared, and a zero frequency cannot be divided
    // by. The slot is freed and its record keeps the -1 values.
    if (read == ProfileDevice::Read::kFailed || disjoint || frequency == 0) {
      s.gpu_disjoint += 1;
      slot.pending = false;
      continue;
    }
    std::array<double, kGpuMarkerCount> ms;
    ms.fill(-1.0);
    bool waiting = false;
    for (std::uint32_t m = 0; m < kGpuMarkerCount && !waiting; ++m) {
      // Markers that were not begun, not ended or made invalid stay at -1.
      if (slot.marker_state[m] != 2) continue;
      std::uint64_t begin = 0;
      std::uint64_t end = 0;
      const ProfileDevice::Read b = s.device->ReadTimestamp(i, 2 * m, begin);
      const ProfileDevice::Read e =
          b == ProfileDevice::Read::kNotReady ? b : s.device->ReadTimestamp(i, 2 * m + 1, end);
      if (b == ProfileDevice::Read::kNotReady || e == ProfileDevice::Read::kNotReady) {
        // One missing timestamp puts off the whole slot. The times read so far are dropped and
        // read again next time, so a record never receives half a result.
        waiting = true;
      } else if (b == ProfileDevice::Read::kReady && e == ProfileDevice::Read::kReady && end >= begin) {
        // The end >= begin test above keeps the unsigned difference from wrapping. For example,
        // 250,000 ticks at 25,000,000 per second are 10 ms.
        ms[m] = static_cast<double>(end - begin) * 1000.0 / static_cast<double>(frequency);
      }
    }
    if (waiting) continue;
    if (slot.record_index >= 0 && static_cast<std::size_t>(slot.record_index) < s.records.size()) {
      s.records[static_cast<std::size_t>(slot.record_index)].gpu_ms = ms;
    }
    slot.pending = false;
  }
}

// Draw and vertex totals are kept for every record, the breakdown by batch only for detailed ones.
void FrameProfiler::CountDraw(std::uint32_t vertex_count, TextureId texture, const BackendDrawState& state,
                              std::uint32_t primitive) {
  if (current == nullptr) return;
  current->draws += 1;
  current->vertices += vertex_count;
  if (current->detailed) batch.AddDraw(vertex_count, texture, state, primitive, draw_category);
}

void FrameProfiler::CountStateBreak(std::uint32_t kind) {
  if (current == nullptr || !current->detailed) return;
  batch.AddStateBreak(kind);
}

void FrameProfiler::CountReadback() {
  if (current == nullptr) return;
  current->readbacks += 1;
  if (current->detailed) batch.AddStateBreak(4);
}

void FrameProfiler::CountUpload(std::uint64_t bytes) {
  if (current == nullptr) return;
  current->uploads += 1;
  current->upload_bytes += bytes;
}

void FrameProfiler::RecordScene(std::uint64_t pace_ticks, std::uint64_t present_ticks, std::uint32_t fps_limit,
                                bool vsync, bool presented, bool foreground) {
  if (current == nullptr) return;
  // Added on top of what AddCpuTime stored under the same timers. The call counts are left alone,
  // so pace and present can show time with zero calls.
  current->cpu_ticks[kTimerPace] += pace_ticks;
  current->cpu_ticks[kTimerPresent] += present_ticks;
  current->fps_limit = fps_limit;
  current->vsync = vsync;
  current->presented = presented;
  current->foreground = foreground;
}

// Ends the profile and writes it out. Only the first call has an effect, so its reason is the one
// recorded.
void FrameProfiler::Close(const char* reason) {
  State& s = *state_;
  if (s.closed) return;
  // Runs while current and the records are still intact, so a slot in use is properly ended before
  // it is judged below.
  EndGpuFrame();
  s.closed = true;
  if (g_frameProfiler == this) g_frameProfiler = nullptr;
  if (current != nullptr) {
    // The last record is still being filled and is dropped. Its slot is released first, so that
    // its result is neither stored nor counted as pending.
    const auto incomplete = static_cast<std::int64_t>(s.records.size()) - 1;
    for (GpuQuerySlot& slot : s.slots) {
      if (slot.record_index == incomplete) slot.pending = false;
    }
    current = nullptr;
    s.records.pop_back();
  }
  // Last chance for GPU results. There is no waiting, so the final few frames may lack them and
  // show up in "gpu_pending".
  CollectGpuResults();
  if (!s.file) return;

  const double frequency = static_cast<double>(s.qpc_frequency);
  std::string line;
  // Frame lines are written only here, which keeps file access out of the measured frames.
  for (const FrameRecord& r : s.records) {
    line.clear();
    line.push_back('{');
    Text(line, "event", "frame");
    Unsigned(line, "frame", r.frame);
    Fixed(line, "seconds", static_cast<double>(r.elapsed_ticks) / frequency, 6);
    Fixed(line, "frame_ms", static_cast<double>(r.frame_ticks) * 1000.0 / frequency, 6);
    Bool(line, "detailed", r.detailed);
    Bool(line, "presented", r.presented);
    Bool(line, "foreground", r.foreground);
    Unsigned(line, "fps_limit", r.fps_limit);
    Bool(line, "vsync", r.vsync);
    Unsigned(line, "draws", r.draws);
    Unsigned(line, "vertices", r.vertices);
    Unsigned(line, "uploads", r.uploads);
    Unsigned(line, "upload_bytes", r.upload_bytes);
    Unsigned(line, "vertex_upload_bytes", r.vertex_upload_bytes);
    Unsigned(line, "readbacks", r.readbacks);
    Key(line, "cpu_ms");
    line.push_back('{');
    for (std::uint32_t t = 0; t < kCpuTimerCount; ++t) {
      Fixed(line, kCpuTimerNames[t], static_cast<double>(r.cpu_ticks[t]) * 1000.0 / frequency, 6);
    }
    CloseObject(line);
    Key(line, "scene");
    line.push_back('{');
    Unsigned(line, "entities", r.scene.entities);
    Unsigned(line, "model_triangles", r.scene.model_triangles);
    Unsigned(line, "terrain_chunks", r.scene.terrain_chunks);
    Unsigned(line, "effects", r.scene.effects);
    Unsigned(line, "world_width", r.scene.world_width);
    Unsigned(line, "world_height", r.scene.world_height);
    Fixed(line, "far_plane", r.scene.far_plane, 3);
    Bool(line, "playing", r.scene.playing);
    Bool(line, "hud", r.scene.hud);
    Unsigned(line, "model_instances", r.scene.model_instances);
    Unsigned(line, "models_rejected", r.scene.models_rejected);
    Unsigned(line, "model_triangles_expanded", r.scene.model_triangles_expanded);
    Unsigned(line, "model_mesh_uploads", r.scene.model_mesh_uploads);
    CloseObject(line);
    Key(line, "calls");
    line.push_back('{');
    for (std::uint32_t t = 0; t < kCpuTimerCount; ++t) Unsigned(line, kCpuTimerNames[t], r.cpu_calls[t]);
    CloseObject(line);
    Key(line, "gpu_ms");
    line.push_back('{');
    for (std::uint32_t m = 0; m < kGpuMarkerCount; ++m) {
      // The -1 marker is passed on as NaN, so a missing time cannot be mistaken for a measured
      // one.
      Fixed(line, kGpuMarkerNames[m], r.gpu_ms[m] < 0.0 ? std::numeric_limits<double>::quiet_NaN() : r.gpu_ms[m], 6);
    }
    CloseObject(line);
    Key(line, "batch");
    line.push_back('{');
    // The batch vertex total is not written.
    for (std::uint32_t c = 0, k = 0; c < kBatchCounterCount; ++c) {
      if (c == kBatchVertices) continue;
      Unsigned(line, kBatchKeys[k++], r.batch[c]);
    }
    CloseObject(line);
    EndLine(line);
    if (!s.file->Write(line)) {
      // After a failed write the profile ends without an "end" line, which tells a reader that it
      // is incomplete.
      s.file.reset();
      return;
    }
  }

  std::uint32_t pending = 0;
  for (const GpuQuerySlot& slot : s.slots) pending += slot.pending ? 1 : 0;
  line.clear();
  line.push_back('{');
  Text(line, "event", "end");
  Text(line, "reason", reason != nullptr ? reason : "");
  Unsigned(line, "frames", s.records.size());
  Unsigned(line, "gpu_skipped", s.gpu_skipped);
  Unsigned(line, "gpu_disjoint", s.gpu_disjoint);
  Unsigned(line, "gpu_pending", pending);
  Key(line, "memory");
  VideoMemoryInfo local;
  VideoMemoryInfo nonlocal;
  // Both memory readings must succeed; otherwise "memory" is null and the peaks collected earlier
  // are not written.
  if (s.device && s.device->QueryVideoMemory(true, local) && s.device->QueryVideoMemory(false, nonlocal)) {
    // Includes this final reading, so the written peak is never below the written usage.
    s.local_peak = std::max(s.local_peak, local.usage);
    s.nonlocal_peak = std::max(s.nonlocal_peak, nonlocal.usage);
    line.push_back('{');
    Unsigned(line, "local_usage", local.usage);
    Unsigned(line, "local_peak", s.local_peak);
    Unsigned(line, "local_budget", local.budget);
    Unsigned(line, "nonlocal_usage", nonlocal.usage);
    Unsigned(line, "nonlocal_peak", s.nonlocal_peak);
    Unsigned(line, "nonlocal_budget", nonlocal.budget);
    CloseObject(line);
  } else {
    line += "null,";
  }
  EndLine(line);
  s.file->Write(line);
  s.file.reset();
}

void FrameProfiler::Release() {
  if (!state_) return;
  if (g_frameProfiler == this) g_frameProfiler = nullptr;
  // Has no effect on a profile that is already closed, which keeps its earlier reason.
  Close("device_released");
  // Frees the device and the records and clears closed, after which Open can start a new profile.
  ResetState();
}

}  // namespace osk::renderer
