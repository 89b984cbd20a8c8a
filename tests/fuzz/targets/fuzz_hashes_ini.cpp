// Hashes.ini of a numeric-PNG texture pack, read beside a folder of PNGs.
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/textures/hd_texture_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path ini = fuzz_scratch_file("Hashes.ini", data, size);
    const std::filesystem::path pack_dir = ini.parent_path() / "pack";
    // Runs on the first input only: the temporary streams create two zero-byte PNGs and close at
    // once, and later inputs reuse them while Hashes.ini is handed over anew each time.
    static const bool made = [&] {
        std::error_code ec;
        std::filesystem::create_directories(pack_dir, ec);
        std::ofstream(pack_dir / "1a2b3c4d-00ff.png");
        std::ofstream(pack_dir / "abc-index.png");
        return true;
    }();
    (void)made;
    HdTexturePack* pack = nullptr;
    char error[256];
    // A nonzero result means a pack to destroy; a refused input simply ends the run, and the error
    // text goes unread.
    if (hd_texture_pack_create(pack_dir.c_str(), &pack, error, sizeof error)) hd_texture_pack_destroy(pack);
    return 0;
}
