// Opening, reloading and closing the texture-replacement session, its
// switches and diagnostics, and the dump switch.
#include "runtime/textures/session/hd_texture_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "runtime/textures/session/hd_texture_session_internal.h"
#include "runtime/textures/session/hd_texture_session_neighbours.h"

namespace fs = std::filesystem;

namespace {

// Keeps the one process-wide session and replaces it as a whole. Opening builds and preloads a new
// session beside the old one, flushes the old one's dumps, carries tracking over when the folder
// is the same, and only then swaps the two. A failure before the swap leaves the old session
// installed. Reload goes through the same path, and shutdown empties the slot. Each swap or
// shutdown raises a generation number, while the VRAM pointer and dump suppression live outside
// the session and survive both.
constexpr uint64_t kPreloadBudget = 536870912;  // 512 MiB over both packs
constexpr uint32_t kPreloadWorkers = 4;
constexpr size_t kMessageSize = 256;

// State that outlasts any single session. The vram pointer is borrowed, not owned, so the memory
// behind it must stay alive while bound.
struct ModuleState {
    std::unique_ptr<HdTextureSession> session;
    const uint16_t* vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t generation = 1;
    uint64_t composition_serial = 0;
};

ModuleState s_state;

// Text longer than the buffer is cut but still terminated; a null or zero-sized buffer is ignored.
void set_message(char* err, size_t err_size, const std::string& text) {
    if (!err || err_size == 0) return;
    std::snprintf(err, err_size, "%s", text.c_str());
}

bool has_dotdot(const fs::path& path) {
    for (const fs::path& part : path) {
        if (part == "..") return true;
    }
    return false;
}

// symlink_status does not follow links, so a dangling link counts as present. The error code keeps
// a failed lookup from throwing; it simply reads as absent.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The length test comes first because the subtraction would wrap for a text shorter than the
// suffix.
bool ends_with(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool numeric_signs(const fs::path& root) {
    return entry_exists(root / "Hashes.ini") || entry_exists(root.parent_path() / "Hashes.ini") ||
           ends_with(root.filename().string(), "-texture-replacements");
}

// The two folders of a hash-named pack; only below a base folder that exists
// (the root comes from outside, so no chain of parents is made).
void make_pack_folders(const fs::path& root) {
    fs::path base = root;
    // Either the pack folder or its "replacements" subfolder may be given: "pack/replacements"
    // steps back to "pack", so both forms create the same two folders.
    if (base.filename() == "replacements") base = base.parent_path();
    std::error_code ec;
    if (!fs::is_directory(base, ec)) return;
    // These overloads throw on failure, and gpu_hd_textures_configure turns the exception into an
    // error message. A folder that already exists is no failure.
    fs::create_directory(base / "replacements");
    fs::create_directory(base / "dumps");
}

void preload(HdTextureSession& s) {
    const auto start = std::chrono::steady_clock::now();
    HashTexturePreloadStats hashed{};
    const int hashed_result = hash_texture_pack_preload(s.hashed, kPreloadBudget, kPreloadWorkers, &hashed);
    HdTexturePreloadStats numeric{};
    // Starts as 1, the value counted as complete below, so a session without a numeric pack is
    // judged by the hashed result alone.
    int numeric_result = 1;
    if (s.numeric) {
        // The numeric pack gets what the hashed one left: 400 MiB resident leaves 112 MiB. The
        // comparison keeps the unsigned subtraction from wrapping when the budget was exceeded.
        const uint64_t left = hashed.resident_bytes > kPreloadBudget ? 0 : kPreloadBudget - hashed.resident_bytes;
        numeric_result = hd_texture_pack_preload(s.numeric, left, kPreloadWorkers, &numeric);
    }
    // An empty pack prints nothing, unless a preload reported an error.
    if (uint64_t{hashed.candidates} + numeric.considered == 0 && hashed_result >= 0 && numeric_result >= 0) return;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                               start)
                             .count();
    const char* suffix = hashed_result < 0 || numeric_result < 0      ? " (preload error)"
                         : hashed_result == 1 && numeric_result == 1 ? " (complete)"
                                                                     : " (partial)";
    // The 512 in this message is written separately from kPreloadBudget, so the two must change
    // together.
    std::printf(
        "quelvaron: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload cap, "
        "%d failed (%d worker errors); the rest decode on demand\n",
        int(hashed.resident + numeric.resident), int(hashed.candidates + numeric.considered),
        double(hashed.resident_bytes + numeric.bytes) / 1048576.0, ms, suffix,
        int(hashed.over_budget + numeric.over_cap), 512u, int(hashed.failed + numeric.failed),
        int(hashed.worker_errors + numeric.worker_errors));
}

// Moves the old session's tracking into the new one (a reload of the same
// root); the message of the first failure, else empty.
std::string carry_over(HdTextureSession& to, HdTextureSession& from) {
    if (!hash_texture_pack_copy_tracking(to.hashed, from.hashed))
        return "Could not preserve texture-upload tracking during reload.";
    // Numeric tracking moves only when both sessions have a numeric pack; otherwise the hashed
    // tracking copied above is enough and counts as success.
    if (!to.numeric || !from.numeric) return std::string();
    uint8_t* blob = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(from.numeric, &blob, &size) || !blob) {
        std::free(blob);
        return "Could not save numeric-PNG texture-upload tracking during reload.";
    }
    const int loaded = hd_texture_pack_tracking_state_load(to.numeric, blob, size);
    std::free(blob);
    if (!loaded) return "Could not restore numeric-PNG texture-upload tracking during reload.";
    // The rectangle list travels with the tracking, so that a later gpu_hd_textures_restage still
    // knows which uploads to reread.
    to.recorded = from.recorded;
    return std::string();
}

