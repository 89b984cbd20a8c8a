/*
 * Logs the guest's BIOS calls and answers debug-server commands with JSON. psx_bioscall_record
 * writes each call into a ring of the newest calls and adds it to a table of counts; both are
 * file-level and nothing here clears them. handle_bioscall_dump reads them back as counts or as a
 * tail of the ring, while other handlers format state owned by the HLE, GPU, memory and guest-text
 * code. The list replies share a pattern: allocate a buffer, append at `pos`, stop adding entries
 * short of the end so that the closing brackets still fit, then send.
 */
#include "debug/server/debug_bios_diag.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"
#include "setup/bios_registry.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

extern "C" uint64_t s_frame_count;

namespace {

constexpr int kTtyMax = 65536;
constexpr size_t kCallRoom = 2u << 20;
// This leaves 256 bytes of kCallRoom for one last count entry and the closing brackets. kTailLimit
// leaves 512, since a ring entry is several times longer.
constexpr size_t kCountsLimit = 2096896;
constexpr size_t kTailLimit = 2096640;

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};

// A count of 0 marks the slot as empty, so a stored pair starts at 1.
struct BiosCallSlot {
    uint32_t table, index;
    uint64_t count;
};

BiosCallRecord s_bioscall_ring[kBiosCallRing];
// The number of calls recorded so far, and also the sequence number of the next one. Call n sits
// at n % kBiosCallRing until call n + kBiosCallRing overwrites it.
uint64_t s_bioscall_seq = 0;
BiosCallSlot s_bioscall_unique[kBiosCallUnique];
uint32_t s_bioscall_unique_count = 0;

// Selects calls by index, by table or by both. `has_table` is separate because a table has no
// spare value to mean any, whereas a negative index does.
struct CallFilter {
    int index;  // < 0: any
    bool has_table;
    uint32_t table;

    bool passes(uint32_t t, uint32_t i) const {
        return (index < 0 || i == static_cast<uint32_t>(index)) && (!has_table || t == table);
    }
};

// Open addressing with linear probing. Slots are never emptied, so the first empty one on the path
// proves the pair is new. Once the table is full the loop ends after one full round: known pairs
// keep counting, but a new pair is dropped from the counts and appears only in the ring.
void count_call(uint32_t table, uint32_t index) {
    uint32_t slot = ((index * 0x9E3779B1u) ^ (table >> 2)) % kBiosCallUnique;
    for (uint32_t i = 0; i < kBiosCallUnique; ++i, slot = (slot + 1) % kBiosCallUnique) {
        BiosCallSlot& s = s_bioscall_unique[slot];
        if (s.count == 0) {
            s = {table, index, 1};
            ++s_bioscall_unique_count;
            return;
        }
        if (s.table == table && s.index == index) {
            ++s.count;
            return;
        }
    }
}

void list_counts(char* out, size_t* pos, const CallFilter& f) {
    int emitted = 0;
    // Walks the slots in storage order, so the entries come out in hash order and not by count or
    // by first use.
    for (const BiosCallSlot& s : s_bioscall_unique) {
        if (*pos > kCountsLimit) break;
        if (s.count == 0 || !f.passes(s.table, s.index)) continue;
        json_appendf(out, kCallRoom, pos, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}",
                     emitted++ ? "," : "", s.table, s.index, static_cast<unsigned long long>(s.count));
    }
}

void list_tail(char* out, size_t* pos, const CallFilter& f, int tail) {
    int emitted = 0;
    // The caller must keep `tail` within both the calls made and the ring size; otherwise the
    // subtraction would wrap or the loop would read overwritten slots. With 10 calls and a tail of
    // 3 it visits 7, 8 and 9, oldest first.
    for (uint64_t n = s_bioscall_seq - static_cast<uint64_t>(tail); n < s_bioscall_seq && *pos <= kTailLimit;
         ++n) {
        const BiosCallRecord& r = s_bioscall_ring[n % kBiosCallRing];
        // The filter works inside the tail and doesn't reach further back, so a filtered reply can
        // hold fewer entries than the tail it reports.
        if (!f.passes(r.table, r.index)) continue;
        json_appendf(
            out, kCallRoom, pos,
            "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
            emitted++ ? "," : "", static_cast<unsigned long long>(r.seq), r.table, r.index, r.func, r.a0,
            r.a1, r.a2, r.a3, r.ra, r.current_func, static_cast<unsigned>(r.in_exc), r.frame);
    }
}

