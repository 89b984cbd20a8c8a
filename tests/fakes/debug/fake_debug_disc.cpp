/*
 * Stands in for the disc tray, the CD-ROM controller and the CD DMA history, so that code built on
 * their C interface can run against scripted data. The fake_ functions put records into file-level
 * state, and the extern "C" functions hand that state out or answer fixed values. Histories come
 * in two forms: fixed rings, where entry n sits in slot n modulo the size, and vectors that grow,
 * where n is the index. The state is shared by the whole process and carries over from one test to
 * the next unless it is set again or cleared.
 */
#include "tests/fakes/debug/fake_debug_disc.h"

#include "host/audio/host_audio.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/load_acceleration.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/dma/dma_engines.h"

#include <algorithm>
#include <cstdio>

namespace {
std::vector<std::string> s_roster;
// Disc numbers count from 1, so disc d is s_roster[d - 1].
int s_mounted = 1;
PsxDiscTrayLogRecord s_log[kDiscTrayLogSlots];
uint64_t s_log_total = 0;
int s_instant_rate = 64;
CdromCommandRecord s_commands[kCdromCommandHistoryRing];
uint64_t s_command_total = 0;
std::vector<CdromTimingInfo> s_timing;
std::vector<int32_t> s_read_log;
std::vector<CdromSectorRecord> s_sectors;
std::vector<CdromTraceRecord> s_trace;
CdromDebugSnapshot s_snapshot{};
// Sized up front because it is used as a ring; the vectors above start empty and grow.
std::vector<DmaCdHistoryRecord> s_dma_cd(kDmaCdHistoryRecords);
uint64_t s_dma_cd_total = 0;
}  // namespace

void fake_cdrom_snapshot_set(const CdromDebugSnapshot& snapshot) {
    s_snapshot = snapshot;
}

void fake_dma_cd_transfer_add(uint32_t frame, int32_t lba) {
    DmaCdHistoryRecord& r = s_dma_cd[s_dma_cd_total % kDmaCdHistoryRecords];
    // Clears what an earlier lap left in the slot before the new values go in.
    r = DmaCdHistoryRecord{};
    r.sequence = s_dma_cd_total++;
    r.frame_start = r.frame_end = frame;
    r.total_words = r.words_done = 4;
    r.lba = lba;
    r.sector_size = 2048;
    // The 4 words moved are 16 bytes, so this has to change together with the word counts.
    r.sector_read_pos_end = 16;
    r.sector_available_start = r.sector_available_end = 1;
    r.end_reason = 1;
    r.first_count = r.last_count = 4;
    // The words are numbered as if sectors followed each other at 16 words apiece: LBA 2 gives 32
    // to 35. LBA -1 wraps in unsigned arithmetic and gives 0xFFFFFFF0 to 0xFFFFFFF3.
    for (uint32_t i = 0; i < 4; ++i) r.first_words[i] = r.last_words[i] = static_cast<uint32_t>(lba) * 16 + i;
}

void fake_cdrom_trace_add(char kind, uint32_t frame) {
    CdromTraceRecord r{};
    // Taken before the push, so the sequence number equals the index of the record.
    r.seq = s_trace.size();
    r.kind = static_cast<uint8_t>(kind);
    r.frame = frame;
    r.a = 0x1F801801;
    s_trace.push_back(r);
}

void fake_cdrom_sector_add(uint32_t lba) {
    CdromSectorRecord r{};
    r.seq = s_sectors.size();
    r.block = lba;
    r.size = 2048;
    r.captured = 4;
    // Only the low byte survives: LBA 300 gives 44, 45, 46, 47, and LBA 254 gives 254, 255, 0, 1.
    for (int i = 0; i < 4; ++i) r.data[i] = static_cast<uint8_t>(lba + i);
    s_sectors.push_back(r);
}

void fake_cd_read_log_add(int32_t lba) {
    s_read_log.push_back(lba);
}

