/*
 * Turns a platform lookup into a table pointer or throws; size is tested first because the Windows
 * lookup leaves bytes null for a wrong size.
 */
#include "data/palette_mip_tables.h"

#include "data/asset_error.h"

namespace quorvel::client::data {

const std::uint8_t* CheckPaletteMipTables(const PaletteMipTablesLookup& lookup) {
  if (!lookup.found || lookup.size != kPaletteMipTablesBytes) {
    ThrowAssetError("Original palette mip tables are missing");
  }
  if (lookup.bytes == nullptr) ThrowAssetError("Cannot read original palette mip tables");
  return static_cast<const std::uint8_t*>(lookup.bytes);
}

}  // namespace quorvel::client::data
