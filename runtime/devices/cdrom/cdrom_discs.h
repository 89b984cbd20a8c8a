// Discs in the drive: the roster of a multi-disc game, disc selection with a lid cycle, tray
// events replayed from input routes, and the provisional mount of a save state's disc.
// Everything that changes the disc is refused while netplay runs.
#pragma once

#include <cstdint>

namespace PS1 {
class ISOReader;
}

extern "C" {

constexpr int kCdromRosterDiscs = 8;
constexpr int kCdromRosterPathChars = 1023;

// What the input-route player sees of the drive.
struct CdromRouteObservation {
    int32_t lid_open;
    int32_t disc_readable;
    int32_t sector_count;
    int32_t track_count;
};

// Replaces the roster with up to eight of `paths` (absent or over-long ones are left out, so
// later discs move up); `selected` is 1-based and kept only when it names an accepted path.
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
// Null when `number` is outside 1..count.
const char* cdrom_disc_roster_path(int number);
int cdrom_disc_selected(void);
int cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);

// Mounts roster disc `number` behind a lid cycle (open now, closed two seconds later). A disc
// that cannot be opened leaves the drive as it was. Answers 1 on success.
int cdrom_disc_select(int number);
// Opens and re-closes the lid on the disc that is in.
void debug_force_cd_reinsert(void);
// Mounts any image behind a lid cycle. Answers 1 on success.
int cdrom_replace_disc(const char* path);

// Tray events as recorded: open (no automatic close), put a disc in the open tray, close.
int cdrom_route_observe(CdromRouteObservation* out);
PS1::ISOReader* cdrom_route_media_handle(void);
int cdrom_route_tray_open(void);
int cdrom_route_disc_select(const char* path);
int cdrom_route_tray_close(void);
// Kind 2 open, 3 close, 4 disc select with `path` (GetID then reports `licence`, four
// characters such as "SCEE", when one is given). On failure writes the reason into `message`
// (cut to `capacity`) and answers 0.
int cdrom_route_apply_event(uint8_t kind, const char* path, const char* licence, char* message, int capacity);

// Swaps the image in without touching the drive while a save state of another disc loads;
// the end commits the new image or puts the old one and its licence back. GetID reports
// `licence` (four characters) from the swap on when one is given.
int cdrom_restore_mount_begin(const char* path, const char* licence);
void cdrom_restore_mount_end(int commit);
// The four characters of the licence region GetID reports (not terminated).
const char* cdrom_licence(void);

}  // extern "C"
