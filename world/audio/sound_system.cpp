/*
 * Starts, limits, positions and ends the voices that play named sounds from an index. The public
 * play methods, the loops and the zoom sounds fill a PlayRequest and hand it to one core play,
 * which checks distance, group and voice limits before it loads a sample and creates a voice. All
 * of them share the voice list, the listener and the counters in Impl. SetListener is the
 * per-frame step: it moves attached voices, drops finished or distant ones and recomputes gain and
 * pan. Samples are decoded on first use and kept, and so is the error of a sample that failed.
 */
#include "world/audio/sound_system.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "data/asset_file.h"
#include "data/file_paths.h"
#include "world/audio/audio_output.h"
#include "world/audio/sound_id.h"
#include "world/audio/sound_index.h"
#include "world/zoom_optics.h"

namespace quorvel::client::world {
namespace {

constexpr std::size_t kMaxVoices = 96;
constexpr std::uint64_t kZoomAmbientLoopKey = std::uint64_t{1} << 62;  // above every entity loop key
// With the maximum below, playback stays between ten octaves down (2^-10) and two octaves up
// (2^2).
constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
constexpr float kMaxFrequencyRatio = 4.0f;
// About 0.922. IsOutOfRange applies the same 0.85 to squared distances, so the two must change
// together.
const float kRollOffDistanceScale = std::sqrt(0.85f);

// Clamps to 0..1; a NaN becomes 0.
float Clamp01(float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; }

float DistanceSquared(const SoundVector& a, const SoundVector& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// One playing voice; `definition` points into the definitions map, which never changes after loading.
struct PlayingSound {
  std::unique_ptr<AudioVoice> voice;
  std::string name;
  // Zero marks a one-shot voice; SetLoop finds its voice by a nonzero key.
  std::uint64_t loop_key = 0;
  std::optional<SoundVector> position;
  std::int32_t channels = 0;
  float volume = 1.0f;
  float audibility = 0.0f;  // stealing priority, fixed at start
  bool world = false;
  // Chooses the shorter start and culling distances; SetLoop sets it for loops that have a
  // position.
  bool near = false;
  // Zero means ungrouped, so such a voice is never restarted in place.
  std::int32_t group = 0;
  float pan = 0.0f;
  // Zero means unattached: SetListener leaves the position alone and StopAttached passes the voice
  // over.
  std::int32_t entity_id = 0;
  SoundVector offset;
  const SoundDefinition* definition = nullptr;
  bool vehicle_roll_off = false;  // a world voice of a vehicle sound: rolls off from at most 10
};

namespace {

// The values of one request to the core play.
struct PlayRequest {
  // Keeps a reference to the name, so the string must outlive the request; a temporary would
  // dangle after this statement.
  explicit PlayRequest(const std::string& sound_name) : name(sound_name) {}
  const std::string& name;
  std::optional<SoundVector> position;
  std::uint64_t loop_key = 0;
  float volume = 1.0f;
  bool world = false;
  std::int32_t group = 0;
  float pitch = 1.0f;
  bool near = false;
  std::int32_t entity_id = 0;
  SoundVector offset;
};

}  // namespace

// Matches a fixed set of names plus the "TANK_" prefix with two exceptions: "TANK_FIRE" would
// count, "TANK_EXPLOSION" does not. The comparison is case-sensitive.
bool IsVehicleSound(const std::string& name) {
  static const std::set<std::string, std::less<>> kNames = {
      "TANK", "SCOUT", "PULSE_SHELL_SHOT", "PIERCER_SHOT", "THUMPER_SHOT", "SCOUT_TAKEOFF", "SCOUT_POWERDOWN"};
  if (kNames.contains(name)) return true;
  return name.starts_with("TANK_") && name != "TANK_EXPLOSION" && name != "TANK_INTERNAL";
}

struct SoundSystem::Impl {
  // Destroyed in reverse: voices first, then the PCM they play, the output last.
  std::unique_ptr<AudioOutput> output;
  std::filesystem::path sound_folder;
  SoundDefinitions definitions;
  // Entries are never erased and map nodes do not move, so pointers to a cached sample hold while
  // others are added.
  std::map<std::string, DecodedSample> sample_cache;
  std::map<std::string, std::string> failed_samples;  // sample name -> the error it gave
  std::vector<PlayingSound> voices;
  // The fixed seed gives the same sequence of pitch variations in each run.
  std::mt19937 random{1};
  std::string status_text;
  SoundVector listener_position;
  SoundVector listener_right{1.0f, 0.0f, 0.0f};
  float master_volume = 0.8f;
  AudioStats stats;
  ZoomSoundTracker zoom_tracker;
  AudioLogSink log;
  /// A play has let go of finished voices since the listener last moved.
  bool pruned_for_plays = false;

  // The output must not be null, as it is asked for its availability here. An unavailable output
  // only sets the status text, and Play then returns at once; an index that fails to load throws
  // out of the constructor.
  Impl(const std::filesystem::path& data_root, std::unique_ptr<AudioOutput> out, AudioLogSink sink)
      : output(std::move(out)), sound_folder(data_root / kSoundFolderName), log(std::move(sink)) {
    // Play removes the voice that gives way before it adds the new one, so the list stays within
    // 96 and never outgrows this capacity.
    voices.reserve(kMaxVoices + 1);
    definitions = LoadSoundIndex(sound_folder);
    if (!output->IsAvailable()) status_text = "Audio output is unavailable";
  }
  ~Impl() { StopAll(); }

  const DecodedSample& LoadSample(const SoundDefinition& definition);
  // Like LoadSample, but a sample that cannot be loaded drops the play instead of ending the caller.
  const DecodedSample* TryLoadSample(const SoundDefinition& definition);
  /// True when a voice of the request's group and name took it, restarted or not.
  bool RestartGrouped(const PlayRequest& request, const SoundDefinition& definition);
  /// Whether the voice limits leave room for one more of `name`.
  bool HasRoom(const std::string& name, const SoundDefinition& definition) const;
  /// False (counted) when the voice limits leave no room and no quieter voice gives way.
  bool FindGiveWay(const std::string& name, const SoundDefinition& definition, float audibility,
                   std::optional<std::size_t>& give_way);
  float FrequencyRatio(float variation, float pitch);
  void Play(const PlayRequest& request);
  void UpdateVoice(PlayingSound& voice);
  bool IsOutOfRange(const PlayingSound& voice) const;
  void PruneVoices();
  void CountVoices();
  void StopAll();
  void SetLoop(std::uint64_t key, const std::string& name, bool active, const std::optional<SoundVector>& position,
               float volume);

  // Shifts the later voices down by one, so an index taken earlier may name another voice
  // afterwards.
  void RemoveVoice(std::size_t index) { voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(index)); }
};

// Looks in the cache, then among the remembered failures, and only then reads and decodes the
// file. The returned reference stays valid as long as the cache does.
const DecodedSample& SoundSystem::Impl::LoadSample(const SoundDefinition& definition) {
  if (const auto found = sample_cache.find(definition.sample); found != sample_cache.end()) return found->second;
  // A sample that failed once fails the same way without reading the file again.
  if (const auto failed = failed_samples.find(definition.sample); failed != failed_samples.end()) {
    // Thrown outside the try block, so a repeated failure is neither logged nor counted in
    // failed_samples again.
    throw std::runtime_error(failed->second);
  }
  try {
    const std::filesystem::path path = sound_folder / std::filesystem::path(definition.sample + ".ogg");
    // Refuse an oversized file before reading it; lengths past the asset limit get the reader's own error.
    std::error_code error;
    const std::uint64_t size = data::FileSize(path, error);
    if (!error && size > kMaxSampleFileBytes && size <= data::kMaxAssetFileBytes) {
      throw std::runtime_error("Sound sample is too large");
    }
    const std::vector<std::uint8_t> bytes = data::ReadAssetFile(path);
    DecodedSample sample = DecodeOggSample(bytes, definition.sample);
    stats.decoded_values += sample.pcm.size();
    stats.decoded_samples += 1;
    return sample_cache.emplace(definition.sample, std::move(sample)).first->second;
  } catch (const std::runtime_error& e) {
    // Only runtime errors are remembered, which includes filesystem and system errors. Others,
    // such as running out of memory, pass through, and the next play tries the file again.
    failed_samples.emplace(definition.sample, e.what());
    stats.failed_samples += 1;
    if (log) log(std::string("Sound sample cannot be played: ") + e.what());
    throw;
  }
}

const DecodedSample* SoundSystem::Impl::TryLoadSample(const SoundDefinition& definition) {
  try {
    return &LoadSample(definition);
  } catch (const std::runtime_error&) {
    stats.failed_plays += 1;
    return nullptr;
  }
}

namespace {

// Where a play starts at all: within the sound's largest distance, or within
// 1.41 times it for a sound that is not near (a loop's is).
bool WithinReach(const SoundDefinition& definition, float d2, bool near) {
  // The factor applies to a squared distance: with a largest distance of 100, a sound that is not
  // near starts up to d2 = 20000, about 141 units away.
  const float f = near ? 1.0f : 2.0f;
  const float max = definition.max_distance;
  return std::isfinite(d2) && d2 <= max * f * max;
}

// The start gain of a sound `d` away, before its weight makes it a stealing priority.
float StartGain(const SoundDefinition& definition, float d) {
  // Falls linearly between the two distances and never below 0.05. With distances 10 and 110, a
  // sound 60 away gets 0.5; at 108 the line gives 0.02, which is raised to 0.05.
  const float min_d = definition.min_distance;
  const float max_d = definition.max_distance;
  if (d <= min_d) return 1.0f;
  if (d >= max_d) return 0.05f;
  return std::max((max_d - d) / (max_d - min_d), 0.05f);
}

// Leaves `voice` empty; Play must create it before UpdateVoice, which dereferences it. The record
// points at the definition, so that must be the entry in the map and not a copy.
PlayingSound NewVoiceRecord(const PlayRequest& request, const SoundDefinition& definition, const DecodedSample& sample,
                            float audibility) {
  PlayingSound record;
  record.name = request.name;
  record.loop_key = request.loop_key;
  record.position = request.position;
  record.channels = sample.channels;
  record.volume = Clamp01(request.volume);
  record.audibility = audibility;
  record.world = request.world;
  record.near = request.near;
  record.group = request.group;
  record.entity_id = request.entity_id;
  record.offset = request.offset;
  record.definition = &definition;
  record.vehicle_roll_off = request.world && IsVehicleSound(request.name);
  return record;
}

}  // namespace

// Reuses the first voice with the same group and name, so no limit is checked and nothing is
// stolen. Only the position is taken from the new request; volume, pitch and stealing priority
// stay as the first play set them.
bool SoundSystem::Impl::RestartGrouped(const PlayRequest& request, const SoundDefinition& definition) {
  for (PlayingSound& voice : voices) {
    if (voice.group != request.group || voice.name != request.name) continue;
    const DecodedSample* sample = TryLoadSample(definition);
    if (!sample) return true;
    // Stop and flush come before the submit, so that the rest of the old playback is not still
    // queued ahead of the new one.
    voice.voice->Stop();
    voice.voice->Flush();
    if (!voice.voice->Submit(*sample, false)) return true;
    voice.position = request.position;
    // Gain and pan are set for the new position before the start, or the first moments would sound
    // from the old place.
    UpdateVoice(voice);
    voice.voice->Start();
    stats.restarted += 1;
    return true;
  }
  return false;
}

bool SoundSystem::Impl::HasRoom(const std::string& name, const SoundDefinition& definition) const {
  if (voices.size() >= kMaxVoices) return false;
  // A limit of zero or less means that only the total of 96 applies to this name.
  if (definition.instance_limit <= 0) return true;
  const auto same_name =
      std::count_if(voices.begin(), voices.end(), [&name](const PlayingSound& voice) { return voice.name == name; });
  return same_name < definition.instance_limit;
}

bool SoundSystem::Impl::FindGiveWay(const std::string& name, const SoundDefinition& definition, float audibility,
                                    std::optional<std::size_t>& give_way) {
  std::size_t same_name = 0;
  for (const PlayingSound& voice : voices) {
    if (voice.name == name) ++same_name;
  }
  const bool limit_hit =
      definition.instance_limit > 0 && same_name >= static_cast<std::size_t>(definition.instance_limit);
  if (!limit_hit && voices.size() < kMaxVoices) return true;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    // At the name's own limit only a voice of that name helps, and removing it also makes room
    // under the total.
    if (limit_hit && voices[i].name != name) continue;
    if (voices[i].audibility >= audibility) continue;
    if (!give_way || voices[i].audibility < voices[*give_way].audibility) give_way = i;
  }
  if (give_way) return true;
  stats.limited += 1;
  return false;
}

float SoundSystem::Impl::FrequencyRatio(float variation, float pitch) {
  // The top 24 of 32 random bits fit a float exactly and give u from 0 to just below 1. A
  // variation of 0.2 then spreads the ratio from 0.9 to about 1.1 times the pitch.
  const float u = static_cast<float>(random() >> 8) * 0x1p-24f;
  float ratio = (1.0f - variation / 2.0f + u * variation) * pitch;
  if (!(ratio >= kMinFrequencyRatio)) ratio = kMinFrequencyRatio;  // a NaN pitch too
  if (ratio > kMaxFrequencyRatio) ratio = kMaxFrequencyRatio;
  return ratio;
}

// Unknown names and an unavailable output end the play silently. The cheap refusals come first, so
// a sound that is too far or too quiet never costs a file read or a new voice.
void SoundSystem::Impl::Play(const PlayRequest& request) {
  if (!output->IsAvailable()) return;
  const auto found = definitions.find(request.name);
  if (found == definitions.end()) return;
  const SoundDefinition& definition = found->second;

  // Stays zero without a position, so such a play is never refused for distance.
  float d2 = 0.0f;
  if (request.position) {
    d2 = DistanceSquared(*request.position, listener_position);
    if (!WithinReach(definition, d2, request.near)) {
      stats.distance_rejected += 1;
      return;
    }
  }
  // Asking a voice whether it still plays is a call into the output (a lock
  // under XAudio2): finished voices go once a frame, when the listener moves,
  // and once more only when a play finds no room, however many plays a frame
  // starts.
  if (!pruned_for_plays && !HasRoom(request.name, definition)) {
    PruneVoices();
    pruned_for_plays = true;
  }
  // Group 0 must not get here: each ungrouped voice carries it, so a second play of a name would
  // restart the first.
  if (request.group != 0 && RestartGrouped(request, definition)) return;

  // The request's volume plays no part in the priority. A sound at half gain with weight 2 ranks
  // equal to one at full gain with weight 1.
  const float audibility = StartGain(definition, std::sqrt(d2)) * definition.weight;
  std::optional<std::size_t> give_way;
  if (!FindGiveWay(request.name, definition, audibility, give_way)) return;

  const DecodedSample* sample = TryLoadSample(definition);
  if (!sample) return;
  PlayingSound record = NewVoiceRecord(request, definition, *sample, audibility);
  record.voice = output->CreateVoice(static_cast<std::uint32_t>(sample->sample_rate),
                                     static_cast<std::uint32_t>(sample->channels));
  if (!record.voice) return;
  if (!record.voice->Submit(*sample, request.loop_key != 0)) return;
  record.voice->SetFrequencyRatio(FrequencyRatio(definition.pitch_variation, request.pitch));

  UpdateVoice(record);
  if (!record.voice->Start()) return;
  // The old voice goes only after the new one has started, so a failure above costs no playing
  // sound. The index still holds because nothing since FindGiveWay has changed the list.
  if (give_way) {
    RemoveVoice(*give_way);
    stats.stolen += 1;
  }
  voices.push_back(std::move(record));
  stats.voices_played += 1;
  CountVoices();
}

// Recomputes everything from the listener, the definition and the master volume, so repeated calls
// do not accumulate. A voice without a position gets no distance loss and a centred pan.
void SoundSystem::Impl::UpdateVoice(PlayingSound& voice) {
  const SoundDefinition& definition = *voice.definition;
  float gain = definition.volume * master_volume * voice.volume;
  float pan = 0.0f;
  if (voice.position) {
    const SoundVector v{voice.position->x - listener_position.x, voice.position->y - listener_position.y,
                        voice.position->z - listener_position.z};
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float r0 = definition.min_distance;
    if (voice.vehicle_roll_off) r0 = std::min(r0, 10.0f);
    // The lower bounds here and on the span keep the divisions below from dividing by zero.
    const float r = std::max(r0, 0.0001f);
    const float span = std::max(definition.max_distance - r, 0.0001f);
    const float t = std::clamp((kRollOffDistanceScale * d - r) / span, 0.0f, 1.0f);
    // Two losses multiply: one inverse with distance, one linear down to a half. With r = 10, a
    // largest distance of 110 and d = 30, the first is 10 / (10 + 10) = 0.5 and t is about 0.177,
    // so the gain is scaled by about 0.456.
    gain = gain * r / (r + 0.5f * std::max(d - r, 0.0f)) * (1.0f - 0.5f * t);
    // A sound practically at the listener has no usable direction, so it stays centred.
    if (d > 0.01f) {
      const float dot = v.x * listener_right.x + v.y * listener_right.y + v.z * listener_right.z;
      // With a unit-length right vector, a sound 30 to the right and 40 ahead has d = 50 and pan
      // 0.6.
      pan = std::clamp(dot / d, -1.0f, 1.0f);
    }
  }
  voice.pan = pan;
  // The squares of the two side factors add up to 1, which keeps the power constant across the
  // pan: 0.707 each at the centre, about 0.447 and 0.894 at pan 0.6.
  voice.voice->SetVolumeAndPan(gain, std::sqrt((1.0f - pan) / 2.0f), std::sqrt((1.0f + pan) / 2.0f));
}

// Culling lies beyond the starting distance, so a voice at the edge does not flicker on and off.
// With a largest distance of 100, an ordinary sound starts within 141 and is dropped past about
// 153; a near one starts within 100 and is dropped past 120.
bool SoundSystem::Impl::IsOutOfRange(const PlayingSound& voice) const {
  if (!voice.position) return false;
  const float d2 = DistanceSquared(*voice.position, listener_position);
  const float max = voice.definition->max_distance;
  if (0.85f * d2 > 2.0f * max * max) return true;
  return voice.near && d2 > (max + 20.0f) * (max + 20.0f);
}

// Compacts the list in place and keeps its order, which the tie rule in FindGiveWay relies on.
// Range is tested first, which spares a distant voice the call into the output; only those count
// as culled, finished ones do not.
void SoundSystem::Impl::PruneVoices() {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    PlayingSound& voice = voices[i];
    bool remove = false;
    if (IsOutOfRange(voice)) {
      stats.culled += 1;
      remove = true;
    } else if (!voice.voice->IsPlaying()) {
      remove = true;
    }
    if (remove) {
      // Ends the voice now rather than when a later move or the resize reaches its slot.
      voice.voice.reset();
      continue;
    }
    if (kept != i) voices[kept] = std::move(voice);
    ++kept;
  }
  voices.resize(kept);
  CountVoices();
}

