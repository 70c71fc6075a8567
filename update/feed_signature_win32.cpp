// Feed signatures with the system's cryptography (CNG): ECDSA P-256 over the
// SHA-256 of the signed text, signature r then s, key X then Y.
#include <windows.h>
// bcrypt.h after windows.h
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "update/feed_check.h"
#include "update/update_text.h"

namespace osk::update {

namespace {

// Owns one CNG provider handle. A failed open throws from the constructor, so the destructor runs
// only for an opened provider.
class Algorithm {
 public:
  Algorithm(const wchar_t* id, const wchar_t* name) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, 0))) {
      ThrowUpdateError(std::wstring(L"Windows cryptography is unavailable: ") + name);
    }
  }
  ~Algorithm() { BCryptCloseAlgorithmProvider(handle_, 0); }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// The handle is filled in through its address after construction; it stays null, and nothing is
// destroyed, if creation fails. Declare the guard after its Algorithm so that it is released
// before the provider closes.
struct HashGuard {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~HashGuard() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
};

struct KeyGuard {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~KeyGuard() {
    if (handle != nullptr) BCryptDestroyKey(handle);
  }
};

}  // namespace

std::vector<std::uint8_t> ComputeSha256(std::string_view bytes) {
  const Algorithm sha256(BCRYPT_SHA256_ALGORITHM, L"SHA256");
  HashGuard hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(sha256.get(), &hash.handle, nullptr, 0, nullptr, 0, 0))) {
    ThrowUpdateError(L"Could not start a SHA-256 hash.");
  }
  auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  std::size_t left = bytes.size();
  // BCryptHashData takes a 32-bit length, so longer input goes in as several chunks of one running
  // hash. Empty input skips the loop and still gets a valid digest, that of zero bytes.
  while (left > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(left, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.handle, data, chunk, 0))) ThrowUpdateError(L"SHA-256 hashing failed.");
    data += chunk;
    left -= chunk;
  }
  std::vector<std::uint8_t> digest(32);
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.handle, digest.data(), 32, 0))) {
    ThrowUpdateError(L"SHA-256 hashing failed.");
  }
  return digest;
}

// False means a wrong length or a signature that does not verify; a key that cannot be imported,
// or failing cryptography, throws instead.
bool VerifyFeedSignature(std::string_view text, const std::vector<std::uint8_t>& signature,
                         const std::vector<std::uint8_t>& key) {
  if (signature.size() != 64 || key.size() != 64) return false;
  const Algorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM, L"ECDSA_P256");
  // The import format is a header with the magic and the 32-byte coordinate length, followed
  // directly by X and Y, which is the order key already has.
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, key.data(), 64);
  KeyGuard public_key;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &public_key.handle, blob.data(),
                                          static_cast<ULONG>(blob.size()), 0))) {
    ThrowUpdateError(L"The update signing key in this build is invalid.");
  }
  std::vector<std::uint8_t> digest = ComputeSha256(text);
  // The API takes a non-const pointer, hence the copy. Any status other than success counts as not
  // valid.
  std::vector<std::uint8_t> signature_copy = signature;
  return BCRYPT_SUCCESS(
      BCryptVerifySignature(public_key.handle, nullptr, digest.data(), 32, signature_copy.data(), 64, 0));
}

}  // namespace osk::update
