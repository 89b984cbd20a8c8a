// The runtime's open-file prompt for a file it cannot find on its own.
#pragma once

#include <string>

// `filter`: NUL-terminated description / pattern pairs ending in an empty
// string ("BIOS (*.bin)\0*.bin;*.rom\0\0"). Never prompts in a headless or
// hidden run: prints how to supply the file on the command line instead.
bool pick_runtime_file(const char* title, const char* filter, std::string* out, const char* option);