// Both numbers are recounted from the list, so any code that adds or removes voices has to call
// this afterwards or set them itself.
void SoundSystem::Impl::CountVoices() {
  stats.active_voices = static_cast<std::int32_t>(voices.size());
  stats.world_voices = static_cast<std::int32_t>(
      std::count_if(voices.begin(), voices.end(), [](const PlayingSound& v) { return v.world; }));
}

void SoundSystem::Impl::StopAll() {
  voices.clear();
  stats.active_voices = 0;
  stats.world_voices = 0;
  zoom_tracker = ZoomSoundTracker{};
}

void SoundSystem::Impl::SetLoop(std::uint64_t key, const std::string& name, bool active,
                                const std::optional<SoundVector>& position, float volume) {
  // One-shot voices carry key 0, so a zero key would match and end an unrelated sound.
  if (key == 0) throw std::invalid_argument("Audio loop key must be nonzero");
  const auto found =
      std::find_if(voices.begin(), voices.end(), [key](const PlayingSound& v) { return v.loop_key == key; });
  if (found != voices.end()) {
    // The same name keeps its voice playing without a restart. Another name, or an inactive loop,
    // ends the old voice first, and an active one then starts afresh below.
    if (active && found->name == name) {
      found->position = position;
      found->volume = Clamp01(volume);
      // A loop culled here comes back by itself if the caller goes on calling: the next call finds
      // no voice and goes through Play, which accepts it once it is within the largest distance.
      if (IsOutOfRange(*found)) {
        voices.erase(found);
        stats.culled += 1;
        CountVoices();
      } else {
        UpdateVoice(*found);
      }
      return;
    }
    voices.erase(found);
    CountVoices();
  }
  if (!active) return;
  PlayRequest request{name};
  request.position = position;
  request.loop_key = key;
  request.volume = volume;
  request.world = true;
  request.near = position.has_value();
  Play(request);
}

