/*
 * Hands out the embedded shader texts as views of static storage, so callers need not copy them.
 * Only the palette source is joined at run time, on its first use.
 */
#include "renderer/shaders/shader_sources.h"

#include <string>

namespace osk::renderer::shaders {
namespace {

#include "shader_text.inc"

// N includes the terminating null, which the view leaves out: an array of 4 holding "abc" gives 3
// characters.
template <std::size_t N>
std::string_view Text(const char (&text)[N]) {
  return {text, N - 1};
}

}  // namespace

std::string_view MainSource() { return Text(kMainHlsl); }
std::string_view PaletteSource() {
  // Static because the returned view needs an owner that outlives the call.
  static const std::string text = std::string(MainSource()) + std::string(Text(kPaletteHlsl));
  return text;
}
std::string_view TintSource() { return Text(kTintHlsl); }
std::string_view AspectSource() { return Text(kAspectHlsl); }
std::string_view ShadowSource() { return Text(kShadowHlsl); }
std::string_view SkySource() { return Text(kSkyHlsl); }

}  // namespace osk::renderer::shaders
