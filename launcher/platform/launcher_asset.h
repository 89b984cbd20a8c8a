// Where the launcher's own files (images, fonts, shaders) are found.
#pragma once

#include <string>

// The full path of a launcher asset: absolute and drive-letter paths stay
// (backslashes become slashes), others are anchored on the executable's
// folder (`base` stands in for SDL's base path when given).
std::string asset(const char* path, const char* base = nullptr);