// True does not promise a start: with a largest distance of 100, a loop already playing at 110
// goes on, but a new one is refused there.
bool SoundSystem::LoopReaches(const std::string& name, const SoundVector& position) const {
  const auto found = impl_->definitions.find(name);
  if (found == impl_->definitions.end()) return false;
  // A kept loop is culled beyond this and a new one refused even nearer, so both end alike.
  const float reach = found->second.max_distance + 20.0f;
  const float d2 = DistanceSquared(position, impl_->listener_position);
  return std::isfinite(d2) && d2 <= reach * reach;
}

// Uses the same distance test as Play does for sounds that are not near, so both agree. Voice
// limits, a failing sample and an unavailable output are not considered.
bool SoundSystem::PlayReaches(const std::string& name, const std::optional<SoundVector>& position) const {
  const auto found = impl_->definitions.find(name);
  if (found == impl_->definitions.end()) return false;
  return !position || WithinReach(found->second, DistanceSquared(*position, impl_->listener_position), false);
}

SoundSystem::SoundSystem(const std::filesystem::path& data_root, AudioLogSink log)
    : SoundSystem(data_root, CreateAudioOutput(), std::move(log)) {}

SoundSystem::SoundSystem(const std::filesystem::path& data_root, std::unique_ptr<AudioOutput> output, AudioLogSink log)
    : impl_(std::make_unique<Impl>(data_root, std::move(output), std::move(log))) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
