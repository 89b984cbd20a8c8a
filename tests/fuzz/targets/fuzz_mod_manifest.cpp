// A mod package's manifest.toml as a downloaded archive brings it: the whole
// reader, every section and check behind it.
#include <cstdint>
#include <string>

#include "mods/mod_packages/mod_package_manager.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QuelvaronV4::ModPackage package;
    std::string error;
    (void)QuelvaronV4::ModPackageManager::read_manifest(fuzz_scratch_file("manifest.toml", data, size), package,
                                                        &error);
    return 0;
}
