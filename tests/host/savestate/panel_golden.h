// Golden pictures of the panels: a canvas compared with its PNG in
// tests/host/savestate/golden (each channel within 2), or written there
// when QUELVARON_UPDATE_GOLDENS=1. A mismatch leaves "<name>.actual.png" in
// the working folder.
#pragma once

#include <cstdint>
#include <string>

// Empty when the picture matches; otherwise what differs.
std::string panel_golden_check(const std::string& name, const uint32_t* argb, int width, int height);
