#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::client::ui {

/// Drawing calls that drew nothing because a picture, strip map or font cell
/// from the game data had no size (or fewer pixels than its size says).
std::uint64_t EmptyPictureDraws();

/// Where the first such refusal of the process is reported; main thread only.
void SetUiFaultLog(std::function<void(const std::string&)> log);

/// Counts one refusal; the first one is logged with what was refused.
void NoteEmptyPicture(const char* what);

/// Info messages dropped, oldest first, because more were waiting than the HUD keeps.
std::uint64_t DroppedInfoMessages();
/// Counts one; the first of the process is logged.
void NoteDroppedInfoMessage();

}  // namespace quorvel::client::ui