SoundSystem::~SoundSystem() = default;

// Leaves `world` false, so StopWorldSounds spares the voice and the vehicle roll-off does not
// apply.
void SoundSystem::Play(const std::string& name, const std::optional<SoundVector>& position, std::uint64_t loop_key,
                       float volume) {
  PlayRequest request{name};
  request.position = position;
  request.loop_key = loop_key;
  request.volume = volume;
  impl_->Play(request);
}

// A one-shot world sound that stays where it started; without a position it plays centred and
// without distance loss.
void SoundSystem::PlayAt(const std::string& name, const std::optional<SoundVector>& position, float volume,
                         float pitch) {
  PlayRequest request{name};
  request.position = position;
  request.volume = volume;
  request.world = true;
  request.pitch = pitch;
  impl_->Play(request);
}

// The given position is used as it is until the next SetListener, which replaces it with what the
// lookup returns for the entity and offset. Entity 0 means unattached.
void SoundSystem::PlayAttached(const std::string& name, std::int32_t entity_id, const SoundVector& position,
                               const SoundVector& offset, float pitch) {
  PlayRequest request{name};
  request.position = position;
  request.world = true;
  request.pitch = pitch;
  request.entity_id = entity_id;
  request.offset = offset;
  impl_->Play(request);
}

void SoundSystem::PlayGrouped(std::int32_t group, const std::string& name, const SoundVector& position) {
  PlayRequest request{name};
  request.position = position;
  request.world = true;
  request.group = group;
  impl_->Play(request);
}

