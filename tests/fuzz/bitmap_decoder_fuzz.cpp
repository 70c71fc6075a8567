// Decodes any bytes as a bitmap, in both the full and the world-texture form.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "data/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::client::data;
  Palette palette{};
  for (std::uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010101u;
  const std::vector<std::uint8_t> bytes(data, data + size);
  try {
    const Bitmap bitmap = DecodeBitmap(bytes, palette);
    if (bitmap.levels.empty() || bitmap.levels.size() != bitmap.index_planes.size()) __builtin_trap();
    ToTextureBitmap(bytes, palette);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
