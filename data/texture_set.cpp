/*
 * Stores bitmaps by name beside a list of references to the map entries in insertion order. A
 * generation number moves with the contents, while inserting leaves it unchanged.
 */
#include "data/texture_set.h"

#include <atomic>

namespace quorvel::client::data {
namespace {

std::atomic<std::uint64_t> next_generation{1};

}  // namespace

TextureSet::TextureSet() : generation_(next_generation.fetch_add(1)) {}

TextureSet::TextureSet(TextureSet&& other) noexcept : TextureSet() { Swap(other); }

// Going through a temporary releases the old contents on return, leaves the source empty under a
// fresh generation, and lets self-assignment end with the contents intact.
TextureSet& TextureSet::operator=(TextureSet&& other) noexcept {
  TextureSet fresh(std::move(other));
  Swap(fresh);
  return *this;
}

void TextureSet::Swap(TextureSet& other) noexcept {
  // Map nodes keep their addresses across a swap, so the order references stay valid.
  textures_.swap(other.textures_);
  order_.swap(other.order_);
  std::swap(generation_, other.generation_);
}

bool TextureSet::Insert(const std::string& name, Bitmap&& bitmap) {
  const auto [it, inserted] = textures_.try_emplace(name, std::move(bitmap));
  if (inserted) order_.push_back(std::cref(*it));
  return inserted;
}

const Bitmap* TextureSet::Find(const std::string& name) const {
  const auto it = textures_.find(name);
  return it == textures_.end() ? nullptr : &it->second;
}

}  // namespace quorvel::client::data