void print_summary(HdTextureSession& s) {
    HashTexturePackInfo hashed{};
    hash_texture_pack_get_info(s.hashed, &hashed);
    uint64_t replacements = hashed.entry_count;
    uint64_t ambiguous = hashed.ambiguous_count;
    if (s.numeric) {
        HdTexturePackInfo numeric{};
        hd_texture_pack_get_info(s.numeric, &numeric);
        // With a numeric pack open, its counts replace the hashed ones, while the ignored count
        // still comes from the hashed pack.
        replacements = numeric.usable_keys;
        ambiguous = numeric.duplicate_keys;
    }
    std::printf("quelvaron: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(),
                size_t(replacements), size_t(ambiguous), size_t(hashed.note_count));
    if (hashed.info && *hashed.info) std::fprintf(stderr, "quelvaron: texture pack: %s\n", hashed.info);
}

int open_session(const char* root, bool replacements, bool dump, char* err, size_t err_size) {
    auto s = std::make_unique<HdTextureSession>();
    s->root = root;
    s->replacements = replacements;
    s->dump = dump;
    // The cast to char8_t makes the path constructor read the bytes as UTF-8.
    const fs::path path = fs::path(std::u8string(reinterpret_cast<const char8_t*>(root)));
    if (has_dotdot(path)) {
        set_message(err, err_size, "Texture-pack folders with \"..\" components are not accepted.");
        return 0;
    }
    // A folder that looks numeric must open as numeric, and its error is final. Any other folder
    // is merely tried: on failure the message is dropped and the session goes on with the hashed
    // pack alone.
    if (numeric_signs(path)) {
        if (!hd_texture_pack_create(root, &s->numeric, err, err_size)) return 0;
    } else {
        char ignored[kMessageSize] = "";
        if (!hd_texture_pack_create(root, &s->numeric, ignored, sizeof ignored)) s->numeric = nullptr;
    }
    if (!s->numeric) make_pack_folders(path);
    // The hashed pack is created in both cases; other code here uses s.hashed without a null test.
    // On failure the unique_ptr releases the numeric pack.
    if (!hash_texture_pack_create(root, &s->hashed, err, err_size)) return 0;
    if (replacements) preload(*s);

    HdTextureSession* old = s_state.session.get();
    if (old) {
        gl_renderer_clear_hd_texture_cache();
        char message[kMessageSize] = "";
        // Queued dumps are written while the old session is still installed, so a failed flush can
        // keep it and record the reason in last_error.
        if (hash_texture_pack_flush_dumps(old->hashed, message, sizeof message) < 0) {
            old->last_error = message;
            set_message(err, err_size, message);
            return 0;
        }
        // Tracking is carried over only for an identical root string, and only if the old session
        // had a switch on.
        if ((old->replacements || old->dump) && old->root == s->root) {
            const std::string failure = carry_over(*s, *old);
            if (!failure.empty()) {
                set_message(err, err_size, failure);
                return 0;
            }
        }
    }
    gl_renderer_set_hd_texture_mode(replacements ? 1 : (dump ? 1 : 0));
    gl_renderer_clear_hd_texture_cache();
    // The old session is moved out and destroyed after the new one is in place, so current() does
    // not return a session under destruction.
    std::unique_ptr<HdTextureSession> replaced = std::move(s_state.session);
    s_state.session = std::move(s);
    replaced.reset();
    // The renderer's cache is looked up by key and generation, so a new number stops older images
    // from matching.
    ++s_state.generation;
    print_summary(*s_state.session);
    std::fflush(stdout);
    return 1;
}

}  // namespace

