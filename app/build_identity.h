#pragma once

#include <string>

namespace quorvel::client {

/// The version this program was built as; empty for a development build.
std::string GetBuildVersion();

/// "C++ " and the build version: the label the menus show.
std::string BuildVersionLabel();

}  // namespace quorvel::client
