#pragma once

// Shared pieces of the Direct3D 9 backend tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/d3d9/d3d9_backend.h"

namespace osk::renderer::testing {

/// A backend on the device context the whole test program shares: making a
/// device and its first draw cost seconds under Wine.
inline std::unique_ptr<D3d9Backend> MakeD3d9Backend(std::uint32_t width, std::uint32_t height) {
  // Kept for the life of the process, like the device it holds.
  static D3d9Backend* root = [] {
    auto* backend = new D3d9Backend();
    EXPECT_TRUE(backend->Initialize(1, 1, nullptr)) << backend->LastError();
    return backend;
  }();
  auto backend = std::make_unique<D3d9Backend>();
  EXPECT_TRUE(backend->Initialize(width, height, &root->SharedContext())) << backend->LastError();
  return backend;
}

/// The backend's pixels, failing the test when they cannot be read.
inline std::vector<std::uint32_t> Pixels(Backend& backend) {
  std::vector<std::uint32_t> pixels;
  EXPECT_TRUE(backend.ReadPixels(pixels)) << backend.LastError();
  return pixels;
}

}  // namespace osk::renderer::testing
