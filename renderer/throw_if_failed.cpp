/*
 * Turns failing HRESULTs into exceptions; other success codes, such as S_FALSE (1), pass like
 * S_OK.
 */
#include "renderer/throw_if_failed.h"

#include <stdexcept>

namespace osk::renderer {

std::string FailureText(std::int32_t result, const char* what) {
  // The code prints as a signed number, so E_FAIL (0x80004005) reads -2147467259.
  return std::string(what) + " failed (HRESULT " + std::to_string(static_cast<int>(result)) + ")";
}

void ThrowIfFailed(std::int32_t result, const char* what) {
  if (result >= 0) return;
  throw std::runtime_error(FailureText(result, what));
}

}  // namespace osk::renderer
