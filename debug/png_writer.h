// Writes 8-bit RGB pixels as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool png_write_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
