// Run-time disc tray: applies disc changes and reinserts to the drive, keeps save states and
// rewind in step with the disc, tells the host, and logs every attempt.
#include "runtime/devices/cdrom/cdrom_tray.h"

#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_neighbours.h"

namespace {

// Ring of the last 32 attempts: the slot is the running total modulo 32, so sequence 32 overwrites
// sequence 0.
PsxDiscTrayLogRecord s_log[kDiscTrayLogSlots];
uint64_t s_log_total = 0;
PsxDiscTrayHostHook s_hook = nullptr;
void* s_hook_ctx = nullptr;
// The disc last passed to the automatic poll, paired with a latch that stops the same request from
// being tried again on the next poll.
int32_t s_episode_disc = 0;
int32_t s_attempted = 0;

struct Attempt {
    int32_t before = 0;
    int32_t after = 0;
    int32_t result = kDiscTrayOk;
    int32_t rewind_dropped = 0;
};

// With no roster there are no disc numbers to report, so before and after both stay 0 in the log.
Attempt reinsert_without_roster() {
    Attempt a;
    if (psx_netplay_active()) {
        a.result = kDiscTrayNetplay;
    } else {
        debug_force_cd_reinsert();
    }
    return a;
}

// The range test comes before the netplay test, so an impossible number is logged as out of range
// even during netplay. Disc 0 passes the range test and means reinsert, which keeps the rewind
// history and does not call the hook.
Attempt change_disc(uint32_t disc) {
    Attempt a;
    a.before = cdrom_disc_selected();
    a.after = a.before;
    if (disc > uint32_t(cdrom_disc_roster_count())) {
        a.result = kDiscTrayOutOfRange;
        return a;
    }
    if (psx_netplay_active()) {
        a.result = kDiscTrayNetplay;
        return a;
    }
    if (disc == 0) {
        debug_force_cd_reinsert();
        return a;
    }
    const int ok = cdrom_disc_select(int(disc));
    a.after = cdrom_disc_selected();
    if (!ok) {
        // A failed select leaves the drive and its disc as they were, so the rewind history
        // still matches and is kept.
        a.result = kDiscTrayOpenFailed;
        return a;
    }
    // Selecting the disc that is already mounted succeeds without dropping history or telling the
    // host.
    if (a.after != a.before) a.rewind_dropped = psx_rewind_discard_history();
    psx_savestate_menu_note_slots_changed();
    // The hook runs before the attempt is logged, so a hook that reads the log will not find this
    // change yet.
    if (a.after != a.before && s_hook) s_hook(s_hook_ctx, a.after, cdrom_disc_roster_path(a.after));
    return a;
}

void log_attempt(uint32_t disc, int origin, const Attempt& a) {
    PsxDiscTrayLogRecord& r = s_log[s_log_total % kDiscTrayLogSlots];
    r.sequence = s_log_total;
    r.cycle = psx_get_cycle_count();
    r.origin = origin;
    r.requested = disc;
    r.before = a.before;
    r.after = a.after;
    r.result = a.result;
    r.rewind_dropped = a.rewind_dropped;
    s_log_total += 1;
}

}  // namespace

// Clears only the automatic request state; the log, its total and the host hook carry over.
extern "C" void psx_disc_tray_reset_session(void) {
    s_attempted = 0;
    s_episode_disc = 0;
}

extern "C" void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context) {
    s_hook = hook;
    s_hook_ctx = hook ? context : nullptr;
}

extern "C" int psx_disc_tray_disc_count(void) {
    const int n = cdrom_disc_roster_count();
    return n > 0 ? n : 0;
}

extern "C" int psx_disc_tray_mounted_disc(void) {
    return psx_disc_tray_disc_count() > 0 ? cdrom_disc_selected() : 0;
}

extern "C" const char* psx_disc_tray_disc_path(int disc) {
    return cdrom_disc_roster_path(disc);
}

extern "C" int psx_disc_tray_cycle(uint32_t disc, int origin) {
    Attempt a;
    if (psx_disc_tray_disc_count() == 0) {
        if (disc > 0) {
            a.result = kDiscTrayNoRoster;
        } else {
            a = reinsert_without_roster();
        }
    } else {
        a = change_disc(disc);
    }
    log_attempt(disc, origin, a);
    return a.result;
}

// The new request is recorded before the enable test, so one that arrives while disabled stays
// untried and runs once enabled. A failed try is not repeated until the requested disc changes,
// for example 2, 0, 2.
extern "C" int psx_disc_tray_auto_poll(int disc, int enabled) {
    if (disc != s_episode_disc) {
        s_episode_disc = disc;
        s_attempted = 0;
    }
    if (disc <= 0 || !enabled || s_attempted) return -1;
    if (psx_disc_tray_disc_count() > 0 && cdrom_disc_selected() == disc) return -1;
    // Latched before the attempt, so a poll made from inside the host hook for the same disc
    // returns -1.
    s_attempted = 1;
    return psx_disc_tray_cycle(uint32_t(disc), kDiscTrayAuto);
}

extern "C" const char* psx_disc_tray_result_name(int result) {
    static const char* const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return result >= 0 && result <= kDiscTrayOpenFailed ? kNames[result] : "unknown";
}

extern "C" const char* psx_disc_tray_origin_name(int origin) {
    // Origins start at 1; entry 0 only keeps the codes aligned with their names.
    static const char* const kNames[] = {
        "unknown", "menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
    return origin >= 1 && origin <= kDiscTrayAuto ? kNames[origin] : "unknown";
}

// The caller gets the live ring, not a copy; once the total is above 0, the newest record is at
// (total - 1) % 32.
extern "C" uint64_t psx_disc_tray_log(const PsxDiscTrayLogRecord** ring) {
    if (ring) *ring = s_log;
    return s_log_total;
}
