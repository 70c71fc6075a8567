#pragma once

namespace quorvel::client::world {

/// One of the game's fixed sound identifiers, 0 to 110.
using SoundId = int;

inline constexpr int kSoundIdCount = 111;

inline constexpr SoundId kSoundZoomAmbient = 73;
inline constexpr SoundId kSoundLastSound = 110;

/// The sound name an identifier plays; "" (which no index line defines) outside 0..110.
const char* SoundName(SoundId id);

}  // namespace quorvel::client::world
