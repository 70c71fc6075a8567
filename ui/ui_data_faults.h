#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::client::ui {

/// Drawing calls that drew nothing because a picture, strip map or font cell
/// from the game data had no size (or fewer pixels than its size says); the
/// empty pictures given for those that cannot be read count here too.
std::uint64_t EmptyPictureDraws();

/// Where the first refusal of each kind below is reported; main thread only.
void SetUiFaultLog(std::function<void(const std::string&)> log);

/// Counts one refusal; the first one is logged with what was refused.
void NoteEmptyPicture(const char* what);

/// Interface pictures, strip maps and font atlases that the run's drawing leaves
/// out because they cannot be read, each counted once.
std::uint64_t UnreadablePictures();
/// Counts one and logs it with what it is and why: every call, since the caller
/// notes each picture once.
void NoteUnreadablePicture(const std::string& what, const char* why);

/// Info messages dropped, oldest first, because more were waiting than the HUD keeps.
std::uint64_t DroppedInfoMessages();
/// Counts one; the first of the process is logged.
void NoteDroppedInfoMessage();

/// Server values that the interface's snapshots held in range instead of letting
/// them overflow or wrap: counts above 2^31 - 1, sums of masses past 64 bits.
std::uint64_t BoundedServerValues();
/// Counts one; the first of the process is logged with what was bounded.
void NoteBoundedServerValue(const char* what);
/// A server count as the interface's signed 32-bit value: above 2^31 - 1 it is
/// held there (counted as bounded) rather than read as a negative number.
std::int32_t ServerCount(std::uint32_t value, const char* what);
/// A sum the interface could not hold in 64 bits, held at the nearest end of that
/// range (counted as bounded); exact otherwise.
std::int64_t ServerSum(__int128 sum, const char* what);

/// Ids of the roster order without a player record, left out of the player list.
std::uint64_t SkippedRosterIds();
/// Counts one; the first of the process is logged with the id.
void NoteSkippedRosterId(std::int32_t id);

/// Roster names and tags longer than their player-list column shows, cut to
/// what it shows before the list copied them.
std::uint64_t CutRosterTexts();
/// Counts one; the first of the process is logged with its bytes and those kept.
void NoteCutRosterText(std::size_t bytes, std::size_t kept);

/// Message log lines that wrapped to more rows than the message panel shows, kept as
/// their last rows.
std::uint64_t CutMessageLines();
/// Counts one; the first of the process is logged with its rows and those kept.
void NoteCutMessageLine(std::size_t rows, std::size_t kept);

}  // namespace quorvel::client::ui
