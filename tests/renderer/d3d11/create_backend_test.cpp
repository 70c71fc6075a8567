// The program's backend factory hands out the Direct3D 11 backend for
// "d3d11" and "d3d12", and its failures as exceptions with the backend's text.

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/create_backend.h"
#include "renderer/d3d11/d3d11_backend.h"
#include "tests/renderer/d3d11/d3d11_test_support.h"

namespace osk::renderer {
namespace {

using CreateBackendTest = testing::D3d11Test;
using quorvel::client::CreateBackend;

// Fails without writing either out pointer, so the caller has only the result code to go by; that
// code must reappear in the exception text.
std::int32_t RefuseDevice(IDXGIAdapter*, std::uint32_t, std::uint32_t, ID3D11Device**, ID3D11DeviceContext**) {
  return static_cast<std::int32_t>(0x887A0004u);
}

TEST_F(CreateBackendTest, Direct3D11NamesGiveAnInitialisedBackend) {
  for (bool warp : {false, true}) {
    SCOPED_TRACE(warp ? "WARP" : "hardware");
    std::unique_ptr<Backend> backend = CreateBackend("d3d11", 64, 48, warp);
    // The cast gives null for any other kind of backend, so the ASSERT has to come before the
    // pointer is used.
    auto* d3d11 = dynamic_cast<D3d11Backend*>(backend.get());
    ASSERT_NE(d3d11, nullptr);
    EXPECT_NE(d3d11->Device(), nullptr);
    // A null queue tells plain Direct3D 11 from the 11-on-12 device, which has one.
    EXPECT_EQ(d3d11->CommandQueue(), nullptr);
    EXPECT_EQ(backend->TargetWidth(), 64u);
    EXPECT_EQ(backend->TargetHeight(), 48u);
  }
}

TEST_F(CreateBackendTest, Direct3D12NameAsksForD3d11On12) {
  try {
    std::unique_ptr<Backend> backend = CreateBackend("d3d12", 32, 32, false);
    // Casting a reference throws std::bad_cast on a wrong type. That is no runtime_error, so the
    // handler below does not take it for a lack of platform support.
    EXPECT_NE(dynamic_cast<D3d11Backend&>(*backend).CommandQueue(), nullptr);
  } catch (const std::runtime_error& e) {
    // Where the platform lacks it, the Direct3D 12 path's own text arrives.
    const std::string text = e.what();
    // rfind from position 0 tests for a prefix only; the code after 0x may differ between
    // machines.
    EXPECT_TRUE(text.rfind("D3D11-on-12 device (0x", 0) == 0 ||
                text.rfind("DX12 device (select DX11 if unsupported) (0x", 0) == 0)
        << text;
  }
}

TEST_F(CreateBackendTest, InitialisationFailureIsThrownWithTheBackendText) {
  testing::ScopedEntryPoints entries;
  entries.Entries().create_device = RefuseDevice;
  entries.Apply();
  try {
    CreateBackend("d3d11", 64, 48, false);
    // Reached only when CreateBackend returns normally.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "create device (0x887a0004)");
  }
  EXPECT_THROW(CreateBackend("d3d11", 0, 48, false), std::runtime_error);
}

}  // namespace
}  // namespace osk::renderer
