// config.yaml of a downloaded hash-named texture pack: options, notes and
// aliases, opened through the pack's own creation beside a small
// replacements folder (with a link leading out of it).
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "runtime/devices/fuzz/fuzz_scratch.h"
#include "runtime/textures/hash_texture_pack.h"

namespace {

void make_replacements(const std::filesystem::path& root) {
    const std::filesystem::path r = root / "replacements";
    std::error_code ec;
    std::filesystem::create_directories(r / "sub", ec);
    std::ofstream(r / "sub" / "image.png");
    std::ofstream(r / "texpage-C16-0123456789ABCDEF-256x256-0-0-64x64.png");
    std::ofstream(root / "outside.png");
    std::filesystem::create_symlink(root / "outside.png", r / "link.png", ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path config = fuzz_scratch_file("config.yaml", data, size);
    static const bool made = (make_replacements(config.parent_path()), true);
    (void)made;
    HashTexturePack* pack = nullptr;
    char error[256];
    if (hash_texture_pack_create(config.parent_path().c_str(), &pack, error, sizeof error)) {
        HashTexturePackInfo info{};
        hash_texture_pack_get_info(pack, &info);
        hash_texture_pack_destroy(pack);
    }
    return 0;
}