// The buffers come from malloc, so unique_ptr needs this in place of its default delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

extern "C" {

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
    const uint64_t n = s_bioscall_seq++;
    // The current function, the frame and the exception state are sampled here because they will
    // have moved on by the time of a dump. The frame counter is cut to its low 32 bits.
    s_bioscall_ring[n % kBiosCallRing] = {n,
                                          table,
                                          index,
                                          func,
                                          a0,
                                          a1,
                                          a2,
                                          a3,
                                          ra,
                                          g_debug_current_func_addr,
                                          static_cast<uint32_t>(s_frame_count),
                                          static_cast<uint8_t>(psx_get_in_exception() != 0)};
    count_call(table, index);
}

// Without a tail of at least 1 the reply holds the counts per pair, otherwise the newest calls.
// `total` and `unique` ignore the filter in either form.
void handle_bioscall_dump(int id, const char* line) {
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(kCallRoom)));
    if (!out) return debug_server_send_error(id, "oom");
    CallFilter f{json_get_int(line, "index", -1), false, 0};
    char text[32];
    if (json_get_str(line, "table", text, sizeof text)) {
        f.has_table = true;
        // Base 0 accepts hexadecimal with a 0x prefix as well as decimal, so "0xB0" and "176"
        // select the same table; a leading 0 alone means octal.
        f.table = static_cast<uint32_t>(std::strtoull(text, nullptr, 0));
    }
    const int asked = json_get_int(line, "tail", 0);
    size_t pos = 0;
    if (asked < 1) {
        json_appendf(
            out.get(), kCallRoom, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[",
            id, static_cast<unsigned long long>(s_bioscall_seq), static_cast<int>(s_bioscall_unique_count));
        list_counts(out.get(), &pos, f);
    } else {
        // Limits the tail to calls the ring still holds, as list_tail requires. Asking for 100
        // after 7 calls gives 7.
        const uint64_t retained = std::min<uint64_t>(s_bioscall_seq, kBiosCallRing);
        const int tail = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(asked), retained));
        json_appendf(out.get(), kCallRoom, &pos,
                     "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id,
                     static_cast<unsigned long long>(s_bioscall_seq), tail);
        list_tail(out.get(), &pos, f, tail);
    }
    json_appendf(out.get(), kCallRoom, &pos, "]}");
    debug_server_send_line(out.get());
}

// The newest bytes the guest printed, two lower-case hex digits each.
void handle_guest_tty_dump(int id, const char* line) {
    const int asked = std::clamp(json_get_int(line, "tail", 4096), 0, kTtyMax);
    // Two hex digits per byte plus 256 for the surrounding JSON: the default 4096 bytes need 8448.
    const size_t size = static_cast<size_t>(asked) * 2 + 256;
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(size)));
    // The extra byte keeps the request above zero. malloc(0) may return null, which would turn a
    // tail of 0 into a false "oom".
    std::unique_ptr<char, FreeDeleter> bytes(static_cast<char*>(std::malloc(static_cast<size_t>(asked) + 1)));
    if (!out || !bytes) return debug_server_send_error(id, "oom");
    uint64_t total = 0;
    const uint32_t n = psx_guest_tty_snapshot(bytes.get(), static_cast<uint32_t>(asked), &total);
    size_t pos = 0;
    json_appendf(out.get(), size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(n));
    // The cast to unsigned char stops sign extension: where char is signed, byte 0xE3 would
    // otherwise print as ffffffe3.
    for (uint32_t i = 0; i < n; ++i)
        json_appendf(out.get(), size, &pos, "%02x", static_cast<unsigned char>(bytes.get()[i]));
    json_appendf(out.get(), size, &pos, "\"}");
    debug_server_send_line(out.get());
}

