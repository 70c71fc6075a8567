// One client process of the shared-folder test: loads the preferences of a
// player folder, then saves a changing value of its own key many times,
// retrying (as a player would) while another client's save holds the lock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/client_preferences.h"
#include "app/text_storage.h"
#include "tests/app/test_helpers.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: prefs_save_helper FOLDER mouse_x|mouse_y ROUNDS\n");
    return 2;
  }
  const std::string key = argv[2];
  const int rounds = std::atoi(argv[3]);
  quorvel::client::testing::FakeVolume sound;
  quorvel::client::ClientPreferences prefs(&sound, std::filesystem::path(argv[1]) / "client-preferences.txt", true,
                                           &quorvel::client::DefaultTextStorage());
  int refused = 0;
  for (int i = 1; i <= rounds; ++i) {
    (key == "mouse_x" ? prefs.mouse_x : prefs.mouse_y) = static_cast<float>(i) / 100.0f;
    for (int attempt = 0;; ++attempt) {
      try {
        prefs.Save();
        break;
      } catch (const std::runtime_error& e) {
        if (std::string(e.what()) != quorvel::client::kLockHeldElsewhereText || attempt > 20000) {
          std::fprintf(stderr, "save failed: %s\n", e.what());
          return 1;
        }
        ++refused;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
  }
  std::printf("%s: %d saves, %d refused while the other client saved\n", key.c_str(), rounds, refused);
  return 0;
}
