/*
 * Lets debug clients read and write guest memory, read registers, watch single bytes for changes
 * and control the interpreter's call/return trace, and writes recorded memory accesses to a file.
 * The handlers parse their arguments from the request line, and those with long replies build them
 * in a malloc block that is freed after sending. Watchpoint slots are filled by handle_watch,
 * compared and refreshed by debug_server_check_watchpoints, and released by handle_unwatch. The
 * trace window and its sequence counter are globals shared with the interpreter, and arming or
 * disarming restarts the counter.
 */
#include "debug/server/debug_memory_cmds.h"

#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/include/cpu_state.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/memory.h"

#include <cstdlib>
#include <cstring>

extern "C" uint64_t s_frame_count;

namespace {

constexpr int kMemWordsMax = 256;
constexpr uint32_t kSioDataAddr = 0x1F801040;

// One watched byte. last holds the value most recently seen by handle_watch or the checker, and it
// has meaning only while active is non-zero.
struct Watchpoint {
    uint32_t addr;
    uint8_t last;
    int32_t active;
};

Watchpoint s_watch[kWatchpointSlots];

// A hexadecimal address argument (at most 31 characters, optional 0x).
bool read_hex(const char* line, const char* key, uint32_t* out) {
    char text[32];
    const char* v = json_get_str(line, key, text, sizeof text);
    if (!v) return false;
    // The digits are hexadecimal with or without the prefix, so "10" means 16. Only a missing key
    // returns false; text without hex digits yields 0.
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) v += 2;
    *out = static_cast<uint32_t>(std::strtoul(v, nullptr, 16));
    return true;
}

const char* tf(int v) {
    return v ? "true" : "false";
}

// Accepts either a non-zero integer or the exact text "true".
bool disarm_asked(const char* line) {
    char text[16];
    const char* v = json_get_str(line, "disarm", text, sizeof text);
    return json_get_int(line, "disarm", 0) != 0 || (v && std::strcmp(v, "true") == 0);
}

// An empty window, with hi not above lo, counts as not armed. Zeroing the counter also drops the
// recorded entries from view, because callret_dump works out what to print from it.
void callret_disarm() {
    g_callret_lo = 0;
    g_callret_hi = 0;
    g_callret_seq = 0;
}

// Prints the retained entries from oldest to newest. The counter keeps growing while slots are
// reused modulo the ring size: with a ring of 4 and a counter of 10, n is 4 and entries 6 to 9
// come from slots 2, 3, 0 and 1.
void callret_dump(int id) {
    const uint64_t ring = kCallRetRing;
    const uint64_t n = g_callret_seq < ring ? g_callret_seq : ring;
    const size_t size = static_cast<size_t>(n + 1) * 512;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t at = static_cast<size_t>(std::snprintf(
        out, size, "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[",
        id, tf(callret_armed()), g_callret_lo, g_callret_hi, static_cast<unsigned long long>(g_callret_seq)));
    // snprintf returns the length it wanted, not what it wrote, so a truncated record would push
    // at beyond size and make size - at wrap. Demanding more than 600 free bytes, above the
    // longest record, prevents that and leaves room for the closing brackets.
    for (uint64_t s = g_callret_seq - n; s < g_callret_seq && size - at > 600; ++s) {
        const CallRetEntry& e = g_callret_ring[s % kCallRetRing];
        at += static_cast<size_t>(std::snprintf(
            out + at, size - at,
            "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
            "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
            "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
            "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
            s > g_callret_seq - n ? "," : "", static_cast<unsigned long long>(e.cycle), e.frame, e.pc, e.target,
            e.outcome, e.sp, e.ra, e.r16, e.r19, e.pc_after, e.ra_after, e.sp_after, e.r16_after, e.r19_after,
            e.r2_after, e.bail_after, e.rfe_escape_pending, e.escape_reason, e.in_exception, e.native_hits,
            e.interp_runs, e.freeze_diag, e.func_end));
    }
    std::snprintf(out + at, size - at, "]}");
    debug_server_send_line(out);
    std::free(out);
}

// Writes one JSON object per line, with addresses and values in decimal, unlike the hexadecimal
// strings of the socket replies. i is the entry's index in the recorder, so the original order can
// be restored after filtering.
void recorded_line(FILE* f, const char* kind, uint32_t i, long long frame, const FrameRecorderEntry& e) {
    std::fprintf(f, "{\"kind\":\"%s\",\"i\":%u,\"frame\":%lld,\"cycle\":%llu,\"addr\":%u,\"new\":%u,\"pc\":%u,\"ra\":%u}\n",
                 kind, i, frame, static_cast<unsigned long long>(e.cycle), e.addr, e.value, e.pc, e.ra);
}

