// A downloaded toolchain pack before it is unpacked: the zip's end record
// (classic and Zip64) and its central directory, walked for member names
// that would land outside the staging folder.
#include <cstdint>
#include <string>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "setup/toolchain/zip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bad;
    (void)zip_members_stay_inside(fuzz_scratch_file("toolchain.zip", data, size).string(), &bad);
    return 0;
}
