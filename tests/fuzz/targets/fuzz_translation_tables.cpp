// A translation table file as anyone may drop it into the translations
// folder: the folder load for a language that applies, then for one that
// does not.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/translation/text_xlate.h"

namespace {
// The base folder of this process, removed at exit.
struct Base {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quelvaron-fuzz-xlate-" + std::to_string(::getpid()));
    Base() { std::filesystem::create_directories(path / "translations"); }
    ~Base() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Base folder;
    const std::filesystem::path& base = folder.path;
    std::ofstream(base / "translations" / "table.toml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    text_xlate_init(base.c_str(), "fr");
    text_xlate_set_language("jp");
    char buf[4096];
    text_xlate_debug_json("glyph", buf, sizeof buf);
    return 0;
}
