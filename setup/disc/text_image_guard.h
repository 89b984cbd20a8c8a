// Hands the guest machine the boot executable's text as code was generated from it, so native
// code runs only where RAM still holds those bytes. The text comes from a local copy of the
// executable or from the disc the session mounts.
#pragma once

#include <cstdint>
#include <string>

// Reports on standard output; without a text image native text dispatch stays conservative.
void arm_text_image_guard(const std::string& local_exe, uint32_t text_address, const std::string& disc_image);
