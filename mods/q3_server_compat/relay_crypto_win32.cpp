// SHA-256, HMAC-SHA256 and random bytes through the system's CNG (bcrypt),
// and the path of the running client executable.

#include <windows.h>
// bcrypt.h needs the Windows types first.
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "data/file_paths.h"
#include "mods/q3_server_compat/relay_crypto.h"

namespace quorvel::q3compat {
namespace {

[[noreturn]] void ThrowCryptoFailure() { throw std::runtime_error("Windows cryptography operation failed"); }

void Check(NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) ThrowCryptoFailure();
}

// One SHA-256 or HMAC-SHA256 computation; provider and hash object are
// released on every path.
class CngHash {
 public:
  explicit CngHash(std::span<const std::uint8_t> key, bool keyed) {
    Check(BCryptOpenAlgorithmProvider(&provider_, BCRYPT_SHA256_ALGORITHM, nullptr,
                                      keyed ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0));
    // A zero-length key is passed as a one-byte buffer of length 0: CNG
    // refuses a null secret with the HMAC flag.
    static UCHAR empty = 0;
    PUCHAR secret = keyed ? (key.empty() ? &empty : const_cast<PUCHAR>(key.data())) : nullptr;
    Check(BCryptCreateHash(provider_, &hash_, nullptr, 0, secret, keyed ? static_cast<ULONG>(key.size()) : 0, 0));
  }
  ~CngHash() {
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (provider_ != nullptr) BCryptCloseAlgorithmProvider(provider_, 0);
  }
  CngHash(const CngHash&) = delete;
  CngHash& operator=(const CngHash&) = delete;

  void Update(const std::uint8_t* data, std::size_t size) {
    static UCHAR empty = 0;
    if (size > 0xFFFFFFFFu) ThrowCryptoFailure();
    Check(BCryptHashData(hash_, size == 0 ? &empty : const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0));
  }
  Sha256Digest Finish() {
    Sha256Digest out{};
    Check(BCryptFinishHash(hash_, out.data(), static_cast<ULONG>(out.size()), 0));
    return out;
  }

 private:
  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Sha256Digest ComputeSha256(std::span<const std::uint8_t> data) {
  CngHash hash({}, false);
  hash.Update(data.data(), data.size());
  return hash.Finish();
}

Sha256Digest ComputeHmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  CngHash hash(key, true);
  hash.Update(data.data(), data.size());
  return hash.Finish();
}

RelayNonce RandomNonce() {
  RelayNonce nonce{};
  Check(BCryptGenRandom(nullptr, nonce.data(), static_cast<ULONG>(nonce.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
  return nonce;
}

Sha256Digest HashClientExecutable() {
  const std::filesystem::path path = quorvel::client::data::ExecutablePath();
  if (path.empty()) throw std::runtime_error("Cannot identify the client executable");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read the client fingerprint");
  CngHash hash({}, false);
  std::vector<char> chunk(65536);
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    hash.Update(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(file.gcount()));
  }
  if (!file.eof()) throw std::runtime_error("Cannot hash the client executable");
  return hash.Finish();
}

}  // namespace quorvel::q3compat
