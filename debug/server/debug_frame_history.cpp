/*
 * Keeps a ring with one record per frame (CPU and interrupt registers, display, pad, a few memory
 * snapshots) and, apart from it, a list of guest RAM reads made during one armed frame.
 * debug_server_record_frame fills the slot of the current frame number and then advances
 * s_frame_count, so that number names the frame still running. Readers accept a frame inside the
 * window given by window_start, and most also check the number stored in the slot. The read list
 * fills when a watch range is set and its frame is armed, in either order. frame_history_setup
 * must run before frames can be recorded.
 */
#include "debug/server/debug_frame_history.h"

#include "debug/crash_trace.h"
#include "debug/server/debug_display_ring.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_log_cmds.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/memory.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

extern "C" uint64_t s_frame_count;
extern "C" uint64_t psx_get_cycle_count(void);
// The guest read paths call the read-watch hook only while this is set.
extern "C" int g_ram_read_watch_active;
// Derived from the bounds by frame_history_set_read_watch, so a change to the bounds must go
// through that function. The declaration above gives this definition C linkage.
int g_ram_read_watch_active = 0;

namespace {

// The two span commands size their buffers from this limit: 51456 is 200 entries of 256 bytes plus
// 256, and 64256 is 200 entries of 320 plus 256. Raising it means raising both sizes and changing
// the error text in read_span.
constexpr int kRangeMax = 200;
constexpr int kDumpCountMax = 4000;

struct FrameRecord {
    uint32_t frame;
    // fill_record stores -1 and handle_first_failure looks for 0, so a record that has not been
    // judged does not count as a failure.
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    // The slot addresses are copied with the bytes, so a later change of a slot does not relabel
    // what older frames captured.
    uint32_t snap_addr[kFrameSnapshotSlots];
    uint8_t snap[kFrameSnapshotSlots][kFrameSnapshotBytes];
};

struct SnapshotSlot {
    uint32_t addr;
    int32_t active;
};

FrameRecord* s_history = nullptr;  // kFrameHistoryFrames records once created
// One past the newest frame number, taken from s_frame_count, and not a count of records written:
// frames passed over in quiet mode are included.
uint64_t s_history_count = 0;
SnapshotSlot s_snapshots[kFrameSnapshotSlots];

int64_t s_record_frame = -1;
uint32_t s_record_count = 0;
uint32_t s_record_overflow = 0;
// Untouched pages cost nothing: only a recorded frame commits memory.
FrameRecorderEntry s_records[kFrameRecorderMax];

// Half-open range of RAM offsets, not guest addresses; lo at or above hi means no watch.
uint32_t s_watch_lo = 0;
uint32_t s_watch_hi = 0;

// Oldest frame number whose slot has not been reused: with a count of kFrameHistoryFrames + 5 it
// is 5.
uint64_t window_start() {
    return s_history_count > kFrameHistoryFrames ? s_history_count - kFrameHistoryFrames : 0;
}

// The record of frame f when it is still in the window and not reused.
const FrameRecord* valid_record(uint64_t f) {
    if (!s_history || f < window_start() || f >= s_history_count) return nullptr;
    const FrameRecord& r = s_history[f % kFrameHistoryFrames];
    // A frame counted while debug_server_fmv_quiet() held leaves an older record in its slot;
    // comparing the stored number makes it a missing frame instead of another frame's data.
    return r.frame == static_cast<uint32_t>(f) ? &r : nullptr;
}

void fill_record(FrameRecord& r, const CPUState& cpu) {
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.verify_pass = -1;
    r.diff_count = 0;
    std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
    r.hi = cpu.hi;
    r.lo = cpu.lo;
    r.cop0_sr = cpu.cop0[kCop0Sr];
    r.cop0_cause = cpu.cop0[kCop0Cause];
    r.cop0_epc = cpu.cop0[kCop0Epc];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = static_cast<uint16_t>(d.x);
    r.disp_y = static_cast<uint16_t>(d.y);
    r.disp_w = static_cast<uint16_t>(d.width);
    r.disp_h = static_cast<uint16_t>(d.picture_height);
    r.disp_disabled = static_cast<uint8_t>(d.display_disabled);
    r.pad_buttons = static_cast<uint16_t>(sio_get_pad_buttons());
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.dispatch_count = 0;
    r.total_dispatches = s_frame_count;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int k = 0; k < kFrameSnapshotSlots; ++k) {
        r.snap_addr[k] = s_snapshots[k].addr;
        // Clears what the slot's previous frame left, so an inactive slot, or bytes the copy does
        // not fill, read as zero.
        std::memset(r.snap[k], 0, kFrameSnapshotBytes);
        // A side-effect-free copy: a slot on an I/O register must not act
        // like a guest load every frame.
        if (s_snapshots[k].active && s_snapshots[k].addr)
            crash_peek_guest(s_snapshots[k].addr, r.snap[k], kFrameSnapshotBytes);
    }
}

