#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loading the recompiled game code, which ships as a shared library, and
// finding its entry points.

struct plat_dynlib;

// All symbols are bound at load time (a missing import fails here, not in
// the middle of a frame) and kept out of the global namespace, so two builds
// of the game code can be loaded side by side.
plat_dynlib* plat_dynlib_open(const std::string& path, std::string* err);
// Returns null and fills err when the symbol is missing or resolves to null.
void* plat_dynlib_symbol(plat_dynlib* lib, const char* name, std::string* err);
void plat_dynlib_close(plat_dynlib* lib);

enum plat_dynlib_status : int32_t {
    PLAT_DYNLIB_OK = 0,
    PLAT_DYNLIB_ERR_IO = 1,          // file could not be opened or read
    PLAT_DYNLIB_ERR_FORMAT = 2,      // not a well-formed 64-bit little-endian ELF
    PLAT_DYNLIB_ERR_NO_EXPORTS = 3,  // well-formed, but has no export table (.dynsym)
};

// Names of the functions the library at `path` exports whose names start with
// `prefix`, sorted and without duplicates. Reads the file itself without
// loading it, and treats it as untrusted: any damage gives an error.
int32_t plat_dynlib_list_exports(const std::string& path, const std::string& prefix,
                                 std::vector<std::string>* names, std::string* err);
