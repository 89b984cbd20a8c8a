// The rollback self-check's phase machine: window opening, the snapshot at a
// basic-block edge, recording, the reload after the present, the priming and
// counted re-simulations, the verdict and the aborts. Nothing here holds
// memory or a lock on the stack across the reload: it leaves through the
// scheduler's non-local jump.
#include "debug/selfcheck/rb_selfcheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame/present_step.h"
#include "runtime/devices/sio/sio.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/overlay/overlay_lazy.h"
#include "runtime/execution/overlay/overlay_loader.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate_poll.h"

extern "C" int psx_netplay_active(void);

namespace {

// A window runs from waiting through armed save and recording, then alternates between armed load
// and replaying until the verdict sends it back to waiting. An abort also ends in waiting. The
// query functions at the end compare phases as ranges, so the numeric order matters.
enum Phase : uint32_t { kOff = 0, kWaiting = 1, kArmedSave = 2, kRecording = 3, kArmedLoad = 4, kReplaying = 5 };

constexpr uint32_t kFirstWindow = 900;
// Frames an armed phase may wait for its chance. Armed at boundary 900, the deadline is 910 and
// the window is aborted at 911.
constexpr uint32_t kArmFrames = 10;
constexpr uint16_t kSioCtrlSelect = 0x0002u;  // JOY_CTRL bit 1: a pad or card selected

PsxSelfcheckSettings s_set;
uint32_t s_phase;
// Counts finished frames while the check is on, re-simulated ones included. A reload does not take
// it back, so deadlines and intervals keep moving forward during replays.
uint32_t s_boundary;
uint32_t s_next_window;
uint32_t s_window_no;
uint32_t s_arm_deadline;
// Boundary of the last frame finished before the snapshot; recorded frames are numbered from it,
// starting at 1.
uint32_t s_snap_boundary;
uint32_t s_snap_csv;
uint64_t s_snap_host_frame;
// Owned here and released with free. One snapshot serves all reloads of a window, so it is kept
// until end_window.
uint8_t* s_blob;
uint64_t s_blob_len;
CPUState* s_cpu;
uint32_t s_bios_checksum;
uint32_t s_entry_pc;
uint32_t s_replay_idx;
// Stays 0 through priming; each counted load raises it, so it is 1 to 3 while counted frames
// replay.
uint32_t s_pass;
// Set while priming passes run: their frames are replayed but not compared.
int32_t s_warming;
uint32_t s_prime_left;
// Three separate tallies follow: drift is pass 1 against the live recording, cold is pass 2
// against pass 1, and mismatches is pass 3 against pass 2. Only the last decides between PASS and
// FAIL.
uint32_t s_drift, s_drift_first_idx;
char s_drift_parts[128];
uint32_t s_cold_mismatches, s_cold_first_idx;
uint32_t s_mismatches, s_first_bad_idx;
uint32_t s_windows_pass, s_windows_fail;
int32_t s_load_after_present;
PsxSelfcheckMasher s_mash;

// Pads noted during the frame in progress, one per port; record_step copies them into that frame's
// record and clears them.
PsxNetPad s_staged[8];
// The live run's records, including the pads that each replay feeds back in.
PsxSelfcheckRecord s_rec[kSelfcheckMaxSpan];
// The reference for the next counted pass, filled by pass 1 and overwritten by pass 2. The arrays
// after it hold the registers, pc, cycle count and cycles since vblank of the same frames.
PsxSelfcheckRecord s_r1[kSelfcheckMaxSpan];
uint32_t s_r1_gpr[kSelfcheckMaxSpan][32];
uint32_t s_r1_pc[kSelfcheckMaxSpan];
uint64_t s_r1_cyc[kSelfcheckMaxSpan];
uint32_t s_r1_csv[kSelfcheckMaxSpan];
// State straight after the first counted load, before the guest runs on; later counted loads are
// compared with it.
PsxSelfcheckRecord s_post_load_r1;
uint32_t s_post_load_r1_gpr[32];
uint32_t s_post_load_r1_pc;
uint64_t s_post_load_r1_cyc;
uint64_t s_post_load_r1_host_frame;
int32_t s_post_load_r1_valid;
CPUState s_digest_cpu;  // the copy the core digests read

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

void free_blob() {
    std::free(s_blob);
    s_blob = nullptr;
    s_blob_len = 0;
}

// The shared way out for a pass, a failure and an abort. The interval counts from the end of the
// window: one ending at boundary 1200 with interval 600 lets the next open at 1800.
void end_window() {
    free_blob();
    overlay_loader_set_load_freeze(0);
    s_load_after_present = 0;
    s_warming = 0;
    s_phase = kWaiting;
    s_next_window = s_boundary + s_set.interval;
}

void abort_window(const char* reason) {
    say("quelvaron: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
    end_window();
}

void clear_staged() {
    std::memset(s_staged, 0, sizeof s_staged);
}

void take_record(PsxSelfcheckRecord* r) {
    // Clears the pads too, which this function does not fill; record_step and store_reference copy
    // them in where they are wanted.
    std::memset(r, 0, sizeof *r);
    s_digest_cpu = s_cpu ? *s_cpu : CPUState{};
    NetplayCoreDigest core{};
    netplay_core_digest_parts(&s_digest_cpu, &core);
    r->cpu = core.cpu;
    r->clk = core.clock_irq;
    r->tim = core.timers;
    r->ram = core.ram;
    r->dirty = core.dirty;
    r->mod = core.mod;
    r->core = core.combined;
    r->av = netplay_av_digest();
    r->aux = netplay_aux_digest();
    r->cd = netplay_cdrom_digest();
    r->spad = netplay_spad_digest();
    r->dma = netplay_dma_digest();
    netplay_sio_digest_parts(r->sio);
}

const uint32_t* gprs() {
    static const uint32_t zero[32] = {};
    return s_cpu ? s_cpu->gpr : zero;
}

void dump_gpr(const uint32_t ref[32], const char* label) {
    char text[512];
    const char* tail = "";
    const int n = psx_selfcheck_gpr_diff(ref, gprs(), text, sizeof text, &tail);
    say("quelvaron: selfcheck %s gpr_diff n=%d %s%s\n", label, n, text, tail);
}

// Only asks for a reload. The load itself waits for psx_selfcheck_flush_load, since it abandons
// the current call stack.
void arm_reload() {
    s_phase = kArmedLoad;
    s_load_after_present = 1;
    s_arm_deadline = s_boundary + kArmFrames;
}

// Decides whether the guest can be resumed at pc after a reload: it must be non-zero, word aligned
// and dispatchable, and must not be an exception vector.
bool pc_qualifies(uint32_t pc) {
    if (!pc || (pc & 3u) || !psx_is_dispatchable(pc)) return false;
    // Clearing bit 7 folds the RAM vectors 0x80000000 and 0x80000080 into one test; 0xBFC00180 is
    // the vector in the BIOS ROM.
    if ((pc & 0xFFFFFF7Fu) == 0x80000000u || pc == 0xBFC00180u) return false;
    if ((pc & 0xFFF00000u) == 0xBFC00000u) return true;
    // Drops the segment bits and refuses the first 4 KB of RAM. 0x80010000 becomes 0x00010000 and
    // passes if RAM reaches that far, while 0x80000C80 is refused.
    return (pc & 0x1FFFF000u) != 0 && (pc & 0x1FFFFFFFu) < g_psx_ram_size;
}

void open_window(uint32_t b, int forbid) {
    // A refusal changes nothing, so the same test runs again at the next frame boundary.
    if (b < s_next_window || forbid || !fntrace_is_game_started() || gpu_display_is_depth24() ||
        savestate_pending()) {
        return;
    }
    ++s_window_no;
    clear_staged();
    // Lifted again by end_window, or by psx_selfcheck_finish_frame when netplay turns the check
    // off.
    overlay_loader_set_load_freeze(1);
    s_phase = kArmedSave;
    s_arm_deadline = b + kArmFrames;
}

void record_step(uint32_t b) {
    if (savestate_pending()) {
        abort_window("user savestate during record");
        return;
    }
    // The frame the snapshot was taken in finishes as k = 1 and goes to s_rec[0]. With span 60, k
    // = 60 fills s_rec[59] and arms the first reload. The arrays are indexed up to span - 1, so
    // span must not exceed kSelfcheckMaxSpan.
    const uint32_t k = b - s_snap_boundary;
    if (k >= 1 && k <= s_set.span) {
        PsxSelfcheckRecord* r = &s_rec[k - 1];
        take_record(r);
        std::memcpy(r->pads, s_staged, sizeof s_staged);
    }
    clear_staged();
    if (k >= s_set.span) {
        s_pass = 0;
        s_prime_left = s_set.prime;
        s_warming = s_set.prime != 0;
        arm_reload();
    }
}

// Gives the serial port the pads recorded for frame i. Ports with no pad noted in that frame are
// left alone, and a pad type of 4 or more is passed on as 0.
void apply_recorded_pads(uint32_t i) {
    for (int32_t port = 0; port < 8; ++port) {
        const PsxNetPad& rec = s_rec[i].pads[port];
        if (!rec.valid) continue;
        PsxNetPad pad = rec;
        if (pad.pad_type >= 4) pad.pad_type = 0;
        pad.valid = 1;
        psx_pad_apply_to_sio(port, &pad);
    }
}

// Makes the current frame the reference for the next pass. Without with_pads the stored pads stay
// zero, as take_record left them.
void store_reference(uint32_t i, const PsxSelfcheckRecord& cur, bool with_pads) {
    s_r1[i] = cur;
    if (with_pads) std::memcpy(s_r1[i].pads, s_rec[i].pads, sizeof s_rec[i].pads);
    std::memcpy(s_r1_gpr[i], gprs(), sizeof s_r1_gpr[i]);
    s_r1_pc[i] = s_cpu ? s_cpu->pc : 0;
    s_r1_cyc[i] = psx_cycle_count;
    s_r1_csv[i] = interrupts_get_cycles_since_vblank();
}

// Differences from the live run are counted as restore drift, which the verdict prints but does
// not fail on. Just the first drifting frame's part list is kept.
void pass1_step(uint32_t i, const PsxSelfcheckRecord& cur) {
    store_reference(i, cur, true);
    char parts[128];
    if (psx_selfcheck_compare(&s_rec[i], &cur, parts, sizeof parts) == 0) return;
    if (s_drift == 0) {
        s_drift_first_idx = i;
        std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
    }
    ++s_drift;
}

void pass2_step(uint32_t i, const PsxSelfcheckRecord& cur) {
    char parts[128];
    const uint32_t now_pc = s_cpu ? s_cpu->pc : 0;
    // The comparison and the register dump need pass 1's data, so store_reference must come last.
    // From then on pass 3 is measured against pass 2.
    if (psx_selfcheck_compare(&s_r1[i], &cur, parts, sizeof parts) != 0) {
        if (s_cold_mismatches == 0) {
            s_cold_mismatches = 1;
            s_cold_first_idx = i;
            say("quelvaron: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i, parts,
                s_r1_pc[i], now_pc);
            char label[64];
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window_no, i);
            dump_gpr(s_r1_gpr[i], label);
            interrupts_log_last_vblank_irqctx(label);
        } else {
            ++s_cold_mismatches;
        }
    }
    store_reference(i, cur, false);
}

// The deciding comparison. Each differing frame gets its own line, but the register and interrupt
// dumps follow only the first, as later differences may just carry on from it.
void pass3_step(uint32_t i, const PsxSelfcheckRecord& cur) {
    char parts[128];
    if (psx_selfcheck_compare(&s_r1[i], &cur, parts, sizeof parts) == 0) return;
    const bool first = s_mismatches == 0;
    if (first) s_first_bad_idx = i;
    ++s_mismatches;
    const PsxSelfcheckRecord& ref = s_r1[i];
    const uint64_t cyc = psx_cycle_count;
    const uint32_t now_pc = s_cpu ? s_cpu->pc : 0;
    say("quelvaron: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
        "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
        "host_f=%llu raw_pc=%08x/%08x\n",
        s_window_no, i, parts, ref.core, cur.core, ref.ram, cur.ram, ref.cpu, cur.cpu, ref.clk, cur.clk, ref.av,
        cur.av, ref.cd, cur.cd, ref.sio[3], cur.sio[3], static_cast<unsigned long long>(s_r1_cyc[i]),
        static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - s_r1_cyc[i]), s_r1_csv[i],
        interrupts_get_cycles_since_vblank(), static_cast<unsigned long long>(s_frame_count), s_r1_pc[i], now_pc);
    if (!first) return;
    char label[64];
    std::snprintf(label, sizeof label, "win#%u idx=%u", s_window_no, i);
    dump_gpr(s_r1_gpr[i], label);
    interrupts_log_last_vblank_irqctx(label);
}

