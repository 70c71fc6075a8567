#include "ui/ui_data_faults.h"

#include <utility>

namespace quorvel::client::ui {
namespace {

std::uint64_t g_empty_picture_draws = 0;
std::uint64_t g_dropped_info_messages = 0;
std::function<void(const std::string&)> g_fault_log;

}  // namespace

std::uint64_t EmptyPictureDraws() { return g_empty_picture_draws; }

void SetUiFaultLog(std::function<void(const std::string&)> log) { g_fault_log = std::move(log); }

void NoteEmptyPicture(const char* what) {
  if (g_empty_picture_draws++ == 0 && g_fault_log) {
    g_fault_log(std::string("Interface drawing skipped a picture without pixels: ") + what);
  }
}

std::uint64_t DroppedInfoMessages() { return g_dropped_info_messages; }

void NoteDroppedInfoMessage() {
  if (g_dropped_info_messages++ == 0 && g_fault_log) {
    g_fault_log("Interface dropped the oldest waiting info message: the queue is full");
  }
}

}  // namespace quorvel::client::ui
