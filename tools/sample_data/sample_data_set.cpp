#include "tools/sample_data/sample_data_set.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "tools/sample_data/asset_encoders.h"
#include "tools/sample_data/sample_palette.h"
#include "tools/sample_data/stored_zip_writer.h"

namespace quorvel::tools {
namespace {

// The five packs in the order the loader searches them (the last one wins).
constexpr const char* kBitmapPacks[] = {"load_screen", "base", "landscape", "skies", "res_640x480"};

}  // namespace

void WriteBinaryFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("Cannot write " + path.string());
}

void WriteSamplePalette(const std::filesystem::path& root) { WriteBinaryFile(root / "palette0", SamplePaletteBytes()); }

void WriteSampleBitmapPacks(const std::filesystem::path& root) {
  for (const char* pack : kBitmapPacks) {
    StoredZipWriter zip;
    const std::string name = pack;
    if (name == "base") {
      zip.Add("Tile Zero", EncodeSolidMipBitmap(3, 85));
      zip.Add("crate", EncodeSolidMipBitmap(4, 60));
    } else if (name == "landscape") {
      zip.Add("grass", EncodeSolidMipBitmap(5, 121));
      zip.Add("rock", EncodeSolidMipBitmap(5, 10));
    } else if (name == "skies") {
      zip.Add("aurora", EncodeSolidMipBitmap(6, 180));
    } else if (name == "res_640x480") {
      std::vector<std::uint8_t> pointer(16 * 16, 0);
      for (int i = 0; i < 16; ++i) pointer[i * 16 + i] = 18;
      zip.Add("mousepointer", EncodeFlatBitmap(16, 16, pointer, true, 0, 0));
    } else {
      zip.Add("title", EncodeFlatBitmap(4, 4, std::vector<std::uint8_t>(16, 30)));
    }
    WriteBinaryFile(root / "bitmaps" / (name + ".zip"), zip.Finish());
  }
}

void WriteSampleShapes(const std::filesystem::path& root) {
  StoredZipWriter zip;
  for (const auto& [name, texture, half] : {std::tuple{"crate", "crate", 2.0}, std::tuple{"tower", "rock", 8.0}}) {
    zip.Add(name, EncodeShape(BoxShape(name, texture, half)));
  }
  WriteBinaryFile(root / "shapes.zip", zip.Finish());
}

void WriteSampleDataFolder(const std::filesystem::path& root) {
  WriteSamplePalette(root);
  WriteSampleBitmapPacks(root);
  WriteSampleShapes(root);
}

}  // namespace quorvel::tools