void verdict() {
    char drift[256];
    if (s_drift > 0) {
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_set.span,
                      s_drift_first_idx, s_drift_parts);
        drift[159] = '\0';  // the text is at most 159 characters: the part list's end goes first
    } else {
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_set.span);
    }
    // Cold mismatches and drift are printed either way but do not affect the result.
    if (s_mismatches == 0) {
        ++s_windows_pass;
        std::fprintf(stderr,
                     "quelvaron: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     s_window_no, s_set.span, s_set.span, s_cold_mismatches, s_set.span, drift, s_windows_pass,
                     s_windows_fail);
    } else {
        ++s_windows_fail;
        std::fprintf(stderr,
                     "quelvaron: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     s_window_no, s_mismatches, s_set.span, s_first_bad_idx, s_cold_mismatches, s_set.span,
                     s_cold_first_idx, drift, s_windows_pass, s_windows_fail);
    }
    // The verdict line is still open here; the say call after it adds the newline and flushes.
    if (s_set.mash) std::fprintf(stderr, " mash_edges=%u", s_mash.edges);
    say("\n");
    end_window();
}

// Chooses what follows a finished replay. With prime = 2 a window makes five loads: two priming
// passes, then counted passes 1, 2 and 3, and the verdict comes after the last.
void end_of_pass() {
    if (s_warming) {
        if (s_prime_left == 0 || --s_prime_left == 0) {
            say("quelvaron: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n", s_window_no);
            s_warming = 0;
            s_pass = 0;
        } else {
            say("quelvaron: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
        }
        arm_reload();
        return;
    }
    if (s_pass == 1) {
        if (s_set.fault) {
            // Flips one bit of the reference RAM digest at the middle frame, index 30 for span 60,
            // so that pass 2 has a difference to find there.
            const uint32_t idx = s_set.span / 2;
            s_r1[idx].ram ^= 1u;
            say("quelvaron: selfcheck win#%u fault injected idx=%u\n", s_window_no, idx);
        }
        arm_reload();
    } else if (s_pass == 2) {
        arm_reload();
    } else {
        verdict();
    }
}

void replay_step() {
    if (savestate_pending()) {
        abort_window("user savestate during replay");
        return;
    }
    const uint32_t i = s_replay_idx;
    // Applied ahead of take_record, so the frame's digests are taken with its recorded input
    // already in place.
    apply_recorded_pads(i);
    PsxSelfcheckRecord cur;
    take_record(&cur);
    // Priming frames go through the same pad and digest steps as counted ones, but their records
    // are dropped.
    if (!s_warming) {
        if (s_pass == 1) pass1_step(i, cur);
        else if (s_pass == 2) pass2_step(i, cur);
        else pass3_step(i, cur);
    }
    if (++s_replay_idx < s_set.span) return;
    end_of_pass();
}

// Logs state outside the digests as the previous pass left it, so it must run before the load. The
// pass printed is 0 while priming, otherwise s_pass + 1, because counted_load has not raised it
// yet.
void ambient_line(const char* via) {
    PsxKernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    say("quelvaron: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
        "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
        "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
        s_window_no, s_warming ? 0 : static_cast<int>(s_pass + 1), via, g_dirty_safe_resume_pc,
        psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
        static_cast<unsigned long long>(psx_last_irq_check_cycle()),
        static_cast<unsigned long long>(psx_interrupt_total_checks()), psx_interrupt_fast_maintenance(),
        g_dirty_ram_code_gen, static_cast<unsigned long long>(g_guest_store_count),
        static_cast<unsigned long long>(g_irqctx_seq), g_ls_suppress_record, static_cast<int>(g_ls_mode),
        static_cast<int>(g_idle_skip_enabled), static_cast<int>(overlay_loader_registered_count()),
        static_cast<uint32_t>(dirty_ram_text_diverged_pages()), static_cast<unsigned long long>(kb.blessed),
        static_cast<unsigned long long>(kb.mismatched));
}

void resync_after_load() {
    psx_cycles_resync_after_restore();
    interrupts_resync_after_restore();
    // Set after the interrupt resync so that the value kept with the snapshot is the one that
    // stands.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
}

// Compares the state right after loading, so a mismatch here points at the load rather than at the
// re-simulation. Pass 1 stores the reference and passes 2 and 3 check against it. It reads s_cpu
// without a check, which reload has just set.
void post_load_reference(const PsxSelfcheckRecord& now) {
    const uint32_t pc = s_cpu->pc;
    if (s_pass == 1) {
        s_post_load_r1 = now;
        std::memcpy(s_post_load_r1_gpr, gprs(), sizeof s_post_load_r1_gpr);
        s_post_load_r1_pc = pc;
        s_post_load_r1_cyc = psx_cycle_count;
        s_post_load_r1_host_frame = s_frame_count;
        s_post_load_r1_valid = 1;
        say("quelvaron: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
            "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
            s_window_no, pc, s_set.span, now.core, now.ram, now.cpu, now.clk,
            static_cast<unsigned long long>(psx_cycle_count), static_cast<unsigned long long>(s_frame_count),
            static_cast<int>(overlay_loader_registered_count()), overlay_loader_load_frozen());
        return;
    }
    if (!s_post_load_r1_valid) return;
    const PsxSelfcheckRecord& ref = s_post_load_r1;
    char parts[128];
    const bool same = psx_selfcheck_compare(&ref, &now, parts, sizeof parts) == 0;
    say("quelvaron: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
        "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
        s_window_no, static_cast<int>(s_pass), pc, s_set.span, same ? "MATCH" : "MISMATCH", same ? "-" : parts,
        ref.core, now.core, ref.ram, now.ram, ref.cpu, now.cpu, ref.clk, now.clk,
        static_cast<unsigned long long>(s_post_load_r1_cyc), static_cast<unsigned long long>(psx_cycle_count),
        static_cast<unsigned long long>(s_post_load_r1_host_frame), static_cast<unsigned long long>(s_frame_count),
        static_cast<int>(overlay_loader_registered_count()), overlay_loader_load_frozen());
    char label[48];
    if (!same) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_window_no);
        dump_gpr(s_post_load_r1_gpr, label);
    } else if (std::memcmp(s_post_load_r1_gpr, gprs(), sizeof s_post_load_r1_gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window_no);
        dump_gpr(s_post_load_r1_gpr, label);
    }
    if (pc != s_post_load_r1_pc) {
        say("quelvaron: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, s_post_load_r1_pc, pc);
    }
}

