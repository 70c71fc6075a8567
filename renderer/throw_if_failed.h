#pragma once

#include <cstdint>
#include <string>

namespace osk::renderer {

/// The text of a failed platform call: `what`, " failed (HRESULT ", the code
/// as a signed decimal, ")".
std::string FailureText(std::int32_t result, const char* what);

/// Returns for a success code (not negative); otherwise throws
/// std::runtime_error with `FailureText`. Takes an HRESULT.
void ThrowIfFailed(std::int32_t result, const char* what);

}  // namespace osk::renderer
