/*
 * Gives names to the sound numbers that code plays directly and declares the lookup from a number
 * to its sound name. The numbers are fixed and have gaps, so a constant must keep its value when
 * others are added or removed.
 */
#pragma once

namespace quorvel::client::world {

/// One of the game's fixed sound identifiers, 0 to 110.
using SoundId = int;

// One more than the highest identifier, so a valid id satisfies 0 <= id < kSoundIdCount. SoundId
// is a plain int, and the compiler does not enforce this range.
inline constexpr int kSoundIdCount = 111;

// The identifiers the program plays by number.
inline constexpr SoundId kSoundFlakExplosion = 3;
inline constexpr SoundId kSoundFlakShot = 4;
inline constexpr SoundId kSoundBulletMiss = 8;
inline constexpr SoundId kSoundBulletHit = 9;
inline constexpr SoundId kSoundMissileExplosion = 10;
inline constexpr SoundId kSoundMissileSchwoop = 11;
inline constexpr SoundId kSoundMissileRelease = 13;
inline constexpr SoundId kSoundMissileUp = 15;
inline constexpr SoundId kSoundMissileDown = 16;
inline constexpr SoundId kSoundEnterGame = 17;
inline constexpr SoundId kSoundCargoPickup = 19;
inline constexpr SoundId kSoundCargoDrop = 20;
inline constexpr SoundId kSoundUnitExplosion = 23;
inline constexpr SoundId kSoundSentryRaidWarn = 24;
inline constexpr SoundId kSoundGenericExplosion = 28;
inline constexpr SoundId kSoundSpaceshipExplosion = 29;
inline constexpr SoundId kSoundSpaceshipWarpin = 30;
inline constexpr SoundId kSoundTournamentModeOn = 32;
inline constexpr SoundId kSoundTournamentModeOff = 33;
inline constexpr SoundId kSoundIncoming = 34;
// The named values jump from 34 to 66 here; the numbers between are still within the valid range.
inline constexpr SoundId kSoundTankRam = 66;
inline constexpr SoundId kSoundTankTouchdown = 67;
inline constexpr SoundId kSoundTankTakeoff = 68;
inline constexpr SoundId kSoundTankPowerdown = 69;
inline constexpr SoundId kSoundTankJump = 70;
inline constexpr SoundId kSoundZoomAmbient = 73;
inline constexpr SoundId kSoundZoominHead = 74;
// Not the head plus one: 75 lies between the two and has no constant here.
inline constexpr SoundId kSoundZoominTail = 76;
inline constexpr SoundId kSoundZoomoutHead = 77;
// The same gap as above, with 78 left unnamed between head and tail.
inline constexpr SoundId kSoundZoomoutTail = 79;
inline constexpr SoundId kSoundMessageHail = 80;
inline constexpr SoundId kSoundHealthWarning = 81;
inline constexpr SoundId kSoundOrbitalBombExplosion = 83;
inline constexpr SoundId kSoundPulseExplosion = 84;
inline constexpr SoundId kSoundTankExplosion = 85;
inline constexpr SoundId kSoundPiercerExplosion = 86;
inline constexpr SoundId kSoundThumperExplosion = 87;
inline constexpr SoundId kSoundPulseShellShot = 88;
inline constexpr SoundId kSoundThumperShot = 89;
inline constexpr SoundId kSoundPiercerShot = 90;
inline constexpr SoundId kSoundUplinkActivate = 91;
inline constexpr SoundId kSoundUplinkDeactivate = 92;
inline constexpr SoundId kSoundNewUnit = 99;
inline constexpr SoundId kSoundScoutPowerdown = 104;
inline constexpr SoundId kSoundScoutTakeoff = 105;
inline constexpr SoundId kSoundFlareShot = 108;
// Equals kSoundIdCount - 1, so the two have to change together.
inline constexpr SoundId kSoundLastSound = 110;

/// The sound name an identifier plays; "" (which no index line defines) outside 0..110.
const char* SoundName(SoundId id);

}  // namespace quorvel::client::world
