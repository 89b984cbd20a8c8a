// A mod package's manifest.toml as a downloaded archive brings it: the whole
// reader, every section and check behind it. Beside the manifest lie a
// payload file ("payload.bin", also as "data/blob.bin") and a delta file
// ("delta.vcdiff") for overlays and derived discs to find. A manifest that
// is read must hold only patches and overlays that passed every check.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mods/mod_packages/mod_package_manager.h"
#include "mods/mod_packages/mod_patch_encoding.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

namespace {

void write_package_files(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "data");
    std::ofstream(folder / "payload.bin", std::ios::binary) << "ov";
    std::ofstream(folder / "data" / "blob.bin", std::ios::binary) << "ov";
    std::ofstream(folder / "delta.vcdiff", std::ios::binary) << "d";
}

bool patch_is_whole(const QuelvaronV4::ModPatch& patch) {
    const uint64_t guard = patch.expected.size();
    if (guard == 0 || patch.offset < 0) return false;
    const int kinds =
        int(!patch.replace.empty()) + int(!patch.replace_from_option.empty()) + int(!patch.fields.empty());
    if (kinds != 1 || (!patch.replace.empty() && patch.replace.size() != guard)) return false;
    for (const QuelvaronV4::ModPatchField& field : patch.fields) {
        const uint64_t length =
            field.replace.empty() ? QuelvaronV4::mod_encoding_width(field.encoding) : field.replace.size();
        if (field.offset < 0 || uint64_t(field.offset) > guard || guard - uint64_t(field.offset) < length)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path manifest = fuzz_scratch_file("manifest.toml", data, size);
    static const bool files_written = (write_package_files(manifest.parent_path()), true);
    (void)files_written;
    QuelvaronV4::ModPackage package;
    std::string error;
    if (!QuelvaronV4::ModPackageManager::read_manifest(manifest, package, &error)) return 0;
    for (const QuelvaronV4::ModPatch& patch : package.patches)
        if (!patch_is_whole(patch)) std::abort();
    for (const QuelvaronV4::ModOverlay& overlay : package.overlays)
        if (overlay.size < 1 || overlay.offset < 0 || overlay.sha256.size() != 64) std::abort();
    return 0;
}
