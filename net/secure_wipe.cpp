#include "net/secure_wipe.h"

namespace quorvel::client::net {
namespace {

// Volatile stores, so the compiler cannot drop them as dead before a free.
void Zero(void* data, std::size_t size) noexcept {
  auto* bytes = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace

void WipeString(std::string& text) noexcept {
  // Growing to the capacity never reallocates, so stale bytes past the end
  // (a short password's inline buffer) are overwritten too.
  text.resize(text.capacity());
  Zero(text.data(), text.size());
  text.clear();
}

void WipeBytes(std::vector<std::uint8_t>& bytes) noexcept {
  bytes.resize(bytes.capacity());
  Zero(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace quorvel::client::net
