#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/bitmap.h"

namespace quorvel::client::data {

/// Named store of decoded textures. Every construction takes the next value of one
/// process-wide atomic counter, so no two sets ever share a generation.
class TextureSet {
 public:
  using Entry = std::map<std::string, Bitmap>::value_type;

  TextureSet();
  /// A fresh set (next generation) swapped with the source: this set gets the source's
  /// contents and generation, the emptied source the fresh generation.
  TextureSet(TextureSet&& other) noexcept;
  TextureSet& operator=(TextureSet&& other) noexcept;
  TextureSet(const TextureSet&) = delete;
  TextureSet& operator=(const TextureSet&) = delete;

  void Swap(TextureSet& other) noexcept;
  /// Adds the pair; false (bitmap dropped) when the name is already present.
  bool Insert(const std::string& name, Bitmap&& bitmap);

  const std::map<std::string, Bitmap>& Textures() const { return textures_; }
  /// Entries in insertion order.
  const std::vector<std::reference_wrapper<const Entry>>& Order() const { return order_; }
  const Bitmap* Find(const std::string& name) const;
  std::uint64_t Generation() const { return generation_; }

 private:
  std::map<std::string, Bitmap> textures_;
  std::vector<std::reference_wrapper<const Entry>> order_;
  std::uint64_t generation_;
};

}  // namespace quorvel::client::data