// A session dropped halfway through open_session arrives with one or both pack pointers still
// null, so both destroy functions must accept null.
HdTextureSession::~HdTextureSession() {
    compositions.clear();
    hd_texture_pack_destroy(numeric);
    hash_texture_pack_destroy(hashed);
}

namespace hd_session {

// The pointer is borrowed and dies with the next successful configure or shutdown; it must not be
// kept across either.
HdTextureSession* current() {
    return s_state.session.get();
}
const uint16_t* vram() {
    return s_state.vram;
}
uint64_t generation() {
    return s_state.generation;
}
bool dumps_suppressed() {
    return s_state.dumps_suppressed;
}
// The counter belongs to the module, so numbers continue across reloads instead of restarting. The
// first one handed out is 1.
uint64_t next_composition_serial() {
    return ++s_state.composition_serial;
}

// Leaves s.recorded, the counters and the switches as they are; restaging reads the recorded list
// right after this call.
void reset_tracking(HdTextureSession& s) {
    gl_renderer_clear_hd_texture_cache();
    s.compositions.clear();
    s.composition_bytes = 0;
    s.copy_pending = false;
    if (s.numeric) hd_texture_pack_reset_tracking(s.numeric);
    hash_texture_pack_reset_tracking(s.hashed);
}

bool make_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4], uint32_t window,
                HdTextureDrawQuery& out) {
    // For example, texpage 0x9A gives depth 1, page x 640 and page y 256. Depth 3 is refused.
    const uint8_t depth = uint8_t(texpage >> 7 & 3);
    if (!vram() || !uv || depth == 3) return false;
    if (uv[0] < 0 || uv[1] < 0 || uv[2] > 255 || uv[3] > 255 || uv[0] > uv[2] || uv[1] > uv[3]) return false;
    const uint32_t mask_x = window & 31, mask_y = window >> 5 & 31;
    const uint32_t offset_x = window >> 10 & 31, offset_y = window >> 15 & 31;
    uint32_t u_min = 255, u_max = 0, v_min = 255, v_max = 0;
    // Every coordinate is walked because the window mask does not preserve order. With mask 1 and
    // offset 0, u from 6 to 9 becomes 6, 7, 0, 1: the true range is 0 to 7, which the end points 6
    // and 1 would miss.
    for (int u = uv[0]; u <= uv[2]; ++u) {
        const uint32_t m = (uint32_t(u) & ~(8 * mask_x)) | (8 * (offset_x & mask_x));
        u_min = std::min(u_min, m);
        u_max = std::max(u_max, m);
    }
    for (int v = uv[1]; v <= uv[3]; ++v) {
        const uint32_t m = (uint32_t(v) & ~(8 * mask_y)) | (8 * (offset_y & mask_y));
        v_min = std::min(v_min, m);
        v_max = std::max(v_max, m);
    }
    out = HdTextureDrawQuery{uint16_t((texpage & 15) * 64),
                             uint16_t(texpage & 16 ? 256 : 0),
                             depth,
                             uint8_t(u_min),
                             uint8_t(u_max),
                             uint8_t(v_min),
                             uint8_t(v_max),
                             clut_x,
                             clut_y,
                             vram(),
                             kVramWords};
    return true;
}

void set_vram(const uint16_t* vram) {
    s_state.vram = vram;
}

void dump_query(HdTextureSession& s, const HdTextureDrawQuery& query, int semi) {
    if (!s.dump || s.dump_failed || s_state.dumps_suppressed) return;
    char message[kMessageSize] = "";
    if (hash_texture_pack_dump_draw(s.hashed, &query, semi, message, sizeof message) < 0) {
        // The first failure stops further dumping, so a full disk, say, is not retried on each
        // draw. The flag clears when dumping is switched off and on again, or with a new session.
        s.dump_failed = true;
        s.last_error = message;
    }
}

}  // namespace hd_session

extern "C" int gpu_hd_textures_configure(const char* root, int replacements, int dump, char* err, size_t err_size) {
    set_message(err, err_size, "");
    if (!root || !*root) {
        // An empty root with both switches off is a request to close and succeeds. With either
        // switch on it is refused, and the current session stays.
        if (!replacements && !dump) {
            gpu_hd_textures_shutdown();
            return 1;
        }
        set_message(err, err_size, "Select an external texture-pack directory.");
        return 0;
    }
    // Exceptions must end here, since the function is called through a C interface.
    try {
        return open_session(root, replacements != 0, dump != 0, err, err_size);
    } catch (const std::exception& e) {
        set_message(err, err_size, e.what());
    } catch (...) {
        set_message(err, err_size, "texture-pack session could not be opened");
    }
    return 0;
}

