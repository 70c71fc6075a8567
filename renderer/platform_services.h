#pragma once

#include <filesystem>

namespace osk::renderer {

/// The folder that holds the running executable; throws std::runtime_error
/// "Cannot resolve executable directory" when its name cannot be read.
std::filesystem::path ExecutableDirectory();

}  // namespace osk::renderer
