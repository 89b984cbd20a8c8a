#include "debug/server/debug_bios_diag.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

extern "C" uint64_t s_frame_count;

namespace {

constexpr int kTtyMax = 65536;
constexpr size_t kCallRoom = 2u << 20;
constexpr size_t kCountsLimit = 2096896;
constexpr size_t kTailLimit = 2096640;

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};

struct BiosCallSlot {
    uint32_t table, index;
    uint64_t count;
};

BiosCallRecord s_bioscall_ring[kBiosCallRing];
uint64_t s_bioscall_seq = 0;
BiosCallSlot s_bioscall_unique[kBiosCallUnique];
uint32_t s_bioscall_unique_count = 0;

struct CallFilter {
    int index;  // < 0: any
    bool has_table;
    uint32_t table;

    bool passes(uint32_t t, uint32_t i) const {
        return (index < 0 || i == static_cast<uint32_t>(index)) && (!has_table || t == table);
    }
};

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
    for (const BiosCallSlot& s : s_bioscall_unique) {
        if (*pos > kCountsLimit) break;
        if (s.count == 0 || !f.passes(s.table, s.index)) continue;
        json_appendf(out, kCallRoom, pos, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}",
                     emitted++ ? "," : "", s.table, s.index, static_cast<unsigned long long>(s.count));
    }
}

void list_tail(char* out, size_t* pos, const CallFilter& f, int tail) {
    int emitted = 0;
    for (uint64_t n = s_bioscall_seq - static_cast<uint64_t>(tail); n < s_bioscall_seq && *pos <= kTailLimit;
         ++n) {
        const BiosCallRecord& r = s_bioscall_ring[n % kBiosCallRing];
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

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

extern "C" {

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
    const uint64_t n = s_bioscall_seq++;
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

void handle_bioscall_dump(int id, const char* line) {
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(kCallRoom)));
    if (!out) return debug_server_send_error(id, "oom");
    CallFilter f{json_get_int(line, "index", -1), false, 0};
    char text[32];
    if (json_get_str(line, "table", text, sizeof text)) {
        f.has_table = true;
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
    const size_t size = static_cast<size_t>(asked) * 2 + 256;
    std::unique_ptr<char, FreeDeleter> out(static_cast<char*>(std::malloc(size)));
    std::unique_ptr<char, FreeDeleter> bytes(static_cast<char*>(std::malloc(static_cast<size_t>(asked) + 1)));
    if (!out || !bytes) return debug_server_send_error(id, "oom");
    uint64_t total = 0;
    const uint32_t n = psx_guest_tty_snapshot(bytes.get(), static_cast<uint32_t>(asked), &total);
    size_t pos = 0;
    json_appendf(out.get(), size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id,
                 static_cast<unsigned long long>(total), static_cast<unsigned long long>(n));
    for (uint32_t i = 0; i < n; ++i)
        json_appendf(out.get(), size, &pos, "%02x", static_cast<unsigned char>(bytes.get()[i]));
    json_appendf(out.get(), size, &pos, "\"}");
    debug_server_send_line(out.get());
}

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

}  // extern "C"
