#include "app/launcher_ticket.h"

#include <cstddef>
#include <stdexcept>

namespace quorvel::client {
namespace {

constexpr std::size_t kTicketLength = 24;

bool IsUrlSafeBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string ReadLauncherTicket(const ByteSource& input) {
  std::string ticket;
  // Room for every byte read up front: growing would leave ticket bytes behind
  // in the buffer grown out of.
  ticket.reserve(kTicketLength + 1);
  // One byte more than a ticket, so an over-long one is seen and refused
  // without draining the rest of the input.
  while (ticket.size() < kTicketLength + 1) {
    char c = 0;
    if (!input(c) || c == '\n') break;
    ticket.push_back(c);
  }
  return ticket;
}

bool IsValidLauncherTicket(std::string_view ticket) {
  if (ticket.size() != kTicketLength || !ticket.starts_with("Q3")) return false;
  for (char c : ticket) {
    if (!IsUrlSafeBase64(c)) return false;
  }
  return true;
}

void WipeSecret(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = '\0';
}

void TakeLauncherTicket(const ByteSource& input, std::string& password) {
  std::string ticket = ReadLauncherTicket(input);
  const bool valid = IsValidLauncherTicket(ticket);
  if (valid) {
    WipeSecret(password);
    password.assign(ticket);
  }
  WipeSecret(ticket);
  if (!valid) {
    throw std::runtime_error("Invalid launcher ticket handoff; relaunch from Quorvel3");
  }
}

}  // namespace quorvel::client