extern "C" int gpu_hd_textures_reload(char* err, size_t err_size) {
    HdTextureSession* s = s_state.session.get();
    if (!s) {
        set_message(err, err_size, "No texture-pack session is active.");
        return 0;
    }
    // Copied because the session that owns the string is destroyed during the call.
    const std::string root = s->root;
    return gpu_hd_textures_configure(root.c_str(), s->replacements, s->dump, err, err_size);
}

// The renderer lets go of its mode and cache before the packs are destroyed. The generation rises
// even when no session was open.
extern "C" void gpu_hd_textures_shutdown(void) {
    gl_renderer_set_hd_texture_mode(0);
    gl_renderer_clear_hd_texture_cache();
    std::unique_ptr<HdTextureSession> old = std::move(s_state.session);
    old.reset();
    ++s_state.generation;
}

extern "C" int gpu_hd_textures_replacements_enabled(void) {
    return s_state.session && s_state.session->replacements ? 1 : 0;
}




extern "C" void gpu_hd_textures_bind_vram(uint16_t* vram) {
    s_state.vram = vram;
}

extern "C" uint64_t gpu_hd_textures_generation(void) {
    return s_state.generation;
}

extern "C" void gpu_hd_textures_get_diag(GpuHdTextureDiag* diag) {
    if (!diag) return;
    *diag = GpuHdTextureDiag{};
    // Both strings are set before the early return, so a caller gets empty text rather than null
    // when no session is open.
    diag->root = "";
    diag->diagnostic = "";
    HdTextureSession* s = s_state.session.get();
    if (!s) return;
    // The render thread is synchronised before the counters and pack state are read.
    gl_renderer_render_thread_sync("hd_diag");
    diag->root = s->root.c_str();
    diag->active = s->replacements || s->dump;
    diag->replacements = s->replacements;
    // Reads 0 after a dump failure even though the switch itself is still on.
    diag->dump = s->dump && !s->dump_failed;
    diag->format = s->numeric ? 1 : 2;
    const HdSessionCounters& c = s->stats;
    diag->draw_queries = c.draw_queries;
    diag->matched_draws = c.matched_draws;
    diag->ready_draws = c.ready_draws;
    diag->applied_draws = c.applied_draws;
    diag->composition_hits = c.composition_hits;
    diag->composition_builds = c.composition_builds;
    diag->composition_pixels = c.composition_pixels;
    diag->gl_uploads = c.gl_uploads;
    diag->gl_evictions = c.gl_evictions;
    HashTexturePackInfo info{};
    hash_texture_pack_get_info(s->hashed, &info);
    diag->dumped_textures = info.dumps_queued;
    diag->replacement_count = info.entry_count;
    diag->pending_dump_sources = info.pending_sources;
    diag->decoded_images = info.decode_count;
    diag->decode_evictions = info.eviction_count;
    diag->decoded_bytes = info.cached_bytes;
    if (s->numeric) {
        HdTexturePackInfo numeric{};
        hd_texture_pack_get_info(s->numeric, &numeric);
        diag->replacement_count = numeric.usable_keys;
    }
    std::string text = info.info ? info.info : "";
    if (!s->last_error.empty()) {
        if (!text.empty()) text += "; ";
        text += s->last_error;
    }
    // Inserting a text already present returns the stored one, and set nodes do not move, so the
    // pointer holds until the session is destroyed.
    diag->diagnostic = s->diag_texts.insert(std::move(text)).first->c_str();
}

extern "C" void gpu_hd_textures_set_dump_enabled(int enable) {
    HdTextureSession* s = s_state.session.get();
    const bool on = enable != 0;
    if (!s || s->dump == on) return;
    gl_renderer_render_thread_sync("hd_set_dump");
    int mode = 1;
    if (on) {
        // With replacements on, the tracking is already in use and is kept; otherwise dumping
        // starts from empty tracking.
        if (!s->replacements) hd_session::reset_tracking(*s);
    } else {
        char message[kMessageSize] = "";
        // If the flush fails, the switch and the renderer mode stay as they were, and dump_failed
        // blocks new dumps.
        if (hash_texture_pack_flush_dumps(s->hashed, message, sizeof message) < 0) {
            s->last_error = message;
            s->dump_failed = true;
            return;
        }
        // The renderer mode serves both switches, so it goes off only when replacements are off
        // too.
        mode = s->replacements ? 1 : 0;
    }
    gl_renderer_set_hd_texture_mode(mode);
    s->dump = on;
    s->dump_failed = false;
}

extern "C" void gpu_hd_textures_suppress_dumps(int suppress) {
    s_state.dumps_suppressed = suppress != 0;
}