// Three reply keys differ from the fields they carry: "entries" is `bodies`, "clean" is `blessed`
// and "mismatch" is `mismatched`.
void handle_kernel_bless(int id, const char*) {
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
        "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
        id, static_cast<unsigned long long>(s.bodies), static_cast<unsigned long long>(s.blessed),
        static_cast<unsigned long long>(s.mismatched), static_cast<unsigned long long>(s.native_hits),
        static_cast<unsigned long long>(s.verifies), static_cast<unsigned long long>(s.invalidations),
        static_cast<unsigned long long>(s.patch_ranges), static_cast<unsigned long long>(s.patch_skips));
}

void handle_synth_recurse(int, const char*) {}

// The BIOS high-level emulation: its status, or its call ring from a start.
void handle_hle_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_hle_ring_seq();
    // The status form also catches a request that gives `since` but no positive tail.
    if (tail <= 0)
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%"
            "llu}",
            id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
            psx_bios_hle_boot_turbo_active(), static_cast<unsigned long long>(total));
    constexpr uint64_t kWindow = 16384;
    // The limit leaves 512 bytes below kSize for the last entry and the closing "truncated" field.
    constexpr size_t kSize = 8u << 20, kLimit = 8388096;
    const int fn = json_get_int(line, "fn", -1), route = json_get_int(line, "route", -1);
    const int since = json_get_int(line, "since", -1);
    // Taking the smallest of the three keeps the start from going below 0 or further back than the
    // window. With a total of 20000 and a tail of 100000, the window of 16384 wins and the start
    // is 3616.
    uint64_t start = total - std::min<uint64_t>({static_cast<uint64_t>(tail), kWindow, total});
    // `since` replaces the start worked out from the tail, so a client can continue from the last
    // total it saw. One that is too old moves up to the window's edge, and one at or past the
    // total yields an empty list.
    if (since >= 0) {
        start = static_cast<uint64_t>(since);
        if (start + kWindow < total) start = total - kWindow;
    }
    // The nothrow form returns null on failure, so the handler can reply with an error where plain
    // new would throw.
    std::unique_ptr<char[]> out(new (std::nothrow) char[kSize]);
    if (!out) return debug_server_send_error(id, "oom");
    size_t pos = 0;
    json_appendf(out.get(), kSize, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[",
                 id, static_cast<unsigned long long>(total), static_cast<unsigned long long>(start));
    bool first = true, truncated = false;
    for (uint64_t s = start; s < total; ++s) {
        const BiosHleRecord* e = psx_hle_ring_entry(s);
        if (!e || (fn >= 0 && e->function != static_cast<uint32_t>(fn)) ||
            (route >= 0 && e->outcome != static_cast<uint32_t>(route)))
            continue;
        // Checked after the filters, so `truncated` is set only when a matching entry was left
        // out.
        if (pos > kLimit) {
            truncated = true;
            break;
        }
        json_appendf(
            out.get(), kSize, &pos,
            "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
            first ? "" : ",", static_cast<unsigned long long>(e->seq),
            static_cast<unsigned long long>(e->first_cycle), static_cast<unsigned long long>(e->last_cycle),
            e->vector, e->function, e->a[0], e->a[1], e->a[2], e->a[3], e->ra, e->result, e->count,
            e->current_tcb, e->in_exception, e->outcome);
        first = false;
    }
    json_appendf(out.get(), kSize, &pos, "],\"truncated\":%d}", truncated ? 1 : 0);
    debug_server_send_line(out.get());
}

