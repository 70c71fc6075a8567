#pragma once

// The hashing, keyed hashing and randomness the relay link needs. Under
// Windows these are the system's cryptography (CNG); the native build has a
// portable SHA-256 of its own so the protocol can be tested without Windows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel::q3compat {

using Sha256Digest = std::array<std::uint8_t, 32>;
using RelayNonce = std::array<std::uint8_t, 16>;

/// Plain SHA-256; std::runtime_error "Windows cryptography operation failed" when the platform fails.
Sha256Digest ComputeSha256(std::span<const std::uint8_t> data);
/// HMAC-SHA256 keyed with key (any length); same failure as ComputeSha256.
Sha256Digest ComputeHmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);
/// 16 bytes from the system's preferred random generator.
RelayNonce RandomNonce();
/// SHA-256 of the running client executable's file.
Sha256Digest HashClientExecutable();

/// Overwrites secret bytes in a way the optimiser keeps.
void WipeSecret(void* data, std::size_t size) noexcept;

template <std::size_t N>
void WipeSecret(std::array<std::uint8_t, N>& bytes) noexcept {
  WipeSecret(bytes.data(), bytes.size());
}

}  // namespace quorvel::q3compat
