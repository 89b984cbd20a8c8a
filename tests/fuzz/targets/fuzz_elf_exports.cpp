// The export walker over a shared library it must treat as untrusted: the
// game code's list of entry points is read from the file, never loaded.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/plat_dynlib.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = fuzz_scratch_file("game.so", data, size);
    std::vector<std::string> names;
    std::string err;
    for (const char* prefix : {"", "psx_"}) {
        names.clear();
        (void)plat_dynlib_list_exports(path.string(), prefix, &names, &err);
    }
    return 0;
}