// Reads "start" and "end" for the two range commands; false after an error reply.
bool read_span(int id, const char* line, int* start, int* end) {
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    if (*start < 0 || *end < 0) {
        debug_server_send_error(id, "missing start/end");
        return false;
    }
    // Both ends are included, so 100 to 299 is a difference of 199 and passes with 200 entries,
    // while 100 to 300 is refused. An end below start passes too and gives an empty list.
    if (static_cast<int64_t>(*end) - *start >= kRangeMax) {
        debug_server_send_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

// One entry a frame from "start" to "end" under `key`, written by `entry`
// (the record, or null for a frame not in the history) in `size` bytes.
template <typename Entry>
void send_span(int id, const char* line, size_t size, const char* key, Entry entry) {
    int start = 0, end = 0;
    if (!read_span(id, line, &start, &end)) return;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t n = static_cast<size_t>(std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"%s\":[", id, key));
    // The entry callback returns snprintf's length, which is the length wanted and not the length
    // written. n therefore stays inside the buffer just as long as size covers the whole span at
    // its longest.
    for (int f = start; f <= end; ++f)
        n += static_cast<size_t>(entry(out + n, size - n, f > start ? "," : "", f, valid_record(static_cast<uint64_t>(f))));
    std::snprintf(out + n, size - n, "]}");
    debug_server_send_line(out);
    std::free(out);
}

const char* kind_name(uint8_t kind) {
    static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return kind < 5 ? names[kind] : "?";
}

int clamp_count(int count) {
    return count < 1 ? 1 : count > kDumpCountMax ? kDumpCountMax : count;
}

// A hexadecimal address argument, with or without "0x"; false when absent.
bool read_hex_addr(const char* line, uint32_t* addr) {
    char text[32];
    if (!json_get_str(line, "addr", text, sizeof text)) return false;
    *addr = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
    return true;
}

}  // namespace

extern "C" {

void frame_history_setup(void) {
    // calloc: a fresh mapping of this size (tens of MiB) is zero already,
    // where a value-initialised new[] writes every page of it.
    static_assert(std::is_trivially_copyable_v<FrameRecord>);
    // A second call keeps the existing ring and its bytes. If the allocation fails, s_history
    // stays null, and the recorder and the readers test for that.
    if (!s_history) s_history = static_cast<FrameRecord*>(std::calloc(kFrameHistoryFrames, sizeof(FrameRecord)));
    s_history_count = 0;
    std::memset(s_snapshots, 0, sizeof s_snapshots);
}

// Arming drops the previous recording. Reads are stored while s_frame_count equals this number, so
// arming frame 500 catches what happens between the recording of frame 499 and that of frame 500;
// a number already passed catches nothing.
void frame_history_arm_recorder(int64_t frame) {
    s_record_frame = frame < 0 ? -1 : frame;
    s_record_count = 0;
    s_record_overflow = 0;
}

void frame_history_set_read_watch(uint32_t lo, uint32_t hi) {
    s_watch_lo = lo;
    s_watch_hi = hi;
    g_ram_read_watch_active = lo < hi ? 1 : 0;
}

int frame_history_read_watch(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = s_watch_lo;
    if (hi) *hi = s_watch_hi;
    return g_ram_read_watch_active;
}

// An index out of range is ignored without notice. A change shows from the next recorded frame on.
void frame_history_set_snapshot(int k, uint32_t addr, int active) {
    if (k < 0 || k >= kFrameSnapshotSlots) return;
    s_snapshots[k] = SnapshotSlot{addr, active};
}

// Hands out the live array, not a copy: the first *count entries hold until the recorder is armed
// again, which resets the count and lets new reads overwrite them. The out pointers may be null.
int64_t frame_history_recorder(const FrameRecorderEntry** entries, uint32_t* count, uint32_t* overflow) {
    if (entries) *entries = s_records;
    if (count) *count = s_record_count;
    if (overflow) *overflow = s_record_overflow;
    return s_record_frame;
}

uint64_t frame_history_count(void) {
    return s_history_count;
}

void debug_server_record_frame(void) {
    // The frame number still has to advance here, or the numbering would fall behind; the record,
    // the display ring and the fingerprint are skipped.
    if (debug_server_fmv_quiet()) {
        s_history_count = ++s_frame_count;
        return;
    }
    const CPUState* cpu = debug_server_cpu();
    if (!s_history || !cpu) return;
    // The record takes the number before the increment and the fingerprint gets the one after it:
    // for frame 100 the slot is 100 % kFrameHistoryFrames, s_history_count becomes 101, and 101 is
    // passed on.
    fill_record(s_history[s_frame_count % kFrameHistoryFrames], *cpu);
    debug_server_display_ring_fill();
    s_history_count = ++s_frame_count;
    debug_server_fingerprint_append(static_cast<uint32_t>(s_frame_count), psx_get_cycle_count());
}

void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value) {
    if (ram_offset < s_watch_lo || ram_offset >= s_watch_hi) return;
    if (s_record_frame < 0 || static_cast<uint64_t>(s_record_frame) != s_frame_count) return;
    // When the list is full the earliest reads are kept and later ones are just counted, so the
    // count plus the overflow is the number of reads that matched.
    if (s_record_count >= kFrameRecorderMax) {
        ++s_record_overflow;
        return;
    }
    s_records[s_record_count++] = FrameRecorderEntry{4, ram_offset, value, 0, 0, psx_get_cycle_count()};
}

