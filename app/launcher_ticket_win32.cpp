/*
 * Reads standard input one byte per ReadFile call; a missing handle, a failure or zero bytes ends
 * the input.
 */
#include <windows.h>

#include "app/launcher_ticket.h"

namespace quorvel::client {

ByteSource StandardInputSource() {
  return [](char& c) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
    DWORD read = 0;
    return ReadFile(input, &c, 1, &read, nullptr) != FALSE && read == 1;
  };
}

}  // namespace quorvel::client
