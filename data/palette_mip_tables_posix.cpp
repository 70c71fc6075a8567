// Native builds have no program resources; the tables come from SetNativePaletteMipTables.
#include "data/palette_mip_tables.h"

namespace quorvel::client::data {
namespace {

PaletteMipTablesLookup native_tables;

}  // namespace

void SetNativePaletteMipTables(const std::uint8_t* bytes, std::size_t size) {
  native_tables = bytes == nullptr ? PaletteMipTablesLookup{} : PaletteMipTablesLookup{true, size, bytes};
}

const std::uint8_t* GetPaletteMipTables() { return CheckPaletteMipTables(native_tables); }

}  // namespace quorvel::client::data