bool listed(uint32_t addr, const uint32_t* addrs, unsigned n) {
    for (unsigned k = 0; k < n; ++k)
        if (addrs[k] == addr) return true;
    return false;
}

// Writes the frame held by the recorder, or nothing when the frame number is negative. The
// coverage line comes first and carries the overflow count, so a reader can judge whether the
// entries that follow are complete.
void dump_recorded_frame(FILE* f, const uint32_t* addrs, unsigned n) {
    const FrameRecorderEntry* rec = nullptr;
    uint32_t count = 0, overflow = 0;
    const long long frame = frame_history_recorder(&rec, &count, &overflow);
    if (frame < 0) return;
    std::fprintf(f, "{\"kind\":\"recorded_frame_coverage\",\"frame\":%lld,\"count\":%u,\"overflow\":%u}\n", frame,
                 count, overflow);
    for (uint32_t i = 0; i < count; ++i) {
        const FrameRecorderEntry& e = rec[i];
        // A write to this register yields two lines: this one and the general recorded_mmio_write
        // below.
        if (e.kind == 2 && e.addr == kSioDataAddr)
            std::fprintf(f,
                         "{\"kind\":\"recorded_sio_write\",\"i\":%u,\"frame\":%lld,\"cycle\":%llu,\"new\":%u,"
                         "\"pc\":%u,\"ra\":%u}\n",
                         i, frame, static_cast<unsigned long long>(e.cycle), e.value, e.pc, e.ra);
        // Kinds 2 and 3, the device register accesses, are written whatever their address. Kinds 0
        // and 4, the plain writes and reads, must match a listed address exactly; an access that
        // merely overlaps one does not count here.
        if (e.kind == 2 || e.kind == 3)
            recorded_line(f, e.kind == 2 ? "recorded_mmio_write" : "recorded_mmio_read", i, frame, e);
        else if ((e.kind == 0 || e.kind == 4) && listed(e.addr, addrs, n))
            recorded_line(f, e.kind == 0 ? "recorded_write" : "recorded_read", i, frame, e);
    }
}

// Treats each listed address as two bytes and tests whether the write's byte range meets them. For
// address 0x100, a one-byte write at 0x101 matches, while a four-byte write at 0xFC ends at 0xFF
// and does not.
bool overlaps(const DebugAllWrite& w, const uint32_t* addrs, unsigned n) {
    for (unsigned k = 0; k < n; ++k)
        if (w.addr < addrs[k] + 2 && addrs[k] < w.addr + w.width) return true;
    return false;
}

}  // namespace

extern "C" {

void watchpoints_clear(void) {
    std::memset(s_watch, 0, sizeof s_watch);
}

void handle_read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!read_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int len = json_get_int(line, "len", 1);
    if (len < 1) len = 1;
    // Bounds the reply to one RAM's worth of bytes. Only the length is limited, not the address
    // range it covers.
    if (static_cast<uint32_t>(len) > g_psx_ram_size) len = static_cast<int>(g_psx_ram_size);
    // Two hex digits per byte, plus room for the header and the closing text.
    const size_t size = 2 * static_cast<size_t>(len) + 256;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "alloc failed");
    int at = std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < len; ++i) {
        const uint8_t b = psx_read_byte(addr + static_cast<uint32_t>(i));
        out[at++] = kDigits[b >> 4];
        out[at++] = kDigits[b & 15];
    }
    // Three bytes, so that the string terminator is copied too.
    std::memcpy(out + at, "\"}", 3);
    debug_server_send_line(out);
    std::free(out);
}

