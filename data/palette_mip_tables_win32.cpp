// The tables are the RCDATA resource "PALETTE_MIP_TABLES" of the program's own module,
// used in place: a loaded resource stays mapped for the life of the process.
#include <windows.h>

#include "data/palette_mip_tables.h"

namespace quorvel::client::data {

void SetNativePaletteMipTables(const std::uint8_t*, std::size_t) {}

const std::uint8_t* GetPaletteMipTables() {
  PaletteMipTablesLookup lookup;
  HRSRC resource = FindResourceW(nullptr, L"PALETTE_MIP_TABLES", MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (resource != nullptr) {
    lookup.found = true;
    lookup.size = SizeofResource(nullptr, resource);
    if (lookup.size == kPaletteMipTablesBytes) {
      HGLOBAL loaded = LoadResource(nullptr, resource);
      lookup.bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    }
  }
  return CheckPaletteMipTables(lookup);
}

}  // namespace quorvel::client::data
