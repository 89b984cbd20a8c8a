// Run-time disc tray: the one door through which hotkeys, menus, the debug server and title
// requests change or reinsert discs. Every attempt is logged with its outcome.
#pragma once

#include <cstdint>

extern "C" {

// Result codes.
constexpr int kDiscTrayOk = 0;
constexpr int kDiscTrayNoRoster = 1;
constexpr int kDiscTrayOutOfRange = 2;
constexpr int kDiscTrayNetplay = 3;
constexpr int kDiscTrayOpenFailed = 4;

// Origin codes.
constexpr int kDiscTrayMenu = 1;
constexpr int kDiscTrayHotkeyReinsert = 2;
constexpr int kDiscTrayDebugSelect = 3;
constexpr int kDiscTrayDebugReinsert = 4;
constexpr int kDiscTrayDebugMenu = 5;
constexpr int kDiscTrayAuto = 6;

constexpr int kDiscTrayLogSlots = 32;

struct PsxDiscTrayLogRecord {
    uint64_t sequence;
    uint64_t cycle;
    int32_t origin;
    uint32_t requested;  // 0 = reinsert
    int32_t before;
    int32_t after;
    int32_t result;
    int32_t rewind_dropped;
};

// Told after a successful change to another disc: the new disc number and its roster path.
typedef void (*PsxDiscTrayHostHook)(void* context, int disc, const char* path);

void psx_disc_tray_reset_session(void);
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char* psx_disc_tray_disc_path(int disc);
// Disc 0 reinserts the current disc. Answers a result code.
int psx_disc_tray_cycle(uint32_t disc, int origin);
// Once per VBlank with the disc title plug-ins ask for (0 none): tries each newly asked disc
// once. Answers -1 when nothing was attempted, else the attempt's result code.
int psx_disc_tray_auto_poll(int disc, int enabled);
const char* psx_disc_tray_result_name(int result);
const char* psx_disc_tray_origin_name(int origin);
// Stores the ring's address when `ring` is given; answers the attempts logged since start-up.
uint64_t psx_disc_tray_log(const PsxDiscTrayLogRecord** ring);

}  // extern "C"
