/*
 * Keeps process-wide counts of bad or oversized data met by the interface, and reports through one
 * replaceable log function. Most notes go through CountFirst, which counts each event but logs
 * just the first, so a fault repeated every frame cannot flood the log. ServerCount and ServerSum
 * also force a value into range and note it when they had to. The counters and the log function
 * are plain globals without locking, so calls must not overlap between threads.
 */
#include "ui/ui_data_faults.h"

#include <limits>
#include <string>
#include <utility>

namespace quorvel::client::ui {
namespace {

std::uint64_t g_empty_picture_draws = 0;
std::uint64_t g_unreadable_pictures = 0;
std::uint64_t g_dropped_info_messages = 0;
std::uint64_t g_bounded_server_values = 0;
std::uint64_t g_skipped_roster_ids = 0;
std::uint64_t g_cut_message_lines = 0;
std::uint64_t g_cut_roster_texts = 0;
// May be empty. A first fault met in that state is still counted, so its message is not logged
// later either.
std::function<void(const std::string&)> g_fault_log;

// Counts one; true for the first of the process.
bool CountFirst(std::uint64_t& counter) { return counter++ == 0 && g_fault_log; }

}  // namespace

std::uint64_t EmptyPictureDraws() { return g_empty_picture_draws; }

// Leaves the counters as they are; an empty function stops the messages but not the counting.
void SetUiFaultLog(std::function<void(const std::string&)> log) { g_fault_log = std::move(log); }

void NoteEmptyPicture(const char* what) {
  if (CountFirst(g_empty_picture_draws)) {
    g_fault_log(std::string("Interface drawing skipped a picture without pixels: ") + what);
  }
}

std::uint64_t UnreadablePictures() { return g_unreadable_pictures; }

void NoteUnreadablePicture(const std::string& what, const char* why) {
  // Logged each time, not just the first, since what and why tell one picture from another.
  ++g_unreadable_pictures;
  if (g_fault_log) g_fault_log(what + " cannot be drawn: " + why);
}

std::uint64_t DroppedInfoMessages() { return g_dropped_info_messages; }

void NoteDroppedInfoMessage() {
  if (CountFirst(g_dropped_info_messages)) {
    g_fault_log("Interface dropped the oldest waiting info message: the queue is full");
  }
}

std::uint64_t BoundedServerValues() { return g_bounded_server_values; }

void NoteBoundedServerValue(const char* what) {
  if (CountFirst(g_bounded_server_values)) {
    g_fault_log(std::string("Interface held a server value in range: ") + what);
  }
}

std::int32_t ServerCount(std::uint32_t value, const char* what) {
  constexpr auto kMax = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // The limit itself passes unreported; 3000000000 is noted and comes back as 2147483647.
  if (value <= kMax) return static_cast<std::int32_t>(value);
  NoteBoundedServerValue(what);
  return std::numeric_limits<std::int32_t>::max();
}

// The 128-bit parameter lets a caller add 64-bit values without overflow before the sum is cut
// here.
std::int64_t ServerSum(__int128 sum, const char* what) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (sum > kMax || sum < kMin) {
    NoteBoundedServerValue(what);
    // An out-of-range sum is never 0, so its sign alone picks the limit.
    return sum > 0 ? kMax : kMin;
  }
  return static_cast<std::int64_t>(sum);
}

std::uint64_t SkippedRosterIds() { return g_skipped_roster_ids; }

void NoteSkippedRosterId(std::int32_t id) {
  if (CountFirst(g_skipped_roster_ids)) {
    g_fault_log("Player list skipped a roster id without a player record: " + std::to_string(id));
  }
}

std::uint64_t CutRosterTexts() { return g_cut_roster_texts; }

// The total comes first in the arguments but second in the message: (80, 32) reads as 32 kept of
// 80 bytes.
void NoteCutRosterText(std::size_t bytes, std::size_t kept) {
  if (CountFirst(g_cut_roster_texts)) {
    g_fault_log("Player list kept " + std::to_string(kept) + " of a roster text's " + std::to_string(bytes) +
                " bytes: its column shows no more");
  }
}

std::uint64_t CutMessageLines() { return g_cut_message_lines; }

void NoteCutMessageLine(std::size_t rows, std::size_t kept) {
  if (CountFirst(g_cut_message_lines)) {
    g_fault_log("Message log kept the last " + std::to_string(kept) + " of a line's " + std::to_string(rows) +
                " rows: the panel shows no more");
  }
}

}  // namespace quorvel::client::ui