void counted_load() {
    // The first counted load clears the tallies, so nothing carries over from an earlier or
    // aborted window.
    if (s_pass == 0) {
        s_mismatches = s_first_bad_idx = 0;
        s_cold_mismatches = s_cold_first_idx = 0;
        s_drift = s_drift_first_idx = 0;
        s_drift_parts[0] = '\0';
        s_post_load_r1_valid = 0;
    }
    // Raised before post_load_reference, which uses it to tell storing from comparing.
    ++s_pass;
    s_phase = kReplaying;
    PsxSelfcheckRecord now;
    take_record(&now);
    post_load_reference(now);
}

// Loads the window's snapshot; resumes the guest and does not return unless
// the load fails.
void reload(CPUState* cpu, const char* via) {
    // Cleared first, so one arming gives one load attempt.
    s_load_after_present = 0;
    ambient_line(via);
    if (!boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, cpu)) {
        abort_window("snap load failed");
        return;
    }
    resync_after_load();
    s_replay_idx = 0;
    s_cpu = cpu;
    if (s_warming) {
        s_phase = kReplaying;
        say("quelvaron: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, cpu->pc,
            s_set.span, via);
    } else {
        counted_load();
    }
    std::fflush(stderr);
    // Control leaves here for the guest, so the phase, replay index and CPU pointer must all be
    // set by now.
    psx_scheduler_resume_at(cpu->pc);
}

}  // namespace

