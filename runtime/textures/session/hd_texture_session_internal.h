// The session record and the module state shared by the session's files
// (opening and diagnostics, tracking and acquisition, residency, dumping).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/textures/hash_texture_pack.h"
#include "runtime/textures/hd_texture_pack.h"

// A composed image of several hash-named parts.
struct HdComposition {
    std::vector<uint64_t> key;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    uint64_t image_key = 0;
    uint64_t last_use = 0;
    uint64_t part_mask = 0;
};

struct HdSessionCounters {
    uint64_t draw_queries = 0, matched_draws = 0, ready_draws = 0, applied_draws = 0;
    uint64_t composition_hits = 0, composition_builds = 0, composition_pixels = 0;
    uint64_t gl_uploads = 0, gl_evictions = 0;
};

struct HdTextureSession {
    std::string root;
    HdTexturePack* numeric = nullptr;
    HashTexturePack* hashed = nullptr;
    bool replacements = false;
    bool dump = false;
    bool dump_failed = false;
    bool copy_pending = false;
    std::vector<std::shared_ptr<HdComposition>> compositions;
    uint64_t composition_bytes = 0;
    uint64_t composition_clock = 0;
    std::string last_error;
    // Every distinct diagnostic text handed out, once each; a set keeps the
    // pointers of earlier diagnostics valid.
    std::set<std::string> diag_texts;
    // Uploads with a numeric-PNG replacement: x | y << 16 | w << 32 | h << 48.
    std::deque<uint64_t> recorded;
    HdSessionCounters stats;

    HdTextureSession() = default;
    HdTextureSession(const HdTextureSession&) = delete;
    HdTextureSession& operator=(const HdTextureSession&) = delete;
    ~HdTextureSession();
};

namespace hd_session {

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr uint64_t kVramWords = uint64_t{kVramWidth} * kVramHeight;

HdTextureSession* current();
const uint16_t* vram();
uint64_t generation();
bool dumps_suppressed();
uint64_t next_composition_serial();
void set_vram(const uint16_t* vram);

// Forgets all tracking: renderer cache, compositions, both packs.
void reset_tracking(HdTextureSession& s);
// The single path by which a draw reaches the hash-named pack's dumper.
void dump_query(HdTextureSession& s, const HdTextureDrawQuery& query, int semi);
// What a textured draw samples; false when the draw gives no query.
bool make_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4], uint32_t window,
                HdTextureDrawQuery& out);

}  // namespace hd_session
