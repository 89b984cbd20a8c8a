// A BIOS image the player names: read (only a regular file, only up to the
// host's limit) and identified by size and CRC-32 against the back ends of
// the build and the BIOS modules it can build.
#include <cstdint>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "setup/bios_image.h"
#include "setup/bios_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    uint64_t file_size = 0;
    const auto path = fuzz_scratch_file("SCPH1001.BIN", data, size);
    (void)bios_backend_for_file(path, &crc, &file_size);
    (void)psx_bios_module_known_id(crc, file_size);
    (void)QuelvaronV4::bios_model_token(path);
    return 0;
}
