// The palette conversion of a whole surface, once per layer and frame.
#include <algorithm>
#include <array>
#include <stdexcept>

#include "ui/ui_canvas.h"

namespace quorvel::client::ui {
namespace {

// Nearest integer, halves away from zero, for the non-negative channel values of a
// blend; the difference of a float and its truncation is exact, unlike adding 0.5.
std::uint32_t RoundChannel(float value) {
  const std::uint32_t whole = static_cast<std::uint32_t>(value);
  return whole + (value - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
}

std::uint32_t BlendWord(std::uint32_t pixel, std::uint32_t entry, float weight) {
  std::uint32_t out = pixel & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const float p = static_cast<float>((pixel >> shift) & 0xFFu);
    const float e = static_cast<float>((entry >> shift) & 0xFFu);
    out |= RoundChannel(e + (p - e) * weight) << shift;
  }
  return out;
}

// A word already in place is left unwritten: most of a layer is the same from
// frame to frame, and a page never written is never copied (a forked process's
// pages stay shared until written).
inline void Store(std::uint32_t* out, std::size_t i, std::uint32_t word, bool& changed) {
  if (out[i] == word) return;
  out[i] = word;
  changed = true;
}

// The same over [begin, end), a page of words at a time: worked into a local
// block without branches, compared, and stored only when it differs.
template <typename Word>
void StoreRange(std::uint32_t* out, std::size_t begin, std::size_t end, const Word& word, bool& changed) {
  constexpr std::size_t kBlock = 1024;
  std::array<std::uint32_t, kBlock> block;
  for (std::size_t i = begin; i < end;) {
    const std::size_t n = std::min(end - i, kBlock);
    for (std::size_t k = 0; k < n; ++k) block[k] = word(i + k);
    std::uint32_t differ = 0;  // no early exit: the loop stays vectorised
    for (std::size_t k = 0; k < n; ++k) differ |= block[k] ^ out[i + k];
    if (differ != 0) {
      std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), out + i);
      changed = true;
    }
    i += n;
  }
}

}  // namespace

bool UiCanvas::ToBgra(osk::renderer::Image& image, bool with_alpha) const {
  const std::size_t count = indices_.size();
  // The loops below trust these sizes.
  if ((!coverage_.empty() && coverage_.size() != count) || blend_begin_ > blend_end_ || blend_end_ > blend_.size()) {
    throw std::logic_error("UI surface planes out of step");
  }
  bool changed = image.width != width_ || image.height != height_ || image.pixels.size() != count;
  image.width = width_;
  image.height = height_;
  image.pixels.resize(count);
  const std::uint8_t* index = indices_.data();
  std::uint32_t* out = image.pixels.data();
  const data::Palette& colours = palette_->colours;
  // Local tables: the compiler need not reload the palette after every store.
  std::array<std::uint32_t, 256> table = colours;
  const bool coverage_alpha = with_alpha && !coverage_.empty();
  const std::uint8_t* coverage = coverage_.data();
  if (coverage_alpha) {
    for (auto& word : table) word &= 0x00FFFFFFu;
  } else if (with_alpha) {
    table[0] = 0;  // index 0 is transparent
  }
  const auto by_index = [&](std::size_t i) { return table[index[i]]; };
  const auto by_coverage = [&](std::size_t i) {
    const std::uint32_t c = coverage[i];
    const std::uint32_t drawn = 0u - static_cast<std::uint32_t>(c != 0);
    return (table[index[i]] | (c << 24)) & drawn;
  };
  const auto plain_range = [&](std::size_t begin, std::size_t end) {
    if (coverage_alpha) {
      StoreRange(out, begin, end, by_coverage, changed);
    } else {
      StoreRange(out, begin, end, by_index, changed);
    }
  };

  plain_range(0, blend_begin_);
  // Runs of equal pixel, entry and weight are common (fills, rings), so the last mix is kept.
  std::uint32_t mixed = 0;
  std::uint8_t mixed_index = 0;
  UiBlendEntry mixed_entry{-1.0f, 0};
  for (std::size_t i = blend_begin_; i < blend_end_; ++i) {
    const UiBlendEntry entry = blend_[i];
    if (!(entry.weight >= 0.0f)) {
      Store(out, i, coverage_alpha ? by_coverage(i) : by_index(i), changed);
      continue;
    }
    if (index[i] != mixed_index || entry.index != mixed_entry.index || entry.weight != mixed_entry.weight) {
      mixed = BlendWord(colours[index[i]], colours[entry.index], entry.weight);
      mixed_index = index[i];
      mixed_entry = entry;
    }
    std::uint32_t word = mixed;
    if (coverage_alpha) {
      const std::uint32_t c = coverage[i];
      word = c == 0 ? 0u : (mixed & 0x00FFFFFFu) | (c << 24);
    } else if (with_alpha && index[i] == 0) {
      word = 0u;
    }
    Store(out, i, word, changed);
  }
  plain_range(blend_end_, count);
  return changed;
}

}  // namespace quorvel::client::ui
