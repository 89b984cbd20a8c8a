// index.bin of a downloaded HD movie: loaded through the movie list, then
// one lookup of a grey picture against whatever loaded (no frames exist,
// so decoders only fail their slots).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/textures/fmv_hd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The scratch folder is the movie list's root; its movie "." is refused,
    // so the one movie is the folder "m" beside the list.
    const std::filesystem::path root = fuzz_scratch_file("liste.txt", reinterpret_cast<const uint8_t*>("m\n"), 2)
                                           .parent_path();
    static const bool made = [&] {
        std::error_code ec;
        std::filesystem::create_directories(root / "m", ec);
        setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
        setenv("PSX_FMV_HD_LEGACY", "1", 1);
        return true;
    }();
    (void)made;
    std::ofstream(root / "m" / "index.bin", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::vector<uint32_t> picture(64 * 48, 0x404040);
    FmvHdTimeline timeline{};
    FmvHdFrame frame{};
    gpu_fmv_hd_lookup(picture.data(), 64, 48, 0, &timeline, &frame);
    gpu_fmv_hd_shutdown();
    return 0;
}
