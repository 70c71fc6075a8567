#include "net/protocol/secure_wipe.h"

#include <algorithm>

namespace quorvel::server::protocol {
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

void WipeUsedBytes(std::vector<std::uint8_t>& bytes) noexcept {
  Zero(bytes.data(), bytes.size());
  bytes.clear();
}

void AppendWiping(std::vector<std::uint8_t>& to, const std::uint8_t* data, std::size_t count) {
  if (to.capacity() - to.size() < count) {
    std::vector<std::uint8_t> larger;
    larger.reserve(std::max(to.size() + count, 2 * to.capacity()));
    larger.assign(to.begin(), to.end());
    WipeBytes(to);
    to.swap(larger);
  }
  to.insert(to.end(), data, data + count);
}

}  // namespace quorvel::server::protocol
