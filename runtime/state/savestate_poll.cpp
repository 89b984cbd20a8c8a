/*
 * Records requests to save or load the whole machine and carries them out later, when
 * savestate_poll is called at a point where the CPU can be resumed. Requests sit in the one shared
 * struct r and are flagged in g_psx_savestate_pending; a poll serves the save first, then the
 * load. A successful load ends in psx_scheduler_resume_at and does not come back. An anchor is a
 * save into memory followed by a quiet reload of that same blob, so it passes through both halves.
 * Callers learn the outcome from the generation counter and the read-once result functions.
 */
#include "runtime/state/savestate_poll.h"

#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>

#include <string>

#include "platform/plat_file.h"
#include "platform/plat_time.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/machine/clock.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/boot_state_load.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_store.h"
#include "runtime/state/state_neighbours.h"
#include "runtime/state/state_resume.h"

// Raised whenever a request is queued and lowered by finish or cancel_pending_states.
// savestate_pending answers from the slots in r instead, so code that changes one has to keep the
// other in step.
uint32_t g_psx_savestate_pending = 0;

namespace {

// 64 * 1024 * 1024 = 67,108,864 bytes; a blob of exactly that size is still accepted. The same
// limit caps the hdres file read back after a load.
constexpr size_t kMaxBlob = 64u * 1024 * 1024;
constexpr size_t kPathMax = 600;

// A pending slot of -1 means nothing is queued, since 0 is a real slot. The struct owns load_blob
// and anchor_blob, both released with free, so they must be freed before a fresh Requests is
// assigned over it.
struct Requests {
    int save_pending = -1;
    int load_pending = -1;
    // Slot whose deferral is being timed, -1 when none; save_defer_t0 has a meaning only while
    // this is set.
    int save_defer_slot = -1;
    double save_defer_t0 = 0;
    uint32_t last_save_pc = 0;
    int save_failed = 0, load_failed = 0, load_completed = 0;
    char save_error[128] = {};  // why the last save failed, "" after a good one
    uint8_t* load_blob = nullptr;
    size_t load_blob_len = 0;
    int quiet_load = 0;
    // An anchor goes from anchor_pending (waiting for its capture) to anchor_wait_load (captured,
    // waiting for its reload) and ends in anchor_result: 1 done, -1 failed, 0 nothing to collect.
    int anchor_pending = 0, anchor_wait_load = 0;
    uint8_t* anchor_blob = nullptr;
    size_t anchor_len = 0;
    int anchor_result = 0;
    uint32_t generation = 0, polls = 0;
    int last_ok = 0, last_load = 0, last_slot = -1;
    const char* wait = "";
    uint32_t load_trace_generation = 0;
};
Requests r;

double mono_ms() {
    return (double)plat_time_ns() / 1e6;
}
SavestateClock s_clock = mono_ms;

void free_load_blob() {
    free(r.load_blob);
    r.load_blob = nullptr;
    r.load_blob_len = 0;
}
void free_anchor_blob() {
    free(r.anchor_blob);
    r.anchor_blob = nullptr;
    r.anchor_len = 0;
}

// Closes one operation. The generation rises on failure as well as success, so a watcher that
// remembers the old number can tell that something ended and then read last_ok. keep_pending
// leaves the flag up when another request is still queued behind this one.
void finish(int ok, bool keep_pending = false) {
    r.generation++;
    if (!keep_pending) g_psx_savestate_pending = 0;
    r.last_ok = ok;
}

bool anchor_busy() {
    return r.anchor_pending || r.anchor_wait_load;
}

// Turns away host and guest alike while netplay is active. The request functions ending in
// _protocol do not call this, so states can still be requested through them during a netplay
// session.
bool netplay_refuses() {
    if (!psx_netplay_active()) return false;
    fprintf(stderr, psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                          : "savestate: netplay guest cannot save/load (host-only)\n");
    return true;
}

// The content and mode checks; a refusal is printed and reported.
bool mode_refuses(int is_load, int slot) {
    const char* text = nullptr;
    // An unusable store is a reason to refuse only once save states are configured; before that
    // the request can go on to not_configured, which has its own message.
    if (!savestate_store_usable() && savestate_configured())
        text = "Save states require a verified content plan";
    else if (savestate_title_blocked())
        text = "Save states are unavailable in this game mode";
    else if (!psx_mod_netplay_savestates_supported())
        text = "Save states are unavailable in this netplay mode";
    if (!text) return false;
    fprintf(stderr, "savestate: %s\n", text);
    psx_frontend_on_savestate_refused(is_load, slot, text);
    return true;
}

bool not_configured(int is_load, int slot) {
    if (savestate_configured()) return false;
    fprintf(stderr, "savestate: not configured\n");
    psx_frontend_on_savestate_refused(is_load, slot, "Save states are not available yet");
    return true;
}

void queue(int is_load, int slot) {
    r.wait = "boundary";
    r.polls = 0;
    g_psx_savestate_pending = 1;
    r.last_load = is_load;
    r.last_slot = slot;
}

// The checks stop at the first refusal, and slots 0 to kSavestateQuickSlot inclusive pass. Nothing
// is captured here: the slot is only noted for serve_save, and a second request before the next
// poll replaces the first.
int request_save_inner(int slot) {
    if (anchor_busy() || mode_refuses(0, slot) || not_configured(0, slot) || slot < 0 ||
        slot > kSavestateQuickSlot)
        return 0;
    r.save_failed = 0;
    r.last_save_pc = 0;
    // Restarts the deferral limit, so asking again for a slot that is already being deferred gives
    // it the full waiting time.
    r.save_defer_slot = -1;
    r.save_pending = slot;
    queue(0, slot);
    return 1;
}

// Does not look at anchor_busy itself; both callers do that first, because a load queued during an
// anchor would take the load slot its reload needs.
int request_load_inner(int slot) {
    if (mode_refuses(1, slot) || not_configured(1, slot) || slot < 0 || slot > kSavestateQuickSlot) return 0;
    if (!psx_hle_scheduler_enabled()) {
        fprintf(stderr,
                "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                "states.\n");
        psx_frontend_on_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    r.load_failed = 0;
    r.load_completed = 0;
    r.load_pending = slot;
    queue(1, slot);
    return 1;
}

void print_candidates(const char* lead, int slot, uint32_t hint, const CPUState* cpu, int safe,
                      uint32_t site) {
    fprintf(
        stderr,
        "%s slot %d — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X sticky=0x%08X "
        "ra=0x%08X safe=%d site=%d)\n",
        lead, slot, hint, cpu ? cpu->pc : 0, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(), cpu ? cpu->gpr[31] : 0, safe, (int)site);
}

// Captures an anchor at `resume` and queues its quiet reload.
void serve_anchor(CPUState* cpu, uint32_t resume) {
    r.save_pending = -1;
    r.save_defer_slot = -1;
    r.anchor_pending = 0;
    CPUState copy = *cpu;
    copy.pc = resume;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    // The blob request makes its own copy, so blob stays owned here: it is freed on failure and
    // kept as the anchor on success. That request also refuses while anchor_busy is true, which is
    // why anchor_pending was cleared above and anchor_wait_load is set only afterwards.
    const bool ok = !netplay_refuses() && boot_state_save_buffer(&copy, bios, entry, &blob, &size) &&
                    savestate_request_load_blob_quiet(blob, (size_t)size);
    if (!ok) {
        free(blob);
        r.anchor_result = -1;
        r.save_failed = 1;
        finish(0);
        return;
    }
    free_anchor_blob();
    r.anchor_blob = blob;
    r.anchor_len = (size_t)size;
    r.anchor_wait_load = 1;
    // The reload has just been queued, so the pending flag must stay up. serve_save then returns
    // true and the same poll goes on to serve_load.
    finish(1, true);
}

// True when the save request finished (either way); false while deferred.
bool serve_save(CPUState* cpu, uint32_t hint) {
    const int slot = r.save_pending;
    const uint32_t resume = savestate_resolve_resume_pc(cpu, hint);
    const int safe = psx_irq_resume_context_snapshot_safe_at(resume);
    const uint32_t site = psx_irq_resume_context_snapshot_site();
    // The mask drops the top three address bits, so mirrors of one address compare equal:
    // 0x80010000 ^ 0x00010000 = 0x80000000, which masks to 0.
    const bool agrees = cpu && cpu->pc != 0 && ((cpu->pc ^ resume) & 0x1FFFFFFFu) == 0;
    // All conditions must hold before anything is captured. A resume PC found without a hint is
    // accepted only if it agrees with the CPU's own PC; with a hint that agreement is not
    // required.
    const bool may = resume != 0 && psx_is_dispatchable(resume) && (agrees || hint != 0) && safe;
    if (!may) {
        // Runs on the first refused poll only, so the start time is taken once and the message is
        // printed once, not on each retry.
        if (r.save_defer_slot != slot) {
            r.save_defer_slot = slot;
            r.save_defer_t0 = s_clock();
            print_candidates("savestate: deferring", slot, hint, cpu, safe, site);
        }
        // Returning false keeps save_pending set, so the next poll tries again. Once
        // kSavestateDeferLimitMs has passed the request is dropped as failed.
        if (s_clock() - r.save_defer_t0 < kSavestateDeferLimitMs) return false;
        r.save_pending = -1;
        r.save_defer_slot = -1;
        r.last_save_pc = 0;
        r.save_failed = 1;
        snprintf(r.save_error, sizeof r.save_error, "the game reached no point where it can be saved");
        finish(0);
        print_candidates("savestate: SAVE FAILED", slot, hint, cpu, safe, site);
        if (r.anchor_pending) {
            r.anchor_pending = 0;
            r.anchor_result = -1;
        } else {
            psx_frontend_on_savestate_notify(0, slot, 0);
        }
        return true;
    }
    // An anchor borrows slot 0 just to get through the queue. It has to branch off before the file
    // code below, or it would overwrite the player's state in that slot.
    if (r.anchor_pending) {
        serve_anchor(cpu, resume);
        return true;
    }
    r.save_pending = -1;
    r.save_defer_slot = -1;
    if (hint == 0 && resume != hint)
        fprintf(stderr, "savestate: slot %d resume_pc was 0 — using fallback pc=0x%08X\n", slot, resume);
    char path[kPathMax];
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    // The resume PC goes into a copy, so the running CPU state is not altered by saving.
    CPUState copy = *cpu;
    copy.pc = resume;
    const bool named = savestate_slot_path(slot, path, sizeof path);
    const bool ok = named && boot_state_save(&copy, bios, entry, path);
    if (!ok) {
        // errno is read straight after the failed save, before the printing and the frontend call
        // below can change it.
        snprintf(r.save_error, sizeof r.save_error, "%s", named ? strerror(errno) : "no save folder is set");
        r.last_save_pc = 0;
        r.save_failed = 1;
        finish(0);
        fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s: %s\n", "SAVE FAILED", slot, resume, path,
                r.save_error);
        psx_frontend_on_savestate_notify(0, slot, 0);
        return true;
    }
    r.last_save_pc = resume;
    r.save_error[0] = 0;
    savestate_capture_thumb(slot);
    char hdres[kPathMax];
    if (savestate_slot_file_path(slot, savestate_disc_scope(), "hdres", hdres, sizeof hdres)) {
        uint8_t* record = nullptr;
        size_t size = 0;
        bool written = false;
        if (gpu_hd_textures_residency_save(&record, &size) && record && size) {
            FILE* f = boot_state_create_fresh(hdres);
            written = f && fwrite(record, 1, size, f) == size;
            // Buffered data may reach the disk only at fclose, so a failing close counts as a
            // failed write even when fwrite took every byte.
            if (f && fclose(f) != 0) written = false;
        }
        free(record);
        // Also reached when there was no record to write. Removing the file keeps one from an
        // earlier save in this slot from being restored with the new state. The save itself still
        // counts as good.
        if (!written) remove(hdres);
    }
    finish(1);
    fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", "SAVED", slot, resume, path);
    psx_frontend_on_savestate_notify(0, slot, 1);
    return true;
}

// Does nothing for ordinary loads; for an anchor's reload it turns the anchor into a failure and
// drops the captured blob.
void fail_anchor_reload() {
    if (!r.anchor_wait_load) return;
    r.anchor_wait_load = 0;
    r.anchor_result = -1;
    free_anchor_blob();
}

void load_failed(int slot, bool quiet) {
    r.load_failed = 1;
    if (!quiet) psx_frontend_on_savestate_notify(1, slot, 0);
}

// The saved PC of a blob, when it is one a load may resume at.
bool peek_blob_ok(const uint8_t* blob, size_t length) {
    uint32_t pc = 0;
    return boot_state_peek_cpu_pc_buffer(blob, length, &pc) && savestate_resume_pc_ok(pc);
}

// Loads the slot's file (switching discs when it belongs to another one);
// *touched says whether a failed load had changed the machine.
bool load_file(CPUState* cpu, int slot, bool quiet, int* touched) {
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    // A slot with no disc of its own is taken to belong to the current one, which leads to the
    // plain load below without a disc switch.
    int disc = savestate_slot_disc(slot);
    if (disc <= 0) disc = savestate_disc_scope();
    char path[kPathMax];
    if (!savestate_slot_file_path(slot, disc, "pst", path, sizeof path)) {
        fprintf(stderr, "savestate: LOAD FAILED slot %d (no file name for it)\n", slot);
        load_failed(slot, quiet);
        return false;
    }
    if (disc == savestate_disc_scope() || disc <= 0) {
        if (boot_state_load_file_ex(path, bios, entry, cpu, savestate_resume_pc_ok, touched)) return true;
        load_failed(slot, quiet);
        return false;
    }
    char reason[200] = "";
    if (!psx_frontend_savestate_mount_disc(disc, reason, sizeof reason)) {
        r.load_failed = 1;
        char text[320];
        // Slots are numbered from 0 inside and from 1 for the player: slot 3 on disc 2 gives "Slot
        // 4 needs disc 2: ...".
        snprintf(text, sizeof text, "Slot %d needs disc %d: %s", slot + 1, disc,
                 reason[0] ? reason : "this state cannot be loaded by this build");
        fprintf(stderr, "savestate: %s (%s)\n", text, path);
        psx_frontend_on_savestate_refused(1, slot, text);
        return false;
    }
    const bool loaded = boot_state_load_file_ex(path, bios, entry, cpu, savestate_resume_pc_ok, touched) != 0;
    // The frontend is told how the load ended, not just the mount, and on both outcomes, so this
    // has to stay ahead of the early return.
    psx_frontend_savestate_mount_result(disc, loaded ? 1 : 0);
    if (!loaded) {
        load_failed(slot, quiet);
        return false;
    }
    // Moves the scope only when the session has one. restore_hd_residency runs later and builds
    // its path from the scope, so it then looks for the file of the newly mounted disc.
    if (savestate_disc_scope() > 0) savestate_set_disc_scope(disc);
    // The held snapshots date from before the disc switch, so they are dropped and a rewind cannot
    // go back across it.
    psx_rewind_discard_history();
    return true;
}

// Best effort: a missing or empty file is skipped silently and a rejected record only prints a
// note, because the machine state is already loaded by then.
void restore_hd_residency(int slot) {
    char path[kPathMax];
    if (!savestate_slot_file_path(slot, savestate_disc_scope(), "hdres", path, sizeof path)) return;
    std::string record, err;
    if (!plat_read_regular_file(path, kMaxBlob, &record, &err) || record.empty()) return;
    if (!gpu_hd_textures_residency_load((const uint8_t*)record.data(), record.size()))
        fprintf(stderr,
                "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                "resume on new uploads\n",
                slot);
}

// Serves the queued load; returns without touching anything while the
// resume point is not safe.
void serve_load(CPUState* cpu, uint32_t hint) {
    const uint32_t resume = savestate_resolve_resume_pc(cpu, hint);
    // resume is used only for this test; execution continues at the PC from the loaded state.
    // Returning here leaves load_pending set, so the load is retried on later polls, with no time
    // limit like the one for saves.
    if (!psx_irq_resume_context_snapshot_safe_at(resume)) return;
    r.load_trace_generation++;
    const bool quiet = r.quiet_load != 0;
    // Cleared as soon as it is read, so quietness applies to this one load and not to the next.
    r.quiet_load = 0;
    const bool from_blob = r.load_blob && r.load_blob_len;
    const int slot = r.load_pending;
    r.load_pending = -1;
    g_psx_savestate_pending = r.save_pending >= 0 ? 1 : 0;
    const double t0 = s_clock();
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    const uint8_t* rollback = nullptr;
    uint64_t rollback_size = 0;
    // Taken before the load touches anything. Without a rollback a load that fails halfway could
    // not be undone, so failing to capture one ends the request.
    if (!boot_state_capture_backup(cpu, bios, entry, &rollback, &rollback_size)) {
        free_load_blob();
        r.load_failed = 1;
        fprintf(stderr, "savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        if (!quiet) psx_frontend_on_savestate_notify(1, slot, 0);
        fail_anchor_reload();
        finish(0);
        return;
    }
    bool ok;
    int touched = 0;
    if (from_blob) {
        BootStateLoadOptions options;
        options.acceptor = savestate_resume_pc_ok;
        // The PC is checked first. If it is refused, the load is never entered and touched stays
        // 0, so the machine is not rolled back for nothing.
        ok = peek_blob_ok(r.load_blob, r.load_blob_len) &&
             boot_state_load_ex(r.load_blob, r.load_blob_len, bios, entry, cpu, options, &touched);
        const size_t len = r.load_blob_len;
        free_load_blob();
        if (!ok) {
            fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", len, entry);
            load_failed(slot, quiet);
        }
    } else {
        ok = load_file(cpu, slot, quiet, &touched);
    }
    if (!ok) {
        // A refusal before anything changed needs nothing put back.
        if (touched) boot_state_restore_backup(rollback, rollback_size, bios, entry, cpu);
        fail_anchor_reload();
        finish(0);
        return;
    }
    const double loaded_at = s_clock();
    // The restore replaced the machine state under these modules, so they are brought back in step
    // before the guest runs again.
    psx_cycles_resync_after_restore();
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    r.load_completed = 1;
    if (r.anchor_wait_load) {
        r.anchor_wait_load = 0;
        r.anchor_result = 1;
    }
    finish(1, r.save_pending >= 0);
    psx_frontend_on_savestate_loaded();
    if (!from_blob) restore_hd_residency(slot);
    const double now = s_clock();
    fprintf(
        stderr,
        "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
        slot, cpu->pc, loaded_at - t0, now - loaded_at, now - t0, from_blob ? " [blob]" : "");
    // The last chance to report: the call below does not return, so anything placed after it would
    // not run.
    if (!quiet) psx_frontend_on_savestate_notify(1, slot, 1);
    psx_scheduler_resume_at(cpu->pc);  // does not return; nothing above holds memory
}

}  // namespace

extern "C" {

uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint) {
    return state_resolve_resume_pc(cpu, hint);
}

int savestate_resume_pc_ok(uint32_t pc) {
    return state_resume_pc_ok(pc);
}

int savestate_request_save(int slot) {
    if (netplay_refuses()) return 0;
    return request_save_inner(slot);
}

int savestate_request_save_protocol(int slot) {
    return request_save_inner(slot);
}

int savestate_request_load(int slot) {
    if (anchor_busy() || netplay_refuses()) return 0;
    return request_load_inner(slot);
}

int savestate_request_load_protocol(int slot) {
    if (anchor_busy()) return 0;
    if (!request_load_inner(slot)) return 0;
    // serve_load prefers a queued blob to the slot's file, so a leftover blob has to go for this
    // slot to be read.
    free_load_blob();
    return 1;
}

int savestate_request_load_blob_protocol(const uint8_t* blob, size_t length) {
    if (anchor_busy() || mode_refuses(1, -1)) return 0;
    if (!savestate_configured()) {
        fprintf(stderr, "savestate: load_blob — not configured\n");
        return 0;
    }
    if (!blob || length < 1 || length > kMaxBlob) return 0;
    if (!psx_hle_scheduler_enabled()) {
        fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // The bytes are copied, so the caller may release its buffer at once. The old blob is freed
    // only after the allocation succeeds, which leaves an earlier request intact when memory runs
    // out.
    uint8_t* copy = (uint8_t*)malloc(length);
    if (!copy) {
        fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", length);
        return 0;
    }
    memcpy(copy, blob, length);
    free_load_blob();
    r.load_blob = copy;
    r.load_blob_len = length;
    r.load_failed = 0;
    r.load_completed = 0;
    // 0 only marks a load as queued; the presence of load_blob is what makes serve_load read
    // memory instead of slot 0's file.
    r.load_pending = 0;
    g_psx_savestate_pending = 1;
    return 1;
}

int savestate_request_load_blob_quiet(const uint8_t* blob, size_t length) {
    if (netplay_refuses()) return 0;
    if (!savestate_request_load_blob_protocol(blob, length)) return 0;
    r.quiet_load = 1;
    return 1;
}

int savestate_request_anchor(void) {
    if (netplay_refuses() || !psx_hle_scheduler_enabled()) return 0;
    // An anchor needs the save slot and then the load slot for itself, so it starts only when both
    // are free.
    if (anchor_busy() || r.save_pending >= 0 || r.load_pending >= 0) return 0;
    if (!request_save_inner(0)) return 0;
    free_anchor_blob();
    r.anchor_result = 0;
    // Set after request_save_inner, which refuses while anchor_busy is true and would otherwise
    // turn down the anchor's own request.
    r.anchor_pending = 1;
    return 1;
}

// Returns 0 while there is nothing to collect, otherwise 1 or -1 once. On 1 with both pointers
// given, the blob passes to the caller, who must release it with free; on -1 the outputs are left
// untouched.
int savestate_take_anchor(uint8_t** out_blob, size_t* out_length) {
    if (r.anchor_result == 0) return 0;
    const int result = r.anchor_result;
    r.anchor_result = 0;
    if (result == 1 && out_blob && out_length) {
        *out_blob = r.anchor_blob;
        *out_length = r.anchor_len;
        r.anchor_blob = nullptr;
        r.anchor_len = 0;
    }
    return result;
}

int savestate_pending(void) {
    return r.save_pending >= 0 || r.load_pending >= 0;
}
// Reading clears the flag, as in the two similar functions below, so each event is seen by one
// caller only.
int savestate_take_load_completed(void) {
    const int v = r.load_completed;
    r.load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = r.load_failed;
    r.load_failed = 0;
    return v;
}
const char* savestate_last_save_error(void) {
    return r.save_error;
}

int savestate_take_save_failed(void) {
    const int v = r.save_failed;
    r.save_failed = 0;
    return v;
}
uint32_t savestate_last_save_pc(void) {
    return r.last_save_pc;
}

void savestate_get_status(SavestateStatus* out) {
    if (!out) return;
    *out = SavestateStatus{r.generation, savestate_pending(), r.last_ok, r.last_load, r.last_slot};
}

// Writes bare members without enclosing braces, for the caller to place inside an object. Text
// that does not fit is cut off but still terminated, and wait is blank when nothing is pending.
void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    snprintf(
        buffer, size,
        "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,\"polls\":%u,"
        "\"wait\":\"%s\"",
        r.generation, savestate_pending(), r.last_ok, r.last_load ? "load" : "save", r.last_slot, r.polls,
        savestate_pending() ? r.wait : "");
}

void cancel_pending_states(void) {
    if (r.save_pending >= 0 || r.save_defer_slot >= 0) r.save_failed = 1;
    if (r.load_pending >= 0) r.load_failed = 1;
    r.save_pending = r.load_pending = r.save_defer_slot = -1;
    r.last_save_pc = 0;
    g_psx_savestate_pending = 0;
    free_load_blob();
    // A finished anchor that nobody has collected also becomes a failure. Its blob is freed below,
    // and savestate_take_anchor would otherwise report 1 and hand out a null pointer.
    if (anchor_busy() || r.anchor_blob) r.anchor_result = -1;
    r.quiet_load = 0;
    r.anchor_pending = 0;
    r.anchor_wait_load = 0;
    free_anchor_blob();
}

// Each early return leaves the request queued and notes the reason in r.wait for the status text.
// With nothing queued the call returns at once and is not counted in polls.
void savestate_poll(CPUState* cpu, uint32_t hint_pc) {
    if (r.save_pending < 0 && r.load_pending < 0) return;
    r.polls++;
    if (psx_mod_function_entry_active()) {
        r.wait = "mod_callback";
        return;
    }
    if (g_psx_guest_time_frozen) {
        r.wait = "host_continuation";
        return;
    }
    if (!psx_mod_snapshot_ready()) {
        r.wait = "mod_snapshot";
        return;
    }
    r.wait = "resume_pc";
    if (!cpu) return;
    // A deferred save holds the load back too, so the save captures the machine as it was before
    // the load replaces it.
    if (r.save_pending >= 0 && !serve_save(cpu, hint_pc)) return;
    if (r.load_pending >= 0) serve_load(cpu, hint_pc);
}

// Null brings back the monotonic clock. A replacement has to count in milliseconds, because
// differences between its readings are compared with kSavestateDeferLimitMs.
void savestate_set_clock(SavestateClock clock) {
    s_clock = clock ? clock : mono_ms;
}

void savestate_requests_reset_for_tests(void) {
    free_load_blob();
    free_anchor_blob();
    r = Requests{};
    g_psx_savestate_pending = 0;
    s_clock = mono_ms;
}

}  // extern "C"