// The active BIOS image as its back end described it, and whether the BIOS
// actually loaded sums the same.
void handle_bios_info(int id, const char*) {
    const PsxBiosImageInfo* i = psx_bios_active_image_info();
    const PsxBiosImageInfo none{};
    if (!i) i = &none;
    char image_id[160], sha[160];
    json_escape_string(image_id, sizeof image_id, i->image_id ? i->image_id : "");
    json_escape_string(sha, sizeof sha, i->sha256 ? i->sha256 : "");
    // This sum comes from the BIOS in memory, while image_wordsum comes from the image's
    // description; "match" compares the two.
    const uint32_t loaded = memory_get_bios_checksum();
    char out[1024];
    size_t pos = 0;
    json_appendf(
        out, sizeof out, &pos,
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
        "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
        "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
        "\"loaded_wordsum\":\"%08X\",\"match\":%d}",
        id, image_id, sha, i->crc32, i->size, i->bundled, i->kbless_ram_lo, i->kbless_ram_hi,
        i->kbless_rom_off, i->shell_entry_phys, i->deliver_event_ret, i->image_wordsum, loaded,
        loaded == i->image_wordsum ? 1 : 0);
    debug_server_send_line(out);
}

// The GPU's first CPU-to-VRAM uploads of the run.
void handle_a0_history(int id, const char*) {
    constexpr size_t kSize = 65536;
    std::unique_ptr<char[]> out(new (std::nothrow) char[kSize]);
    if (!out) return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
    const int count = gpu_get_a0_count();
    size_t pos = 0;
    json_appendf(out.get(), kSize, &pos, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // Stops once 500 bytes or fewer remain. `count` was already written from the GPU's figure, so
    // the list can be shorter than it says.
    for (int i = 0; i < count && pos < 65036; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0,
                 frame = 0;
        uint32_t stk[10] = {};
        // Three calls with the same index fill one entry. The variables start at zero, so a value
        // that a call leaves untouched prints as 0 and not as one from the previous upload.
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        // The ten stack words are handed over as a 40-byte buffer, then printed as 32-bit words in
        // the host's byte order.
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, reinterpret_cast<uint8_t*>(stk));
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        json_appendf(out.get(), kSize, &pos,
                     "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\","
                     "\"words\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\","
                     "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":",
                     i ? "," : "", i, x, y, w, h, fw0, fw1, static_cast<int>(words), func, sp, ra, s1, s2, a0,
                     a1, frame);
        append_word_array(out.get(), kSize, &pos, stk, 10);
        json_appendf(out.get(), kSize, &pos, "}");
    }
    json_appendf(out.get(), kSize, &pos, "]}");
    debug_server_send_line(out.get());
}

// The GPU's newest VRAM-to-CPU reads. The GPU keeps no guest function or
// registers of a read: those read 0.
void handle_c0_history(int id, const char*) {
    constexpr size_t kSize = 65536;
    std::unique_ptr<char[]> out(new (std::nothrow) char[kSize]);
    if (!out) return debug_server_send_error(id, "oom");
    const int count = gpu_get_c0_count();
    size_t pos = 0;
    json_appendf(out.get(), kSize, &pos, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id,
                 count, static_cast<unsigned long long>(gpu_get_c0_total()));
    // An entry here is shorter than an upload's, so 300 spare bytes are enough. As there, `count`
    // can exceed the number listed.
    for (int i = 0; i < count && pos < 65236; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t v[6] = {};
        // Of the six words, the reply uses v[0] and v[1] as fw0 and fw1 and v[4] as the number of
        // reads; the others are not sent.
        gpu_get_c0_history(i, &x, &y, &w, &h, v);
        json_appendf(
            out.get(), kSize, &pos,
            "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
            i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, 0u, 0u, 0u, v[0], v[1], static_cast<int>(v[4]));
    }
    json_appendf(out.get(), kSize, &pos, "]}");
    debug_server_send_line(out.get());
}

}  // extern "C"