void SoundSystem::SetLoop(std::uint64_t key, const std::string& name, bool active,
                          const std::optional<SoundVector>& position, float volume) {
  impl_->SetLoop(key, name, active, position, volume);
}

void SoundSystem::StopAttached(std::int32_t entity_id) {
  // Unattached voices all carry entity 0, so without this test an id of 0 would end them all.
  if (entity_id != 0) {
    std::erase_if(impl_->voices, [entity_id](const PlayingSound& v) { return v.entity_id == entity_id; });
  }
  impl_->CountVoices();
}

// Also ends the loops made by SetLoop, the zoom ambience among them, which is why the zoom tracker
// starts over too.
void SoundSystem::StopWorldSounds() {
  impl_->zoom_tracker = ZoomSoundTracker{};
  std::erase_if(impl_->voices, [](const PlayingSound& v) { return v.world; });
  impl_->CountVoices();
}

void SoundSystem::StopAll() { impl_->StopAll(); }

// The order matters: the listener and the attached voices move first, so that culling and panning
// both see this frame's positions. Without a lookup, attached voices stay where they were.
void SoundSystem::SetListener(const SoundVector& position, const SoundVector& right,
                              const EntityPositionLookup& lookup) {
  Impl& s = *impl_;
  s.listener_position = position;
  s.listener_right = right;
  if (lookup) {
    std::erase_if(s.voices, [&lookup](PlayingSound& v) {
      if (v.entity_id == 0) return false;
      const std::optional<SoundVector> at = lookup(v.entity_id, v.offset);
      // The entity is gone, so its voice ends instead of sounding on at the last known place.
      if (!at) return true;
      v.position = *at;
      return false;
    });
  }
  s.PruneVoices();
  // Lets Play prune once more before the next listener update, should it find no room.
  s.pruned_for_plays = false;
  for (PlayingSound& voice : s.voices) s.UpdateVoice(voice);
}

