/*
 * Finds the archives and texture variants that belong to asset names. Packs are opened in a fixed
 * order and searched from the back, so a later pack overrides an earlier one. Names are checked,
 * numbered or swapped for a team's variant by plain string work that keeps no state between calls.
 */
#include "data/asset_names.h"

#include <algorithm>
#include <charconv>

#include "data/asset_archive.h"
#include "data/asset_error.h"

namespace quorvel::client::data {
namespace {

// Columns: team 1, team 2, any other team. The first row holding a name decides.
constexpr std::array<std::array<const char*, 3>, 29> kTeamTextureTable = {{
    {"ventpannel2R", "ventpannel2", "ventpannel2G"},
    {"ventpannelR", "ventpannel", "ventpannelG"},
    {"back holesR", "back holes", "back holesG"},
    {"s2topR", "s2top", "s2topG"},
    {"s1legsR", "s1legs", "s1legsG"},
    {"s1sideR", "s1side", "s1sideG"},
    {"s1wingsR", "s1wings", "s1wingsG"},
    {"s1bottomsR", "s1bottoms", "s1bottomsG"},
    {"ramp2R", "ramp2", "ramp2G"},
    {"ramp1R", "ramp1", "ramp1G"},
    {"padtankR", "padtankB", "padtankG"},
    {"p2stacksR", "p2stacks", "p2stacksG"},
    {"p2sqrfrontR", "p2sqrfront", "p2sqrfrontG"},
    {"p2sidetwangerR", "p2sidetwanger", "p2sidetwangerG"},
    {"p2rooffrntR", "p2rooffrnt", "p2rooffrntG"},
    {"p2frontrtR", "p2frontrt", "p2frontrtG"},
    {"p2frontlftR", "p2frontlft", "p2frontlftG"},
    {"p2ramp1R", "p2ramp1", "p2ramp1G"},
    {"p2ramp2R", "p2ramp2", "p2ramp2G"},
    {"cargosdR", "cargosd", "cargosdG"},
    {"cargotopsR", "cargotops", "cargotopsG"},
    {"mine1R", "mine1", "mine1"},
    {"caltropR", "caltrop", "caltrop"},
    {"red_crest", "blue_crest", "gn1"},
    {"Msentry1R", "Msentry1", "Msentry1G"},
    {"Msentry3R", "Msentry3", "Msentry3G"},
    {"ms2R", "ms2", "ms2G"},
    {"Ms1R", "Ms1", "Ms1G"},
    {"pulsered", "pulseblue", "gn1"},
}};

}  // namespace

std::vector<AssetArchive> OpenBitmapPacks(const std::filesystem::path& data_root) {
  std::vector<AssetArchive> packs;
  packs.reserve(kBitmapPackNames.size());
  for (const char* name : kBitmapPackNames) packs.emplace_back(data_root / "bitmaps" / (std::string(name) + ".zip"));
  return packs;
}

// The pointer refers into the vector, so it is valid only while that vector lives and is not
// resized.
const AssetArchive* FindPackWithEntry(const std::vector<AssetArchive>& packs, const std::string& name) {
  for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
    if (pack->Contains(name)) return &*pack;
  }
  return nullptr;
}

void CheckAssetName(const std::string& name) {
  // The empty test comes first because back() on an empty string is undefined.
  bool bad = name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ';
  for (const char ch : name) {
    // char may be signed; without the cast, bytes from 0x80 up would be negative, fall below 0x20
    // and be refused, and with them UTF-8 names outside ASCII.
    const auto byte = static_cast<unsigned char>(ch);
    // Control bytes and NUL never name a file; Windows also drops a trailing dot or space,
    // so such a name could reach another file than the one checked.
    if (ch == '/' || ch == '\\' || ch == ':' || byte < 0x20 || byte == 0x7F) bad = true;
  }
  if (bad) ThrowAssetError("Expected a single asset name: " + name);
}

std::string NumberedAssetName(const std::string& base, std::uint32_t n) {
  // Sixteen characters hold the ten digits of the largest 32-bit value, so to_chars cannot run out
  // of room.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
  const std::size_t written = static_cast<std::size_t>(end - digits);
  std::string name;
  name.reserve(base.size() + std::max<std::size_t>(written, 3));
  name += base;
  // 7 is written as one digit and gets two zeros, "007"; 1000 has four digits and gets none.
  if (written < 3) name.append(3 - written, '0');
  name.append(digits, written);
  return name;
}

std::string TeamTextureName(const std::string& texture_name, int team) {
  const std::size_t column = team == 1 ? 0 : team == 2 ? 1 : 2;
  for (const auto& row : kTeamTextureTable) {
    for (const char* name : row) {
      // A match in any column counts, so a name that is already a variant can be switched:
      // "ramp1R" for team 2 gives "ramp1". "gn1" stands in two rows and for team 1 gives
      // "red_crest", from the upper one.
      if (texture_name == name) return row[column];
    }
  }
  return texture_name;
}

}  // namespace quorvel::client::data
