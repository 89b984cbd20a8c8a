// Pack folders and a synthetic VRAM for the texture pack suites.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/textures/hash_texture_pack.h"

namespace texture_fixture {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the folder's unique name over the six X in place, so it needs a string it
        // may change.
        std::string pattern = (fs::temp_directory_path() / "quelvaron-pack-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        fs::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline void write_file(const fs::path& path, const std::string& text = std::string()) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// 1024 x 512 words with a pattern that gives every rectangle its own hash.
struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);
    Vram() {
        // The product is shifted before it is cut to 16 bits: word 0 is 0 and word 1 is 0xF1BB.
        for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 2654435761u >> 13);
    }
    // Rows are 1024 words apart. Nothing is checked: x must stay below 1024 and y below 512, and
    // at(1024, 0) would be at(0, 1).
    uint16_t& at(uint32_t x, uint32_t y) { return words[size_t{y} * 1024 + x]; }
    const uint16_t* data() const { return words.data(); }
    // Fills a rectangle as a CPU upload would.
    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        for (uint32_t j = 0; j < h; ++j) {
            // With seed 0 the word at column 2 of row 1 is 977 + 62 = 1039; larger sums wrap at
            // 65,536.
            for (uint32_t i = 0; i < w; ++i) at(x + i, y + j) = static_cast<uint16_t>(seed + j * 977 + i * 31);
        }
    }
    uint64_t rect_hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        return hash_texture_hash_rect(data(), words.size(), static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                      static_cast<uint16_t>(w), static_cast<uint16_t>(h));
    }
    // Hashes `n` consecutive words, starting at (x, y).
    uint64_t palette_hash(uint32_t x, uint32_t y, uint32_t n) const {
        return hash_texture_hash_words_le(data() + size_t{y} * 1024 + x, n);
    }
};

inline std::string name_of(const HashTextureKey& key) {
    char buf[192];
    return hash_texture_format_name(&key, buf, sizeof buf) ? std::string(buf) : std::string();
}

// The caller owns the result and normally gives it to a PackHandle. Pointer and message start out
// empty, so the caller never reads an unset value.
inline HashTexturePack* open_pack(const fs::path& root, std::string* error = nullptr) {
    HashTexturePack* pack = nullptr;
    char message[512] = "";
    hash_texture_pack_create(root.string().c_str(), &pack, message, sizeof message);
    if (error) *error = message;
    return pack;
}

// Takes ownership of the pack and destroys it once, hence no copies.
struct PackHandle {
    HashTexturePack* pack;
    explicit PackHandle(HashTexturePack* p) : pack(p) {}
    ~PackHandle() { hash_texture_pack_destroy(pack); }
    PackHandle(const PackHandle&) = delete;
    PackHandle& operator=(const PackHandle&) = delete;
    HashTexturePack* operator->() const { return pack; }
    HashTexturePackInfo info() const {
        // Zeroed first, so a field the call leaves alone reads as 0.
        HashTexturePackInfo i{};
        hash_texture_pack_get_info(pack, &i);
        return i;
    }
};

}  // namespace texture_fixture
