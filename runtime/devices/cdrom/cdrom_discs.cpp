// Discs in the drive: the roster, disc changes behind a lid cycle, tray events replayed from
// input routes and the provisional mount used while a save state of another disc loads.
#include "runtime/devices/cdrom/cdrom_discs.h"

#include <cstdio>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"
#include "runtime/devices/disc/disc_reader.h"

namespace {

// Two seconds of guest time: how long the lid stays open for a swap.
constexpr uint64_t kSwapLidCycles = 67737600;
// One second: the spin-up the reference drive models need after a route tray close.
constexpr uint64_t kModelSpinUpCycles = 33868800;
constexpr uint64_t kLidNeverCloses = ~uint64_t(0);

char s_disc_roster[kCdromRosterDiscs][kCdromRosterPathChars + 1];
int32_t s_disc_roster_count = 0;
int32_t s_disc_selected = 0;
int32_t s_restore_mount_open = 0;
PS1::ISOReader* s_restore_mount_previous = nullptr;
// The region the mounted disc's licence names, as GetID reports it; a mount that names none keeps it.
char s_licence[4] = {'S', 'C', 'E', 'A'};
char s_restore_mount_previous_licence[4];

bool has_text(const char* path) {
    return path != nullptr && path[0] != '\0';
}

void take_licence(const char* licence) {
    if (licence && std::strlen(licence) == sizeof s_licence)
        std::memcpy(s_licence, licence, sizeof s_licence);
}

bool reference_lid_drive() {
    return s_cd_27_lid_model || s_cd_242_lid_model || s_cd_262_lid_status;
}

void trace_mount(uint32_t after_restore) {
    const uint32_t tracks = uint32_t(cdrom_mounted_track_count());
    trace_cdrom('W', after_restore, uint32_t(cdrom_mounted_sector_count()), uint8_t(tracks & 0xFF));
}

// The old reader is closed only after the new one is in place.
void install_reader(PS1::ISOReader* reader) {
    PS1::ISOReader* old = g_cd.iso_handle;
    g_cd.iso_handle = reader;
    g_cd.last_valid_subq_available = 0;
    if (old && old != reader) iso_close(old);
}

void open_tray_natively() {
    cdrom_stop_activity();
    g_cd.stat_reg = kStatShellOpen | kStatError;
    g_cd.s_lid.open = 1;
    g_cd.s_lid.clear_shell_on_getstat = 1;
    g_cd.s_lid.close_due = kLidNeverCloses;
    g_cd.s_lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
}

void open_tray_under_drive_model() {
    g_cd.s_lid.open = 1;
    g_cd.s_lid.close_due = kLidNeverCloses;
    if (s_cd_210_lid_model) {
        // The reference tray reports the opening itself once the drive is ready.
        source_lid_notice_set(1);
        return;
    }
    cdrom_stop_activity();
    if (s_cd_27_lid_model) {
        g_cd.stat_reg = kStatShellOpen;
        g_cd.pending.active = 0;
        return;
    }
    g_cd.stat_reg = uint8_t((g_cd.stat_reg & kStatMotor) | 0x14);
    if (s_cd_242_lid_model) g_cd.pending.active = 0;
    g_cd.s_lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
}

}  // namespace

// ---- Shared steps --------------------------------------------------------------------

// Ends reading and playing and drops queued CD audio: the common part of Stop, Pause, Init,
// the seeks and every disc change.
void cdrom_stop_activity() {
    stop_read_stream();
    g_cd.stat_reg &= uint8_t(~kStatPlay);
    stop_cdda();
    xa_stream_reset();
    spu_cd_audio_reset();
}

void cdrom_lid_swap_open() {
    g_cd.stat_reg = kStatShellOpen | kStatError;
    drop_deferred_dataready();
    g_cd.s_lid.close_due = cd_now() + kSwapLidCycles;
    g_cd.s_lid.open = 1;
    g_cd.s_lid.clear_shell_on_getstat = 1;
    g_cd.s_lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
    trace_cdrom('O', 0, uint32_t(kSwapLidCycles), 0);
}

// ---- Roster --------------------------------------------------------------------------