void debug_server_freeze_dump_frame_history_json(FILE* file, unsigned n) {
    if (!file) return;
    if (!s_history || s_history_count == 0 || n == 0) {
        std::fputs("[]", file);
        return;
    }
    // The newest n frame numbers, cut to the window: a count of 1000 with n = 60 starts at 940.
    // Frames without a valid record are left out, so fewer than n entries may follow.
    uint64_t from = s_history_count > n ? s_history_count - n : 0;
    if (from < window_start()) from = window_start();
    std::fputc('[', file);
    const char* sep = "";
    for (uint64_t f = from; f < s_history_count; ++f) {
        const FrameRecord* r = valid_record(f);
        if (!r) continue;
        std::fprintf(file,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                     "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                     "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     sep, r->frame, r->verify_pass, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask,
                     r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
                     static_cast<unsigned long long>(r->total_dispatches), r->disp_x, r->disp_y, r->disp_w,
                     r->disp_h, r->disp_disabled, r->last_func);
        sep = ",";
    }
    std::fputc(']', file);
}

void handle_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          static_cast<unsigned long long>(s_frame_count));
}

// Without a "frame" argument the -1 default disarms the recorder, and the reply shows armed_frame
// as -1.
void handle_record_frame(int id, const char* line) {
    frame_history_arm_recorder(json_get_int(line, "frame", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          static_cast<long long>(s_record_frame), static_cast<unsigned long long>(s_frame_count));
}

void handle_get_frame(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    const uint64_t f = static_cast<uint64_t>(frame);
    // The tests of valid_record are written out here so that a frame outside the window and a slot
    // holding another frame get different error texts.
    if (!s_history || f < window_start() || f >= s_history_count)
        return debug_server_send_error(id, "frame not in buffer");
    const FrameRecord& r = s_history[f % kFrameHistoryFrames];
    if (r.frame != static_cast<uint32_t>(f)) return debug_server_send_error(id, "frame record mismatch");
    constexpr size_t kSize = 8192;
    char* out = static_cast<char*>(std::malloc(kSize));
    if (!out) return debug_server_send_error(id, "alloc failed");
    int n = std::snprintf(
        out, kSize,
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
        "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":[",
        id, r.frame, r.verify_pass, r.diff_count, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask, r.disp_x,
        r.disp_y, r.disp_w, r.disp_h, r.disp_disabled, r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
        static_cast<unsigned long long>(r.total_dispatches), r.last_func);
    for (int i = 0; i < 32; ++i)
        n += std::snprintf(out + n, kSize - static_cast<size_t>(n), "%s\"0x%08X\"", i ? "," : "", r.gpr[i]);
    std::snprintf(out + n, kSize - static_cast<size_t>(n), "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_frame_range(int id, const char* line) {
    send_span(id, line, 51456, "frames", [](char* out, size_t room, const char* sep, int f, const FrameRecord* r) {
        // A missing frame still takes an entry, so entry i stays frame start + i.
        if (!r) return std::snprintf(out, room, "%s{\"frame\":%d,\"available\":false}", sep, f);
        return std::snprintf(out, room, "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                             sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->pad_buttons);
    });
}

void handle_frame_timeseries(int id, const char* line) {
    send_span(id, line, 64256, "ts", [](char* out, size_t room, const char* sep, int, const FrameRecord* r) {
        if (!r) return std::snprintf(out, room, "%snull", sep);
        return std::snprintf(out, room,
                             "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                             "\"dc\":%u}",
                             sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons,
                             r->dispatch_count);
    });
}

void handle_record_frame_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    const int count = clamp_count(json_get_int(line, "count", 1500));
    const int kind = json_get_int(line, "kind", -1);
    const size_t size = static_cast<size_t>(count) * 160 + 512;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t n = static_cast<size_t>(std::snprintf(
        out, size, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[",
        id, static_cast<long long>(s_record_frame), s_record_count, s_record_overflow, offset));
    int written = 0;
    // offset is a position in the unfiltered list. With a kind filter the next page starts at the
    // last "i" plus 1, not at offset plus the number of entries received.
    for (uint32_t i = static_cast<uint32_t>(offset); i < s_record_count && written < count; ++i) {
        const FrameRecorderEntry& e = s_records[i];
        if (kind >= 0 && e.kind != kind) continue;
        n += static_cast<size_t>(std::snprintf(
            out + n, size - n,
            "%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"cyc\":%llu}",
            written ? "," : "", static_cast<int>(i), kind_name(e.kind), e.addr, e.value, e.pc, e.ra,
            static_cast<unsigned long long>(e.cycle)));
        ++written;
    }
    std::snprintf(out + n, size - n, "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_record_reads_dump(int id, const char* line) {
    const int offset = json_get_int(line, "offset", 0);
    const int count = clamp_count(json_get_int(line, "count", 1500));
    const size_t size = static_cast<size_t>(count) * 112 + 512;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t n = static_cast<size_t>(
        std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[",
                      id, static_cast<long long>(s_record_frame), s_record_count, offset));
    int seen = 0, written = 0;
    for (uint32_t i = 0; i < s_record_count && written < count; ++i) {
        const FrameRecorderEntry& e = s_records[i];
        // The || stops before seen++ for other kinds, so offset counts kind 3 entries here, unlike
        // in handle_record_frame_dump: offset 2 skips the first two of them. A negative offset
        // skips none.
        if (e.kind != 3 || seen++ < offset) continue;
        n += static_cast<size_t>(std::snprintf(out + n, size - n,
                                               "%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                                               written ? "," : "", static_cast<int>(i), e.addr, e.value, e.pc));
        ++written;
    }
    std::snprintf(out + n, size - n, "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_history(int id, const char*) {
    // An empty history reports newest as 0, the same as one that holds just frame 0; the count
    // tells them apart.
    const uint64_t newest = s_history_count ? s_history_count - 1 : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          static_cast<unsigned long long>(s_history_count),
                          static_cast<unsigned long long>(window_start()), static_cast<unsigned long long>(newest));
}

void handle_first_failure(int id, const char*) {
    // Goes from the oldest frame to the newest, so the first match is the earliest failure still
    // held. Without a ring the loop does not run and the reply is "no failures found".
    for (uint64_t f = window_start(); s_history && f < s_history_count; ++f) {
        const FrameRecord* r = valid_record(f);
        if (r && r->verify_pass == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                  r->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_read_frame_ram(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    uint32_t addr = 0;
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    if (!s_history) return debug_server_send_error(id, "ring buffer not allocated");
    if (!read_hex_addr(line, &addr)) return debug_server_send_error(id, "missing addr");
    const uint64_t f = static_cast<uint64_t>(frame);
    if (f < window_start() || f >= s_history_count) return debug_server_send_error(id, "frame not in buffer");
    int len = json_get_int(line, "len", 1);
    len = len < 1 ? 1 : len > kFrameSnapshotBytes ? kFrameSnapshotBytes : len;
    const FrameRecord& r = s_history[f % kFrameHistoryFrames];
    for (int k = 0; k < kFrameSnapshotSlots; ++k) {
        const uint32_t a = r.snap_addr[k];
        // The whole request must lie inside one slot; bytes are not joined from two. Addresses are
        // compared as plain numbers, so 0x80010000 does not match a slot set to 0x00010000. For a
        // slot at 0x80010000, addr 0x80010010 starts at byte 16 of the snapshot.
        if (a == 0 || a > addr || addr + static_cast<uint32_t>(len) > a + kFrameSnapshotBytes) continue;
        char hex[2 * kFrameSnapshotBytes + 1];
        for (int i = 0; i < len; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r.snap[k][addr - a + i]);
        hex[2 * len] = 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id,
                              frame, addr, len, hex);
        return;
    }
    debug_server_send_error(id, "address not in any snapshot region for this frame");
}

void handle_set_snapshot(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    uint32_t addr = 0;
    // The unsigned cast sends -1, the value of a missing slot, far above the limit, so one
    // comparison covers both ends.
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(kFrameSnapshotSlots))
        return debug_server_send_error(id, "invalid slot (0-3)");
    if (!read_hex_addr(line, &addr)) return debug_server_send_error(id, "missing addr");
    // Address 0 switches the slot off; handle_read_frame_ram treats a stored 0 as an unused slot
    // as well.
    frame_history_set_snapshot(slot, addr, addr != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_get_snapshots(int id, const char*) {
    // The format names slots 0 to 3 by hand, so a change of kFrameSnapshotSlots has to be followed
    // here and in the error text of handle_set_snapshot.
    const SnapshotSlot* s = s_snapshots;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":1,\"addr\":"
        "\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":3,\"addr\":\"0x%08X\","
        "\"active\":%d}]}",
        id, s[0].addr, s[0].active, s[1].addr, s[1].active, s[2].addr, s[2].active, s[3].addr, s[3].active);
}

}  // extern "C"