void fake_cdrom_command_add(uint8_t cmd, uint32_t frame) {
    CdromCommandRecord& r = s_commands[s_command_total % kCdromCommandHistoryRing];
    r = CdromCommandRecord{};
    // The slot was chosen from the old total, so the total may move on only here. Otherwise seq
    // modulo the ring size would no longer name the slot.
    r.seq = s_command_total++;
    r.kind = 'C';
    r.cmd = cmd;
    r.frame = frame;
    r.param_count = 3;
    r.params[2] = 0x22;
}

void fake_cdrom_timing_add(uint32_t lba) {
    CdromTimingInfo r{};
    r.seq = s_timing.size();
    r.block = lba;
    r.flags = 0x21;
    s_timing.push_back(r);
}

void fake_set_disc_roster(const std::vector<std::string>& paths) {
    s_roster = paths;
    s_mounted = 1;
}

int32_t g_turbo_loads_enabled = 0;
int32_t g_turbo_audio_sink_config_enabled = 0;
int32_t g_turbo_audio_sink_enabled = 0;

extern "C" {

uint64_t g_turbo_loads_frames = 0;
int32_t g_turbo_audio_sink_active = 0;
uint64_t g_turbo_audio_sink_frames = 0;

int psx_disc_tray_disc_count(void) {
    return static_cast<int>(s_roster.size());
}
int psx_disc_tray_mounted_disc(void) {
    return s_mounted;
}
// Disc 0, negative numbers and numbers past the roster give null. The pointer belongs to the
// roster string and is good only until the roster is replaced.
const char* psx_disc_tray_disc_path(int disc) {
    return disc >= 1 && disc <= static_cast<int>(s_roster.size()) ? s_roster[disc - 1].c_str() : nullptr;
}
// Logs each request, including refused ones. With two discs, disc 2 is mounted and becomes the
// after value, disc 3 is refused and leaves the mounted disc alone, and disc 0 is logged as ok
// with no change. With an empty roster any disc from 1 up is out of range.
int psx_disc_tray_cycle(uint32_t disc, int origin) {
    PsxDiscTrayLogRecord& r = s_log[s_log_total % kDiscTrayLogSlots];
    r = PsxDiscTrayLogRecord{s_log_total++, 0, origin, disc, s_mounted, s_mounted, kDiscTrayOk, 0};
    if (disc > s_roster.size()) r.result = kDiscTrayOutOfRange;
    else if (disc != 0) r.after = s_mounted = static_cast<int>(disc);
    return r.result;
}
const char* psx_disc_tray_result_name(int result) {
    // The result code is the index, so the order of the names must follow the kDiscTray result
    // values.
    static const char* const names[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return result >= 0 && result <= 4 ? names[result] : "unknown";
}
const char* psx_disc_tray_origin_name(int origin) {
    static const char* const names[] = {"unknown", "menu", "hotkey_reinsert", "debug_select", "debug_reinsert",
                                        "debug_menu", "auto"};
    return origin >= 1 && origin <= 6 ? names[origin] : "unknown";
}
// Returns the number of records ever logged, which can exceed the ring. The newest is at (total -
// 1) modulo kDiscTrayLogSlots.
uint64_t psx_disc_tray_log(const PsxDiscTrayLogRecord** ring) {
    if (ring) *ring = s_log;
    return s_log_total;
}
int cdrom_disc_selected(void) {
    return s_mounted;
}
int cdrom_has_disc(void) {
    return 1;
}
int cdrom_mounted_sector_count(void) {
    return 1000;
}
int cdrom_mounted_track_count(void) {
    return 1;
}
int cdrom_set_instant_rate(int sectors_per_frame) {
    // Returns the rate really in force: a request of 0 becomes 1 and 5000 becomes 4096.
    s_instant_rate = std::clamp(sectors_per_frame, 1, 4096);
    return s_instant_rate;
}
int cdrom_get_instant_rate(void) {
    return s_instant_rate;
}
int cdrom_load_in_progress(void) {
    return 0;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring) {
    if (ring) *ring = s_commands;
    return s_command_total;
}
void cdrom_timing_reset(void) {}
uint64_t cdrom_timing_total(void) {
    return s_timing.size();
}
int cdrom_timing_record(uint64_t seq, CdromTimingInfo* out) {
    // The sequence number doubles as the index; past the end, *out is left untouched.
    if (seq >= s_timing.size()) return 0;
    *out = s_timing[seq];
    return 1;
}
// Writes a bare member without braces, for the caller to place inside an object. As with any
// snprintf, the result is the full length even if the buffer was too small.
int cdrom_timing_stats_json(char* buffer, int size) {
    return std::snprintf(buffer, static_cast<size_t>(size), "\"records\":%zu", s_timing.size());
}
int cdrom_warm_route_set_enabled(int enabled) {
    return enabled;
}
int cdrom_warm_route_stats_json(char* buffer, int size) {
    return std::snprintf(buffer, static_cast<size_t>(size), "\"warm\":0");
}
uint32_t cdrom_debug_copy_last_sector(uint32_t position, uint32_t length, uint8_t* buffer, CdromLastSectorInfo* info) {
    constexpr uint32_t kSize = 2048;
    // The description is filled in before the range check, so a caller can ask for it alone with a
    // null buffer.
    if (info) *info = CdromLastSectorInfo{1, 24, kSize, 22, kSize, 7, 2, 0};
    if (!buffer || position >= kSize) return 0;
    // The early return keeps position below kSize, so the subtraction cannot wrap. Position 2040
    // with length 100 copies 8 bytes, 248 to 255.
    const uint32_t n = std::min(length, kSize - position);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(position + i);
    return n;
}

void cdrom_debug_clear_trace(void) {
    s_trace.clear();
}
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring) {
    // The pointer goes straight into the vector, so adding another record may invalidate it.
    if (ring) *ring = s_trace.empty() ? nullptr : s_trace.data();
    return s_trace.size();
}
void cdrom_debug_clear_command_history(void) {
    // The records are wiped as well as the count, so a reader that looks at the slots directly
    // finds no old commands.
    std::fill(std::begin(s_commands), std::end(s_commands), CdromCommandRecord{});
    s_command_total = 0;
}
void cdrom_debug_clear_sector_history(void) {}
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring) {
    if (ring) *ring = s_sectors.empty() ? nullptr : s_sectors.data();
    return s_sectors.size();
}
int cdrom_get_bursts(CdromBurstRecord*, int) {
    return 0;
}
int cdrom_get_burst_total(void) {
    return 0;
}
uint32_t cd_dma_log_get_total(void) {
    return static_cast<uint32_t>(s_read_log.size());
}
// The return value is the total and not a success flag. An index past the end shows as tag -1,
// while the address is still worked out: index 2 gives 0x80101000, one 2048-byte step per entry.
uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* out_tag, uint32_t* out_address, uint32_t* out_length) {
    *out_tag = index < s_read_log.size() ? s_read_log[index] : -1;
    *out_address = 0x80100000u + 0x800u * index;
    *out_length = 2048;
    return static_cast<uint32_t>(s_read_log.size());
}
CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out) *out = s_snapshot;
    return out;
}
uint32_t g_cd_overwrite_count = 0;
uint32_t g_cd_overwrite_first_prev = 0, g_cd_overwrite_first_new = 0, g_cd_overwrite_first_frame = 0;
uint32_t g_cd_overwrite_last_prev = 0, g_cd_overwrite_last_new = 0, g_cd_overwrite_last_frame = 0;
uint64_t dma_debug_get_cdrom_history(const DmaCdHistoryRecord** out) {
    *out = s_dma_cd.data();
    return s_dma_cd_total;
}
uint64_t load_transition_total(void) {
    return 0;
}
int32_t load_transition_get(uint64_t, LoadTransition*) {
    return 0;
}

}  // extern "C"
