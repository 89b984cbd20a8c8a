/*
 * Keeps a ring of recent console states that the player can step back to, with a thumbnail and
 * frame number for each. psx_rewind_note_frame counts frames and marks a capture as due;
 * psx_rewind_poll, called with the CPU and a pc, does the work, either saving into the ring or
 * serving a load requested through the panel link. Both do nothing until psx_rewind_configure has
 * allocated the history. A successful load drops the newer entries, winds the frame counter back
 * and leaves through the scheduler without returning.
 */
#include "runtime/state/rewind.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/clock.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/boot_state_internal.h"
#include "runtime/state/boot_state_load.h"
#include "runtime/state/snap_ring.h"
#include "runtime/state/state_neighbours.h"
#include "runtime/state/state_resume.h"

namespace {

const uint32_t kIntervals[] = {1, 4, 8, 12, 15};
const uint32_t kDepths[] = {50, 100, 150, 200};
// These limits apply to environment values before they are snapped to the lists above, so an
// interval of 60 still ends as 15.
constexpr uint32_t kMaxEnvInterval = 60;
constexpr uint32_t kMaxFmvInterval = 16;
constexpr uint32_t kMaxEnvDepth = 200;

struct Settings {
    // In the preferences -1 means not set; in enabled it means that resolve has not run yet.
    int enabled_pref = -1, interval_pref = -1, depth_pref = -1;
    int enabled = -1;
    uint32_t interval = 15, fmv_interval = 4, depth = 50;
};

struct History {
    // ticks and thumbs are parallel arrays of capacity entries, oldest first; the first count are
    // in use. A last_capture of -1 means that no snapshot has been taken, which makes the next
    // counted frame due.
    RbeSnapRing* ring = nullptr;
    int32_t* ticks = nullptr;
    RewindThumb* thumbs = nullptr;
    uint32_t capacity = 0;
    int count = 0;
    int32_t frame = 0;
    int32_t last_capture = -1;
    int capture_due = 0;
    int configured = 0;
    uint32_t bios = 0, entry = 0;
    int title_blocked = 0;
};

Settings s_set;
History s_hist;
RewindPanelLink s_panel;
RewindReport s_report{};

// Picks the nearest choice. On a tie the earlier one stays, because only a strictly smaller
// distance replaces it: an interval of 10 lies 2 from both 8 and 12 and becomes 8.
template <size_t N>
uint32_t snap(uint32_t v, const uint32_t (&choices)[N]) {
    uint32_t best = choices[0];
    for (uint32_t c : choices) {
        uint32_t d = v > c ? v - c : c - v, bd = v > best ? v - best : best - v;
        if (d < bd) best = c;
    }
    return best;
}

const char* env_text(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

// Values up to low_floor become low_to and values above high become high. Text without a number
// reads as 0 and so becomes low_to.
uint32_t env_number(const char* text, uint32_t low_floor, uint32_t low_to, uint32_t high) {
    uint32_t v = (uint32_t)atoi(text);
    if (v <= low_floor) v = low_to;
    if (v > high) v = high;
    return v;
}

void resolve() {
    // Settings are worked out once, with the environment overriding the preferences; later changes
    // come only through the setters.
    if (s_set.enabled != -1) return;
    if (const char* on = env_text("PSX_REWIND"))
        s_set.enabled = on[0] != '0';
    else
        s_set.enabled = s_set.enabled_pref == 1;
    uint32_t interval = s_set.interval_pref > 0 ? (uint32_t)s_set.interval_pref : 15;
    if (const char* v = env_text("PSX_REWIND_INTERVAL")) interval = env_number(v, 0, 1, kMaxEnvInterval);
    s_set.interval = snap(interval, kIntervals);
    s_set.fmv_interval = 4;
    if (const char* v = env_text("PSX_REWIND_FMV_INTERVAL"))
        s_set.fmv_interval = env_number(v, 0, 1, kMaxFmvInterval);
    uint32_t depth = s_set.depth_pref > 0 ? (uint32_t)s_set.depth_pref : 50;
    if (const char* v = env_text("PSX_REWIND_DEPTH")) depth = env_number(v, 3, 4, kMaxEnvDepth);
    s_set.depth = snap(depth, kDepths);
}

void release_history() {
    // The settings, the frame counter and the title block survive this. Resetting the panel link
    // also drops a pending load, whose snapshot is gone.
    rbe_snap_ring_destroy(s_hist.ring);
    free(s_hist.ticks);
    free(s_hist.thumbs);
    s_hist.ring = nullptr;
    s_hist.ticks = nullptr;
    s_hist.thumbs = nullptr;
    s_hist.capacity = 0;
    s_hist.count = 0;
    s_hist.configured = 0;
    s_hist.capture_due = 0;
    s_panel = RewindPanelLink{};
}

bool active() {
    resolve();
    return s_set.enabled == 1 && s_hist.configured && s_hist.ring;
}

bool movie_playing() {
    return gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active();
}

// Keeps the history entry for the new snapshot's frame number: replaces the
// thumbnail of an existing one, or appends (dropping the oldest when full).
void store_entry(int32_t tick, const uint32_t* pixels) {
    int index = -1;
    // A frame number already present keeps its place and only gets a new picture.
    for (int i = 0; i < s_hist.count; i++)
        if (s_hist.ticks[i] == tick) index = i;
    if (index < 0) {
        if ((uint32_t)s_hist.count >= s_hist.capacity) {
            // With 50 entries, 1 to 49 move down to 0 to 48 and the new one takes index 49. The
            // ranges overlap, hence memmove.
            memmove(s_hist.ticks, s_hist.ticks + 1, (s_hist.count - 1) * sizeof(int32_t));
            memmove(s_hist.thumbs, s_hist.thumbs + 1, (s_hist.count - 1) * sizeof(RewindThumb));
            index = s_hist.count - 1;
        } else {
            index = s_hist.count++;
        }
        s_hist.ticks[index] = tick;
        s_hist.thumbs[index].tick = tick;
    }
    memcpy(s_hist.thumbs[index].pixels, pixels, sizeof s_hist.thumbs[index].pixels);
    s_panel.sel = index;
}

void do_capture(CPUState* cpu, uint32_t pc) {
    const uint32_t resume = state_resolve_resume_pc(cpu, pc);
    // Leaving here keeps capture_due set, so the next poll tries again at its own pc.
    if (!psx_irq_resume_context_snapshot_safe_at(resume) || resume == 0 || !psx_is_dispatchable(resume))
        return;
    // The resume pc goes into a copy, since the running CPU must not have its pc changed by a
    // snapshot.
    CPUState copy = *cpu;
    copy.pc = resume;
    // The history entry is added only after the ring accepted the state, so a failed save leaves
    // no thumbnail without one.
    if (!psx_capture_ring_save(s_hist.ring, (uint32_t)s_hist.frame, &copy, s_hist.bios, s_hist.entry)) return;
    static uint32_t pixels[kStateThumbPixels];
    state_render_thumbnail(pixels, 0);
    store_entry(s_hist.frame, pixels);
    ++s_report.taken;
    s_panel.dirty = 1;
    s_hist.capture_due = 0;
    s_hist.last_capture = s_hist.frame;
}

// Removes the states after tick and closes up the arrays in place. With ticks 15, 30, 45 and 60,
// loading 30 keeps the first two, and a selection of 3 becomes 1.
void drop_newer(int32_t tick) {
    rbe_snap_ring_drop_after(s_hist.ring, (uint32_t)tick);
    int kept = 0;
    for (int i = 0; i < s_hist.count; i++) {
        if (s_hist.ticks[i] > tick) continue;
        s_hist.ticks[kept] = s_hist.ticks[i];
        if (kept != i) s_hist.thumbs[kept] = s_hist.thumbs[i];
        kept++;
    }
    s_hist.count = kept;
    if (s_panel.sel >= kept) s_panel.sel = kept > 0 ? kept - 1 : 0;
}

void serve_load(CPUState* cpu, uint32_t pc) {
    const uint32_t resume = state_resolve_resume_pc(cpu, pc);
    // The request stays pending until a poll arrives at an acceptable pc. Past this line it is
    // used up and the panel closes, whether or not the load succeeds.
    if (!psx_irq_resume_context_snapshot_safe_at(resume)) return;
    s_panel.load_pending = 0;
    const int32_t tick = s_panel.load_tick;
    s_panel.open = 0;
    s_panel.anim_dir = -1;
    s_panel.anim_t0 = 0;
    if (!cpu || !s_hist.ring) return;
    if (!psx_hle_scheduler_enabled()) {
        fprintf(stderr, "quelvaron: rewind load needs HLE scheduler\n");
        return;
    }
    uint64_t size = 0;
    const uint8_t* blob = rbe_snap_ring_peek(s_hist.ring, (uint32_t)tick, &size);
    if (!blob || size == 0) return;
    const uint8_t* backup = nullptr;
    uint64_t backup_size = 0;
    // Taken before the load, which can fail after it has begun to change the machine; without a
    // backup the load is not attempted.
    if (!boot_state_capture_backup(cpu, s_hist.bios, s_hist.entry, &backup, &backup_size)) return;
    BootStateLoadOptions options;
    options.acceptor = state_resume_pc_ok;
    int touched = 0;
    if (!boot_state_load_ex(blob, size, s_hist.bios, s_hist.entry, cpu, options, &touched)) {
        // An untouched machine needs no restoring; only a load that failed partway is undone.
        if (touched) boot_state_restore_backup(backup, backup_size, s_hist.bios, s_hist.entry, cpu);
        return;
    }
    drop_newer(tick);
    // Frame numbers continue from the loaded state, and the next capture comes a full interval
    // later: after loading 30 with interval 15 it is due at 45.
    s_hist.frame = tick;
    s_hist.last_capture = tick;
    s_panel.dirty = 1;
    psx_cycles_resync_after_restore();
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    psx_scheduler_resume_at(cpu->pc);  // does not return; nothing above holds memory
}

}  // namespace

extern "C" {

void psx_rewind_set_enabled(int flag) {
    s_set.enabled_pref = flag ? 1 : 0;
    // The environment keeps the last word; the preference is stored but does not change the
    // running setting.
    if (env_text("PSX_REWIND")) return;
    if (s_set.enabled != -1) s_set.enabled = s_set.enabled_pref;
}

void psx_rewind_set_depth(uint32_t count) {
    s_set.depth_pref = (int)snap(count, kDepths);
    // Changes the setting only: a history already allocated keeps its capacity until the next
    // configure.
    if (s_set.enabled != -1) s_set.depth = (uint32_t)s_set.depth_pref;
}

void psx_rewind_set_interval(uint32_t frames) {
    s_set.interval_pref = (int)snap(frames ? frames : 1, kIntervals);
    if (s_set.enabled != -1) s_set.interval = (uint32_t)s_set.interval_pref;
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    resolve();
    if (s_set.enabled != 1) return;
    release_history();
    s_hist.bios = bios_checksum;
    s_hist.entry = entry_pc;
    const uint32_t depth = s_set.depth;
    s_hist.ring = rbe_snap_ring_create(depth);
    s_hist.thumbs = (RewindThumb*)calloc(depth, sizeof(RewindThumb));
    s_hist.ticks = (int32_t*)calloc(depth, sizeof(int32_t));
    // The ring and both arrays are needed together, so one failed allocation releases the others
    // and turns rewind off.
    if (!s_hist.ring || !s_hist.thumbs || !s_hist.ticks) {
        release_history();
        fprintf(stderr, "quelvaron: rewind alloc failed — disabled\n");
        s_set.enabled = 0;
        return;
    }
    s_hist.capacity = depth;
    s_hist.configured = 1;
    s_hist.frame = 0;
    s_hist.last_capture = -1;
    s_hist.count = 0;
    s_panel.sel = 0;
    // The printed span is interval times depth at 60 frames a second: 15 * 50 / 60 gives 12.5
    // seconds.
    fprintf(stderr, "quelvaron: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n",
            s_set.interval, s_set.fmv_interval, depth, s_set.interval * depth / 60.0);
    s_report = RewindReport{1, 0, 0, depth, s_set.interval};
}

void psx_rewind_shutdown(void) {
    if (s_hist.configured) {
        // The count is saved first because release_history sets it to 0, and later reports still
        // need it.
        s_report.held = s_hist.count;
        fprintf(stderr, "quelvaron: rewind held %d of %u snapshot(s) at the end (%llu taken)\n", s_hist.count,
                s_report.depth, static_cast<unsigned long long>(s_report.taken));
    }
    release_history();
}

void psx_rewind_report(RewindReport* out) {
    if (!out) return;
    *out = s_report;
    if (s_hist.configured) out->held = s_hist.count;
}

// Empties the history but keeps its memory and the frame counter. Returns the number of entries
// dropped.
int psx_rewind_discard_history(void) {
    if (!s_hist.configured) return 0;
    const int dropped = s_hist.count;
    rbe_snap_ring_clear(s_hist.ring);
    s_hist.count = 0;
    s_panel.sel = 0;
    s_panel.load_pending = 0;
    s_hist.last_capture = -1;
    s_panel.dirty = 1;
    return dropped;
}

int psx_rewind_enabled(void) {
    return active() ? 1 : 0;
}

int psx_rewind_snap_count(void) {
    return s_hist.count;
}

int psx_rewind_title_blocked(void) {
    return s_hist.title_blocked;
}

// Blocking cancels a due capture and closes the panel. Returns 1 only when an open panel was
// closed.
int psx_rewind_set_title_blocked(int flag) {
    s_hist.title_blocked = flag ? 1 : 0;
    if (!flag) return 0;
    s_hist.capture_due = 0;
    if (!s_panel.open) return 0;
    s_panel.open = 0;
    s_panel.anim_dir = -1;
    s_panel.anim_t0 = 0;
    return 1;
}

void psx_rewind_note_frame(void) {
    if (!active() || s_panel.open || psx_netplay_active() || s_hist.title_blocked) return;
    s_hist.frame++;
    uint32_t interval = s_set.interval;
    // A movie can only shorten the spacing: with 15 and 4, a capture at frame 100 is followed by
    // one due at 104 instead of 115.
    if (movie_playing() && s_set.fmv_interval < interval) interval = s_set.fmv_interval;
    if (s_hist.last_capture == -1 || (uint32_t)(s_hist.frame - s_hist.last_capture) >= interval)
        s_hist.capture_due = 1;
}

void psx_rewind_poll(CPUState* cpu, uint32_t pc) {
    if (!active() || !psx_mod_snapshot_ready()) return;
    // A load goes before a capture, which would otherwise add a state just before newer ones are
    // dropped.
    if (s_panel.load_pending) {
        serve_load(cpu, pc);
        return;
    }
    if (s_hist.capture_due && !s_panel.open && !psx_netplay_active() && !s_hist.title_blocked && cpu)
        do_capture(cpu, pc);
}

RewindPanelLink* psx_rewind_panel_link(void) {
    return &s_panel;
}
const int32_t* psx_rewind_ticks(void) {
    return s_hist.ticks;
}
const RewindThumb* psx_rewind_thumbs(void) {
    return s_hist.thumbs;
}
uint32_t psx_rewind_interval(void) {
    return s_set.interval;
}
uint32_t psx_rewind_fmv_interval(void) {
    return s_set.fmv_interval;
}
uint32_t psx_rewind_depth(void) {
    return s_set.depth;
}

RbeSnapRing* psx_rewind_ring_for_tests(void) {
    return s_hist.ring;
}

int32_t psx_rewind_frame_for_tests(void) {
    return s_hist.frame;
}

void psx_rewind_reset_for_tests(void) {
    release_history();
    s_hist = History{};
    // Fresh settings are unresolved, so the environment is read again at the next use.
    s_set = Settings{};
    s_report = RewindReport{};
}

}  // extern "C"