extern "C" {

// Leaves the check off when the settings do not enable it or the HLE scheduler is not in use. The
// snapshot is freed first, so calling it again does not leak one.
void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    free_blob();
    s_phase = kOff;
    PsxSelfcheckSettings set{};
    psx_selfcheck_read_settings(&set);
    if (!set.enabled) return;
    if (!psx_hle_scheduler_enabled()) {
        say("quelvaron: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_set = set;
    s_cpu = cpu;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    psx_selfcheck_masher_reset(&s_mash, set.mash_seed);
    s_phase = kWaiting;
    s_next_window = kFirstWindow;
    if (g_idle_skip_enabled != 0) {
        g_idle_skip_enabled = 0;
        say("quelvaron: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    say("quelvaron: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", set.interval,
        set.span, set.fault, set.prime, set.mash, set.mash_rate, set.mash_seed);
}

// Takes the snapshot while a window is armed for saving. If no usable pc is found, the phase stays
// armed and a later call tries again until the deadline in psx_selfcheck_finish_frame.
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc) {
    if (s_phase != kArmedSave || !cpu || psx_netplay_active()) return;
    // In order of preference: the caller's pc comes first, and the others are tried only if it
    // does not qualify.
    const uint32_t candidates[5] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
    uint32_t picked = 0;
    for (uint32_t c : candidates) {
        if (pc_qualifies(c)) {
            picked = c;
            break;
        }
    }
    // Not while a pad or card is selected on the serial port: re-simulated
    // from a snapshot inside a transaction, the first frame's port state
    // comes out otherwise than the live run's (a drift the check would
    // report against the game, not the rollback path it exercises).
    if (!picked || (sio_peek_ctrl() & kSioCtrlSelect)) return;
    // The chosen pc goes into a copy, so the live run carries on unchanged while the snapshot
    // resumes at picked.
    CPUState copy = *cpu;
    copy.pc = picked;
    free_blob();
    if (!boot_state_save_buffer_raw(&copy, s_bios_checksum, s_entry_pc, &s_blob, &s_blob_len)) {
        abort_window("snap save failed");
        return;
    }
    s_snap_boundary = s_boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = kRecording;
    say("quelvaron: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
        s_window_no, s_snap_boundary, picked, static_cast<size_t>(s_blob_len), s_set.span, s_snap_csv,
        static_cast<unsigned long long>(s_snap_host_frame), picked != pc ? " (picked)" : "");
}

void psx_selfcheck_finish_frame(int forbid_window) {
    if (s_phase == kOff) return;
    // Netplay switches the check off altogether rather than aborting the window; only another
    // psx_selfcheck_init turns it on again.
    if (psx_netplay_active()) {
        say("quelvaron: selfcheck off (netplay active)\n");
        free_blob();
        overlay_loader_set_load_freeze(0);
        s_phase = kOff;
        return;
    }
    if (s_phase == kReplaying) psx_scheduler_top_level_resume_clear();
    const uint32_t b = ++s_boundary;
    switch (s_phase) {
    case kWaiting:
        open_window(b, forbid_window);
        break;
    case kArmedSave:
        // This frame ended without a snapshot, so its pads are not part of the recording.
        clear_staged();
        if (b > s_arm_deadline) abort_window("no BB-edge save opportunity");
        break;
    case kRecording:
        record_step(b);
        break;
    case kArmedLoad:
        if (b > s_arm_deadline) abort_window("no BB-edge load opportunity");
        break;
    case kReplaying:
        replay_step();
        break;
    default:
        break;
    }
}

// Performs the reload armed earlier. When the load succeeds, control does not come back to the
// caller; it returns only if nothing was due or the window was aborted.
void psx_selfcheck_flush_load(void) {
    if (s_phase != kArmedLoad || !s_load_after_present || psx_netplay_active()) return;
    if (!s_cpu) {
        abort_window("load with null cpu");
        return;
    }
    if (!s_blob || !s_blob_len) {
        abort_window("no snap blob");
        return;
    }
    reload(s_cpu, "present");
}

void psx_selfcheck_note_pad(int32_t port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry,
                            int32_t type) {
    // Armed save is included because the snapshot can fall in the middle of a frame whose pads
    // were noted before it. A second note for the same port in one frame replaces the first.
    if ((s_phase != kArmedSave && s_phase != kRecording) || port < 0 || port > 7) return;
    PsxNetPad& p = s_staged[port];
    p.buttons = buttons;
    p.sticks[0] = lx;
    p.sticks[1] = ly;
    p.sticks[2] = rx;
    p.sticks[3] = ry;
    p.pad_type = static_cast<uint8_t>(type);
    p.valid = 1;
}

int psx_selfcheck_mash_override(int32_t* word) {
    // The masher does not step while a load is armed or a replay runs, so its sequence advances
    // only with live frames. On a 0 return the word is left as it was.
    if (!s_set.mash || !word || s_phase == kOff || s_phase == kArmedLoad || s_phase == kReplaying) return 0;
    *word = psx_selfcheck_masher_step(&s_mash, s_boundary, s_set.mash_rate);
    return 1;
}

int psx_selfcheck_enabled(void) {
    return s_phase != kOff;
}
// True from the moment a window is armed for its snapshot until it ends.
int psx_selfcheck_defer_present(void) {
    return s_phase >= kArmedSave && s_phase <= kReplaying;
}
// Starts later than psx_selfcheck_defer_present: an armed save does not count, the live recording
// does.
int psx_selfcheck_resim_active(void) {
    return s_phase >= kRecording && s_phase <= kReplaying;
}
int psx_selfcheck_input_locked(void) {
    return s_phase >= kRecording && s_phase <= kReplaying;
}
// Covers only the reload and replay phases, when input comes from the recording and not from the
// live pads.
int psx_selfcheck_replay_input(void) {
    return s_phase == kArmedLoad || s_phase == kReplaying;
}
uint32_t psx_selfcheck_phase(void) {
    return s_phase;
}

}  // extern "C"
