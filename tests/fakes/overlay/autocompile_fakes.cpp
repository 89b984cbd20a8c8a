/*
 * Calls from the code under test are written into one shared record, and a few fields of that
 * record steer the answers. Preparing a shard hands out a heap record that must go to exactly one
 * of commit or discard, and the live count shows those still out. These loader calls and the
 * rescan take the record's mutex, as they may come from a worker thread. The start-up, capture and
 * provider calls write without it, so read their fields once the calling thread is done.
 */
#include "fakes/overlay/autocompile_fakes.h"

#include <string.h>

#include "runtime/execution/overlay/overlay_backend.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_capture.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"

// Carries the path from prepare to commit, where it is recorded again.
struct OverlayPrepared {
    std::string path;
};

namespace {
// Allocated and kept for the whole process, so no destructor at exit takes it from a thread still
// running.
AutocompileFakes* s_fakes = new AutocompileFakes;
// Keeps a null argument distinct from an empty string in the record.
std::string or_null(const char* text) {
    return text ? text : "<null>";
}
}  // namespace

AutocompileFakes& autocompile_fakes() {
    return *s_fakes;
}

// Fields are set one by one because the mutex makes the struct unassignable. Commit or discard
// every prepared record first: the live count restarts at 0, and a late commit would wrap it below
// zero.
void autocompile_fakes_reset() {
    AutocompileFakes& f = *s_fakes;
    std::lock_guard<std::mutex> guard(f.lock);
    f.prepare_failures_left = 0;
    f.prepare_refuse_all = false;
    f.commit_result = 1;
    f.prepared.clear();
    f.committed.clear();
    f.prepare_calls = f.discarded = f.rescans = f.live_records = 0;
    f.init_cache.clear();
    f.init_game.clear();
    f.init_hash = f.init_calls = 0;
    f.native_block.clear();
    f.capture_path.clear();
    // -1 means not called yet, as 0 and 1 are real settings.
    f.capture_enabled = f.history_enabled = -1;
    f.history_persist.clear();
    f.history_game.clear();
    f.autocapture.clear();
    f.resolve_request.clear();
    f.resolve_gcc = f.provider_gcc = -1;
    f.provider_request.clear();
    f.provider_inits = 0;
}

extern "C" {

OverlayPrepared* overlay_loader_prepare_published(const char* path) {
    std::lock_guard<std::mutex> guard(s_fakes->lock);
    // Refused attempts count too. With two failures left, calls one and two return null and the
    // third is accepted: three calls, one prepared path.
    ++s_fakes->prepare_calls;
    // Tested first, so a blanket refusal does not use up the failure countdown.
    if (s_fakes->prepare_refuse_all) return nullptr;
    if (s_fakes->prepare_failures_left > 0) {
        --s_fakes->prepare_failures_left;
        return nullptr;
    }
    s_fakes->prepared.push_back(path);
    ++s_fakes->live_records;
    return new OverlayPrepared{path};
}

int overlay_loader_commit_published(OverlayPrepared* record) {
    std::lock_guard<std::mutex> guard(s_fakes->lock);
    // The path is recorded before the record is freed. The record is gone whatever result the test
    // chose, so the caller must not discard it after a failed commit.
    s_fakes->committed.push_back(record->path);
    --s_fakes->live_records;
    delete record;
    return s_fakes->commit_result;
}

void overlay_loader_discard_prepared(OverlayPrepared* record) {
    std::lock_guard<std::mutex> guard(s_fakes->lock);
    ++s_fakes->discarded;
    --s_fakes->live_records;
    delete record;
}

void overlay_loader_rescan(void) {
    std::lock_guard<std::mutex> guard(s_fakes->lock);
    ++s_fakes->rescans;
}

void overlay_loader_init(const char* cache_folder, const char* game_id, uint32_t config_hash) {
    s_fakes->init_cache = or_null(cache_folder);
    s_fakes->init_game = or_null(game_id);
    s_fakes->init_hash = config_hash;
    ++s_fakes->init_calls;
}

void ds_init(const char* cache_dir, const char* game_id) {
    s_fakes->shards_cache = or_null(cache_dir);
    s_fakes->shards_game = or_null(game_id);
}

int overlay_loader_native_block_add(uint32_t address) {
    s_fakes->native_block.push_back(address);
    // Returns the new list size: 1 for the first address, 2 for the second. A repeated address is
    // added again.
    return static_cast<int>(s_fakes->native_block.size());
}

uint32_t overlay_loader_codegen_hash(void) {
    return 0x976CEF21u;
}

int overlay_capture_set_path(const char* path) {
    std::string p = path && *path ? path : "overlay_captures.json";
    // A path of 767 characters is accepted; one of 768 is refused and the earlier path stays.
    if (p.size() >= 768) return 0;
    s_fakes->capture_path = p;
    return 1;
}

void overlay_capture_set_enabled(int enabled) {
    // Any non-zero value is stored as 1, whereas the history and autocapture settings are stored
    // as given.
    s_fakes->capture_enabled = enabled ? 1 : 0;
}

void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    s_fakes->history_enabled = enabled;
    s_fakes->history_persist = or_null(persist_dir);
    s_fakes->history_game = or_null(game_id);
}

void overlay_autocapture_set_enabled(int enabled) {
    s_fakes->autocapture.push_back(enabled);
}

int overlay_backend_resolve(const char* requested, int gcc_toolchain_available) {
    s_fakes->resolve_request = or_null(requested);
    s_fakes->resolve_gcc = gcc_toolchain_available;
    // A missing gcc overrides the request: "gcc" without a toolchain still gives tcc. With a
    // toolchain, anything but "tcc", null included, gives gcc.
    bool tcc = (requested && strcmp(requested, "tcc") == 0) || !gcc_toolchain_available;
    return tcc ? kOverlayBackendTcc : kOverlayBackendGcc;
}

const char* overlay_backend_name(int kind) {
    switch (kind) {
        case kOverlayBackendTcc:
            return "tcc";
        case kOverlayBackendAutoNoGcc:
            return "auto-no-gcc";
        case kOverlayBackendGcc:
            return "gcc";
        default:
            return "auto";
    }
}

void code_provider_init(const char* requested, int gcc_toolchain_available) {
    s_fakes->provider_request = or_null(requested);
    s_fakes->provider_gcc = gcc_toolchain_available;
    ++s_fakes->provider_inits;
}

}  // extern "C"
