#include <windows.h>
#include <d3d11.h>

#include "renderer/d3d11/d3d11_backend_impl.h"
#include "renderer/d3d11/d3d11_com.h"

namespace osk::renderer {
namespace {

constexpr std::uint32_t kNotImplemented = 0x80004001u;

}  // namespace

bool D3d11Backend::TintFrame(const environment::Vector&, const environment::Vector&) {
  return impl_->Fail("frame tint", kNotImplemented);
}

bool D3d11Backend::Resize(std::uint32_t width, std::uint32_t height) {
  Impl& impl = *impl_;
  if (!impl.ready) {
    return impl.Fail("invalid standalone target size", kResultInvalidArgument);
  }
  if (const char* failure = CheckStandaloneSize(width, height, impl.render_scale,
                                                impl.aspect_mode)) {
    return impl.Fail(failure, kResultInvalidArgument);
  }
  if (width == impl.logical_width && height == impl.logical_height) return true;
  return impl.Fail("resize world color", kNotImplemented);
}

bool D3d11Backend::SetAspectMode(std::uint32_t mode) {
  Impl& impl = *impl_;
  if (!impl.ready || mode > 2) {
    return impl.Fail("aspect switch before initialization / invalid ratio",
                     kResultInvalidArgument);
  }
  if (mode == impl.aspect_mode) return true;
  return impl.Fail("resize color buffer", kNotImplemented);
}

bool D3d11Backend::SetRetainedBuffer(bool enabled) {
  Impl& impl = *impl_;
  if (!impl.ready) {
    return impl.Fail("buffering before initialization", kResultInvalidArgument);
  }
  if (!enabled) return true;  // there is never a retained buffer to drop yet
  return impl.Fail("create second color buffer", kNotImplemented);
}

void D3d11Backend::SwapRetainedBuffers() { InvalidateState(); }

// The sky programs and the environment objects are made only for environment
// settings, which Initialize does not accept yet.
bool D3d11Backend::DrawSky(const EnvironmentCamera&, const environment::Vector&) {
  InvalidateState();
  return impl_->Fail("sky camera / disabled sky", kResultInvalidArgument);
}

bool D3d11Backend::SetEnvironmentLighting(const EnvironmentCamera&,
                                          const EnvironmentLightingInput&) {
  InvalidateState();
  return impl_->Fail("environment camera / disabled lighting", kResultInvalidArgument);
}

}  // namespace osk::renderer
