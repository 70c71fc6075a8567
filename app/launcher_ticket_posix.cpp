/*
 * Reads standard input unbuffered, so bytes not asked for stay unread.
 */
#include <unistd.h>

#include "app/launcher_ticket.h"

namespace quorvel::client {

ByteSource StandardInputSource() {
  return [](char& c) { return read(STDIN_FILENO, &c, 1) == 1; };
}

}  // namespace quorvel::client
