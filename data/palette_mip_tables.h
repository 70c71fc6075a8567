#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel::client::data {

/// Two tables of 65,536 two-byte entries; entry (a, b) at key a | (b << 8): byte 0 the
/// palette index standing for both colours, byte 1 the signed error of that choice.
inline constexpr std::size_t kPaletteMipTableEntries = 65536;
inline constexpr std::size_t kPaletteMipTablesBytes = 2 * kPaletteMipTableEntries * 2;
inline constexpr const char* kPaletteMipTablesResourceName = "PALETTE_MIP_TABLES";

/// The program's built-in tables, used in place; valid for the life of the process.
const std::uint8_t* GetPaletteMipTables();

/// What a lookup of the tables found; the platform file fills it.
struct PaletteMipTablesLookup {
  bool found = false;
  std::uint64_t size = 0;
  const void* bytes = nullptr;  // null when the tables could not be loaded or locked
};

/// Applies the failure rules to a lookup and returns its bytes.
const std::uint8_t* CheckPaletteMipTables(const PaletteMipTablesLookup& lookup);

/// Native builds carry no resources: tests hand the tables in here (null withdraws them).
void SetNativePaletteMipTables(const std::uint8_t* bytes, std::size_t size);

}  // namespace quorvel::client::data