extern "C" void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (!paths || count <= 0) return;
    const int n = count < kCdromRosterDiscs ? count : kCdromRosterDiscs;
    for (int i = 0; i < n; ++i) {
        const char* path = paths[i];
        if (!path) continue;
        const size_t length = std::strlen(path);
        if (length > size_t(kCdromRosterPathChars)) {
            // Leaving it out renumbers the discs after it, so say so.
            std::fprintf(stderr, "[CDROM] disc roster entry %d left out: path of %zu characters (limit %d)\n",
                         i + 1, length, kCdromRosterPathChars);
            continue;
        }
        std::memcpy(s_disc_roster[s_disc_roster_count], path, length + 1);
        s_disc_roster_count += 1;
    }
    if (selected >= 1 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

extern "C" int cdrom_disc_roster_count(void) {
    return s_disc_roster_count;
}

extern "C" const char* cdrom_disc_roster_path(int number) {
    if (number < 1 || number > s_disc_roster_count) return nullptr;
    return s_disc_roster[number - 1];
}

extern "C" int cdrom_disc_selected(void) {
    return s_disc_selected;
}

extern "C" int cdrom_mounted_sector_count(void) {
    return g_cd.iso_handle ? int(iso_sector_count(g_cd.iso_handle)) : 0;
}

extern "C" int cdrom_mounted_track_count(void) {
    return g_cd.iso_handle ? iso_track_count(g_cd.iso_handle) : 0;
}

// ---- Disc changes --------------------------------------------------------------------

extern "C" int cdrom_disc_select(int number) {
    const char* path = cdrom_disc_roster_path(number);
    if (!has_text(path) || psx_netplay_active()) return 0;
    // The new image is opened before anything changes: a disc that cannot be read must not
    // take the mounted one with it.
    PS1::ISOReader* reader = iso_open(path);
    if (!reader) return 0;
    cdrom_stop_activity();
    cdrom_lid_swap_open();
    install_reader(reader);
    cdrom_flush_sector_buffers();
    g_cd.s_stream_generation += 1;
    s_disc_selected = number;
    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.s_setloc_lba = -1;
    warm_route_disarm();
    savestate_set_disc_scope(s_disc_roster_count >= 2 ? number : 0);
    trace_cdrom('M', uint32_t(number), 1, 0);
    return 1;
}

extern "C" void debug_force_cd_reinsert(void) {
    cdrom_stop_activity();
    cdrom_lid_swap_open();
}

extern "C" int cdrom_replace_disc(const char* path) {
    if (!has_text(path) || psx_netplay_active()) return 0;
    PS1::ISOReader* reader = iso_open(path);
    if (!reader) return 0;
    PS1::ISOReader* previous = g_cd.iso_handle;
    cdrom_stop_activity();
    cdrom_flush_sector_buffers();
    g_cd.iso_handle = reader;
    g_cd.last_valid_subq_available = 0;
    cdrom_stop_activity();
    cdrom_lid_swap_open();
    if (previous) iso_close(previous);
    trace_mount(0);
    return 1;
}

// ---- Tray routes ---------------------------------------------------------------------

extern "C" int cdrom_route_observe(CdromRouteObservation* out) {
    const int tracks = cdrom_mounted_track_count();
    if (out) {
        out->lid_open = g_cd.s_lid.open ? 1 : 0;
        out->disc_readable = cd_disc_ready() ? 1 : 0;
        out->sector_count = cdrom_mounted_sector_count();
        out->track_count = tracks;
    }
    return tracks;
}

extern "C" PS1::ISOReader* cdrom_route_media_handle(void) {
    return g_cd.iso_handle;
}

extern "C" int cdrom_route_tray_open(void) {
    if (psx_netplay_active() || g_cd.s_lid.open) return 0;
    if (reference_lid_drive()) {
        source_drive_head_settle();
        open_tray_under_drive_model();
    } else {
        open_tray_natively();
    }
    trace_cdrom('O', 0, 0, 0);
    return 1;
}

extern "C" int cdrom_route_disc_select(const char* path) {
    if (!has_text(path) || psx_netplay_active() || !g_cd.s_lid.open) return 0;
    PS1::ISOReader* reader = iso_open(path);
    if (!reader) return 0;
    install_reader(reader);
    trace_mount(0);
    return 1;
}

extern "C" int cdrom_route_tray_close(void) {
    if (psx_netplay_active() || !g_cd.s_lid.open || !g_cd.iso_handle) return 0;
    g_cd.s_lid.open = 0;
    source_lid_notice_set(0);
    g_cd.s_lid.close_due = 0;
    if (reference_lid_drive()) {
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x18) | kStatShellOpen);
        g_cd.s_lid.close_due = cd_now() + kModelSpinUpCycles;
    } else {
        // Motor on; the shell bit stays for the guest's next status read.
        g_cd.stat_reg = uint8_t((g_cd.stat_reg & 0x1E) | kStatShellOpen | kStatMotor);
    }
    trace_cdrom('C', 0, uint32_t(cdrom_mounted_sector_count()), 0);
    return 1;
}

extern "C" int cdrom_route_apply_event(uint8_t kind, const char* path, const char* licence, char* message,
                                       int capacity) {
    int ok = 0;
    const char* failure = "unsupported route event";
    if (kind == 2) {
        ok = cdrom_route_tray_open();
        failure = "tray open failed";
    } else if (kind == 3) {
        ok = cdrom_route_tray_close();
        failure = "tray close failed";
    } else if (kind == 4 && has_text(path)) {
        ok = cdrom_route_disc_select(path);
        if (ok) take_licence(licence);
        failure = "disc select failed";
    }
    if (!ok && message && capacity > 0) std::snprintf(message, size_t(capacity), "%s", failure);
    return ok;
}

// ---- Restore mount -------------------------------------------------------------------

extern "C" int cdrom_restore_mount_begin(const char* path, const char* licence) {
    if (!has_text(path) || psx_netplay_active() || s_restore_mount_open) return 0;
    PS1::ISOReader* reader = iso_open(path);
    if (!reader) return 0;
    // The drive's state is left alone: the state being restored brings its own.
    s_restore_mount_previous = g_cd.iso_handle;
    std::memcpy(s_restore_mount_previous_licence, s_licence, sizeof s_licence);
    g_cd.iso_handle = reader;
    take_licence(licence);
    s_restore_mount_open = 1;
    return 1;
}

extern "C" void cdrom_restore_mount_end(int commit) {
    if (!s_restore_mount_open) return;
    s_restore_mount_open = 0;
    if (commit) {
        if (s_restore_mount_previous) iso_close(s_restore_mount_previous);
        trace_mount(1);
    } else {
        if (g_cd.iso_handle) iso_close(g_cd.iso_handle);
        g_cd.iso_handle = s_restore_mount_previous;
        std::memcpy(s_licence, s_restore_mount_previous_licence, sizeof s_licence);
    }
    s_restore_mount_previous = nullptr;
}

void licence_reset() {
    std::memcpy(s_licence, "SCEA", sizeof s_licence);
}

extern "C" const char* cdrom_licence(void) {
    return s_licence;
}