// Meant to be called repeatedly: each call adjusts the ambient loop's volume, or ends the loop,
// and moves the tracker one step. Leaving the zoom resets the tracker, so the next zoom begins
// from its initial state.
void SoundSystem::UpdateZoomSounds(float zoom, bool zooming, const ZoomSoundVolumes& volumes) {
  Impl& s = *impl_;
  const bool active = zooming && zoom != 0.0f;  // a NaN zoom counts as zooming
  s.SetLoop(kZoomAmbientLoopKey, SoundName(kSoundZoomAmbient), active, std::nullopt, volumes.ambient);
  if (!zooming) {
    s.zoom_tracker = ZoomSoundTracker{};
    return;
  }
  const int id = s.zoom_tracker.Step(zoom);
  // A negative id means that this step has no gear sound to play.
  if (id < 0) return;
  // The named string has to live until Play returns, because the request only refers to it.
  const std::string name = SoundName(id);
  PlayRequest request{name};
  request.volume = volumes.gear;
  request.world = true;
  s.Play(request);
}

// Samples decoded before a failure stay cached. The remaining ones are not tried here and are
// decoded when first played.
void SoundSystem::PreloadSamples() {
  for (const auto& [name, definition] : impl_->definitions) impl_->LoadSample(definition);
}

float SoundSystem::MasterVolume() const { return impl_->master_volume; }

// Voices already playing take on the new volume at their next update, normally in SetListener. A
// NaN is stored as 0.
void SoundSystem::SetMasterVolume(float volume) { impl_->master_volume = Clamp01(volume); }

const AudioStats& SoundSystem::Stats() const { return impl_->stats; }

const std::string& SoundSystem::StatusText() const { return impl_->status_text; }

}  // namespace quorvel::client::world
