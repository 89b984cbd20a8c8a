// The mods folder's state.toml after a crash or a hand edit: the reader,
// and the promise that whatever it accepted is saved in a form it accepts
// again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mods/mod_packages/mod_package_manager.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path state = fuzz_scratch_file("state.toml", data, size);
    QuelvaronV4::ModPackageManager store(state.parent_path());
    std::string error;
    if (!store.load_state(&error)) return 0;
    if (!store.save_state(&error)) return 0;  // the scratch folder may be unwritable; not the reader's fault
    QuelvaronV4::ModPackageManager again(state.parent_path());
    if (!again.load_state(&error) || again.quick_mods != store.quick_mods || again.sources != store.sources ||
        again.selections.size() != store.selections.size())
        std::abort();
    return 0;
}
