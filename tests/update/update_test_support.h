#pragma once

// Shared by the self-update tests: temporary install roots, the library's
// wide-string failures, and a stand-in signature for builds without the
// system's cryptography.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/unique_temp_path.h"

namespace osk::update::testing {

/// A fresh install root under the temporary folder, removed afterwards.
class TempRoot {
 public:
  TempRoot() : path_(quorvel::test_support::UniqueTempPath("quorvel_update")) {
    std::filesystem::create_directories(path_);
  }
  ~TempRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Writes root / relative byte for byte, making its folders.
  void Write(const std::filesystem::path& relative, std::string_view bytes) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream out(path_ / relative, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

/// The message the call throws, "(no error)" when it returns.
inline std::wstring UpdateError(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::wstring& message) {
    return message;
  }
  return L"(no error)";
}

inline std::wstring Wide(std::string_view bytes) { return std::wstring(bytes.begin(), bytes.end()); }

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

/// A stand-in key and signature: the signature is a keyed checksum of every
/// signed byte, so any change to the signed text breaks it.
inline const std::string kFakeKeyHex(128, '7');

inline std::vector<std::uint8_t> FakeSignature(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  for (char ch : text) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  std::vector<std::uint8_t> signature(64);
  for (std::size_t i = 0; i < 64; ++i) signature[i] = static_cast<std::uint8_t>((h >> (8 * (i % 8))) ^ (i * 37));
  return signature;
}

inline bool FakeVerify(std::string_view text, const std::vector<std::uint8_t>& signature,
                       const std::vector<std::uint8_t>& key) {
  return key == std::vector<std::uint8_t>(64, 0x77) && signature == FakeSignature(text);
}

/// "signature " + the stand-in signature + LF + body.
inline std::string FakeSigned(std::string_view body) {
  return "signature " + Hex(FakeSignature(body)) + "\n" + std::string(body);
}

inline const std::string kHashA(64, 'a');
inline const std::string kHashB(64, 'b');

/// A complete feed body (the signed text) with the given extra lines.
inline std::string FeedBody(const std::string& extra = "", const std::string& version = "2.1.0",
                            const std::string& serial = "12") {
  return "quorvel-update-feed 1\nproduct quorvel\nchannel stable\nversion " + version + "\nserial " + serial +
         "\nfile replace " + kHashA + " 1024 bin/Client.exe\n" + extra;
}

}  // namespace osk::update::testing
