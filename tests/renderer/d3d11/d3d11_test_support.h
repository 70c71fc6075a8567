#pragma once

// Shared pieces of the Direct3D 11 backend tests.

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/d3d11/d3d11_backend.h"
#include "renderer/d3d11/d3d11_entry_points.h"
#include "renderer/d3d11/shader_compile_cache.h"

namespace osk::renderer::testing {

/// Starts from the entries in use, puts changed ones in place on Apply and
/// restores the earlier ones when it goes.
class ScopedEntryPoints {
 public:
  ScopedEntryPoints() : previous_(&ActiveD3d11EntryPoints()), entries_(*previous_) {}
  ~ScopedEntryPoints() { OverrideD3d11EntryPoints(previous_); }
  ScopedEntryPoints(const ScopedEntryPoints&) = delete;
  ScopedEntryPoints& operator=(const ScopedEntryPoints&) = delete;
  D3d11EntryPoints& Entries() { return entries_; }
  void Apply() { OverrideD3d11EntryPoints(&entries_); }

 private:
  const D3d11EntryPoints* previous_;
  D3d11EntryPoints entries_;
};

/// A compiler message as the compiler hands it back.
class MessageBlob final : public ID3D10Blob {
 public:
  explicit MessageBlob(std::string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return text_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return text_.size() + 1; }

 private:
  std::string text_;
  ULONG references_ = 1;
};

/// The stand-in programs (tests/renderer/d3d11/programs/stand_in_*.hlsl).
std::string StandInMainSource();
std::string StandInPaletteSource();

/// Where this platform's run-time compiler cannot build the main programs,
/// serves VSMain and PSMain from the stand-ins for the life of the object, and
/// likewise the palette terrain programs when `palette` is set, so the
/// backend's own work (device, targets, state, ring, readback) can still be
/// checked; elsewhere it changes nothing. The compile cache is emptied on both
/// ends so no stand-in outlives it.
class StandInPrograms {
 public:
  explicit StandInPrograms(bool palette = true);
  ~StandInPrograms();
  bool Active() const { return main_; }
  bool PaletteActive() const { return palette_; }

 private:
  ScopedEntryPoints entries_;
  bool main_ = false;
  bool palette_ = false;
};

/// Fixture of the backend tests: stand-in programs where they are needed.
class D3d11Test : public ::testing::Test {
 protected:
  StandInPrograms stand_ins_;
};

}  // namespace osk::renderer::testing
