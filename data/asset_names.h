#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::client::data {

class AssetArchive;

/// The bitmap packs of the "bitmaps" folder, in search order reversed: the last one wins.
inline constexpr std::array<const char*, 5> kBitmapPackNames = {"load_screen", "base", "landscape", "skies",
                                                                "res_640x480"};

/// Opens the five packs of `data_root`/bitmaps in `kBitmapPackNames` order; a missing or damaged pack throws.
std::vector<AssetArchive> OpenBitmapPacks(const std::filesystem::path& data_root);

/// The last pack that holds an entry of that name, or null.
const AssetArchive* FindPackWithEntry(const std::vector<AssetArchive>& packs, const std::string& name);

/// Returns when `name` is a single plain file name (map or model); throws otherwise.
void CheckAssetName(const std::string& name);

/// `base` followed by `n` in at least three digits ("aurora007", "1silt1000").
std::string NumberedAssetName(const std::string& base, std::uint32_t n);

/// The variant of a team texture for `team` (1, 2, anything else), or the name itself.
std::string TeamTextureName(const std::string& texture_name, int team);

}  // namespace quorvel::client::data