void handle_write_ram(int id, const char* line) {
    uint32_t addr = 0, val = 0;
    if (!read_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    if (!read_hex(line, "val", &val)) return debug_server_send_error(id, "missing val");
    // Only the low byte of val is stored: "1FF" writes 0xFF.
    psx_host_write_byte(addr, static_cast<uint8_t>(val & 0xFF));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_registers(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu");
    constexpr size_t kSize = 4096;
    char* out = static_cast<char*>(std::malloc(kSize));
    if (!out) return debug_server_send_error(id, "alloc failed");
    size_t at = static_cast<size_t>(std::snprintf(out, kSize, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id,
                                                  static_cast<unsigned long long>(s_frame_count)));
    append_word_array(out, kSize, &at, cpu->gpr, 32);
    std::snprintf(out + at, kSize - at,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[kCop0Sr], cpu->cop0[kCop0Cause], cpu->cop0[kCop0Epc], i_stat, i_mask,
                  cpu->pc);
    debug_server_send_line(out);
    std::free(out);
}

void handle_mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!read_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int count = json_get_int(line, "count", 16);
    count = count < 1 ? 1 : count > kMemWordsMax ? kMemWordsMax : count;
    // A word takes at most 13 characters with its comma, so 32 bytes per word, plus eight spare
    // units for the header, is ample for the clamped count.
    const size_t size = static_cast<size_t>(count + 8) * 32;
    char* out = static_cast<char*>(std::malloc(size));
    if (!out) return debug_server_send_error(id, "oom");
    size_t at = static_cast<size_t>(
        std::snprintf(out, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr));
    for (int i = 0; i < count && size - at > 32; ++i)
        at += static_cast<size_t>(std::snprintf(out + at, size - at, "%s\"0x%08X\"", i ? "," : "",
                                                psx_read_word(addr + 4 * static_cast<uint32_t>(i))));
    std::snprintf(out + at, size - at, "]}");
    debug_server_send_line(out);
    std::free(out);
}

void handle_watch(int id, const char* line) {
    uint32_t addr = 0;
    if (!read_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    for (int k = 0; k < kWatchpointSlots; ++k) {
        if (s_watch[k].active) continue;
        // The current byte becomes the baseline, so the first event reports a change made after
        // this call. Duplicates are not looked for: watching an address twice takes two slots and
        // gives two events per change.
        s_watch[k] = Watchpoint{addr, psx_read_byte(addr), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, k, addr);
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

// Releases the first active slot with this address. If the address was watched twice, a second
// call is needed to release the other slot.
void handle_unwatch(int id, const char* line) {
    uint32_t addr = 0;
    if (!read_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    for (Watchpoint& w : s_watch) {
        if (!w.active || w.addr != addr) continue;
        w.active = 0;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    debug_server_send_error(id, "watchpoint not found");
}

// The arguments select the action: disarm wins over everything, no lo dumps the trace, lo with hi
// arms a window, and lo alone is either refused or, when 0, disarms.
void handle_callret_watch(int id, const char* line) {
    if (disarm_asked(line)) {
        callret_disarm();
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    }
    uint32_t lo = 0, hi = 0;
    if (!read_hex(line, "lo", &lo)) return callret_dump(id);
    // hi is looked for before lo is compared with 0, so a window starting at address 0 can be
    // armed. The counter restarts, which discards entries from the previous window. An empty
    // window is stored as given and reported as not armed.
    if (read_hex(line, "hi", &hi)) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        const int armed = callret_armed();
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id,
                                     lo, hi, tf(armed),
                                     armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    // A non-zero lo without hi changes nothing; the reply repeats the window still in force.
    if (lo != 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}\n",
            id, tf(callret_armed()), g_callret_lo, g_callret_hi);
    callret_disarm();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\",\"note\":\"disarmed "
        "(legacy lo=0 spelling; prefer disarm=true)\"}\n",
        id);
}

void debug_server_check_watchpoints(void) {
    // Returning here leaves every baseline untouched. A byte that went from 1 to 2 to 3 while the
    // server was quiet or had no client is reported at the next full check as one change from 1 to
    // 3.
    if (debug_server_fmv_quiet() || !debug_server_is_connected()) return;
    for (Watchpoint& w : s_watch) {
        if (!w.active) continue;
        const uint8_t now = psx_read_byte(w.addr);
        // Only the values at two successive checks are compared, so a byte that changes and
        // returns to its old value in between raises no event.
        if (now == w.last) continue;
        debug_server_send_fmt(
            "{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
            w.addr, w.last, now, static_cast<unsigned long long>(s_frame_count));
        w.last = now;
    }
}

int debug_server_dump_watched_writes(FILE* file, const uint32_t* addrs, unsigned n) {
    // The list is checked before the file, so a bad list returns 1 even when there is no file.
    if (!addrs || n > kWatchedWritesMax) return 1;
    if (!file) return 0;
    uint32_t retained = 0;
    const uint64_t total = debug_server_all_writes_total(&retained);
    // When total_writes exceeds retained_writes, older writes have dropped out of the log, and a
    // missing address does not prove it was never written.
    std::fprintf(file, "{\"kind\":\"coverage\",\"total_writes\":%llu,\"retained_writes\":%u}\n",
                 static_cast<unsigned long long>(total), retained);
    dump_recorded_frame(file, addrs, n);
    DebugAllWrite w{};
    // Stops early if an entry can no longer be fetched.
    for (uint32_t i = 0; i < retained && debug_server_all_writes_get(i, &w); ++i) {
        if (!overlaps(w, addrs, n)) continue;
        std::fprintf(file, "{\"seq\":%llu,\"addr\":%u,\"new\":%u,\"pc\":%u,\"ra\":%u,\"frame\":%u,\"width\":%u}\n",
                     static_cast<unsigned long long>(w.seq), w.addr, w.value, w.pc, w.ra, w.frame, w.width);
    }
    return 0;
}

}  // extern "C"
