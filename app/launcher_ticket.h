#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::client {

/// Yields the next input byte; false at the end of input or on a read failure.
using ByteSource = std::function<bool(char&)>;

/// Reads bytes up to a line feed (not stored), the end of input, or until 25
/// bytes are stored, whichever comes first.
std::string ReadLauncherTicket(const ByteSource& input);

/// 24 bytes of the URL-safe Base64 alphabet beginning with "Q3".
bool IsValidLauncherTicket(std::string_view ticket);

/// Reads and checks a ticket and moves it into `password`; the temporary copy
/// is wiped. Throws std::runtime_error for an invalid ticket.
void TakeLauncherTicket(const ByteSource& input, std::string& password);

/// Overwrites the bytes of `secret` with zeros in a way the compiler keeps.
void WipeSecret(std::string& secret);

/// The process's standard input, one byte per read.
ByteSource StandardInputSource();

}  // namespace quorvel::client
