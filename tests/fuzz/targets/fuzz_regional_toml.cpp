// The regional pre-launcher's two files beside the executable, read at every
// start: the catalogue "regional-launch.toml" and, with a catalogue that
// declares this executable, the remembered choice "europe-selection.toml".
// FUZZ_REGIONAL_FILE names the one the input becomes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/regional/regional_launch.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

namespace {

const char kCatalogue[] =
    "[[profile]]\nid = \"SLES-00001\"\nsha256 = \"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee\"\n"
    "size = 1\nbackend = \"quelvaron\"\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = FUZZ_REGIONAL_FILE;
    const auto path = fuzz_scratch_file(FUZZ_REGIONAL_FILE, data, size);
    const auto self = path.parent_path() / "quelvaron";
    if (file == "regional-launch.toml") {
        std::string error;
        (void)QuelvaronV4::regional::load_for(self, &error);
        return 0;
    }
    fuzz_scratch_file("regional-launch.toml", reinterpret_cast<const uint8_t*>(kCatalogue), sizeof kCatalogue - 1);
    // Probe mode reports the match and starts nothing.
    std::string arg0 = self.string(), probe = "--regional-probe";
    char* argv[] = {arg0.data(), probe.data()};
    (void)QuelvaronV4::regional::startup_for(self, 2, argv);
    return 0;
}
