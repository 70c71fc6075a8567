#pragma once

// Shared pieces of the Direct3D 11 backend tests.

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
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

/// Byte code or a message as the compiler hands it back.
class BytesBlob final : public ID3D10Blob {
 public:
  BytesBlob(const void* bytes, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size) {}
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
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  ULONG references_ = 1;
};

/// A compiler message as the compiler hands it back: its text with the
/// terminating zero, one reference held.
inline ID3D10Blob* NewMessageBlob(const std::string& text) { return new BytesBlob(text.c_str(), text.size() + 1); }

/// An entry that finds no built-in byte code, so every program takes the
/// run-time route.
std::span<const std::uint8_t> NoBuiltInProgram(const char*, const char*, const char*);

/// A run-time compiler that knows exactly the programs built with the client:
/// it hands back their built-in byte code (this platform's own compiler
/// cannot build them). Anything else fails with E_FAIL and no message.
std::int32_t CompileFromBuiltIns(const void* source, std::size_t length, const char* name,
                                 const D3D_SHADER_MACRO* macros, ID3DInclude* include, const char* entry,
                                 const char* target, std::uint32_t flags1, std::uint32_t flags2, ID3D10Blob** code,
                                 ID3D10Blob** errors);

/// For its lifetime every program takes the run-time route through
/// CompileFromBuiltIns; the compile cache is emptied on both ends.
class RunTimePrograms {
 public:
  RunTimePrograms();
  ~RunTimePrograms();
  RunTimePrograms(const RunTimePrograms&) = delete;
  RunTimePrograms& operator=(const RunTimePrograms&) = delete;
  D3d11EntryPoints& Entries() { return entries_.Entries(); }
  void Apply() { entries_.Apply(); }

 private:
  ScopedEntryPoints entries_;
};

/// For an 8 x 8 target: the eye 10 units above the ground looking along +y;
/// the horizon lies above the target, so every pixel sees the ground plane z = 0.
inline EnvironmentCamera GroundCamera() {
  EnvironmentCamera camera;
  camera.right = {1, 0, 0};
  camera.forward = {0, 1, 0};
  camera.up = {0, 0, 1};
  camera.position = {0, 0, 10};
  camera.focal = 4;
  camera.centre_x = 4;
  camera.centre_y = -4;
  camera.protected_top = 8;
  return camera;
}

/// Fixture of the backend tests.
class D3d11Test : public ::testing::Test {};

}  // namespace osk::renderer::testing
