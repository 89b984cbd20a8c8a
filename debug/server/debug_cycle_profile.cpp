/*
 * Samples where the guest CPU is executing and answers questions about where its cycles went.
 * guest_cycle_profile_install hooks gcp_record into the clock, which then fills a ring with one
 * sample per call. The ring and its running total are the shared state: sample numbers, the oldest
 * one kept and the slots all derive from that total. handle_gcp_ring selects a frame window and
 * replies with a summary, a CSV export or a ranking of addresses by weight.
 */
#include "debug/server/debug_cycle_profile.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "platform/plat_env.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

extern "C" uint64_t s_frame_count;

namespace {

// Zero static storage: pages are committed only once written.
GcpSample s_gcp[kGcpCapacity];
// Samples ever recorded, never reduced when the ring wraps. Sample n lives in slot n %
// kGcpCapacity for as long as it is kept.
uint64_t s_gcp_total = 0;
// 0 means that sampling is off.
uint32_t s_period = 0;

constexpr uint32_t kRankSlots = 16384;
// Limits the search for a slot, so a crowded table costs at most 64 steps per sample instead of a
// scan of the whole table.
constexpr uint32_t kRankProbes = 64;
constexpr int kTopDefault = 32;
constexpr int kTopMost = 256;
// Room for one ranked entry. Its longest form, with a 20-digit weight, takes 67 characters.
constexpr size_t kTopBytesPerEntry = 96;
constexpr size_t kReplyBytesExtra = 1024;
constexpr size_t kPathBytes = 512;
constexpr size_t kKeyBytes = 16;

// The used flag marks a taken slot, because address 0 is a key that can occur, for example as the
// ra of a sample taken without a CPU state.
struct RankSlot {
    uint32_t addr;
    uint32_t used;
    uint64_t weight;
};

// Both ends are inclusive. The upper one has 64 bits so that an open end lies above every 32-bit
// frame number.
struct FrameWindow {
    uint32_t lo;
    uint64_t hi;
    bool holds(uint32_t frame) const { return frame >= lo && frame <= hi; }
};

// Calls fn for every kept sample inside the window, oldest first.
template <typename Fn>
void for_each_sample(FrameWindow window, Fn fn) {
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < s_gcp_total; ++seq) {
        const GcpSample& s = s_gcp[seq % kGcpCapacity];
        if (window.holds(s.frame)) fn(seq, s);
    }
}

// Any letter without a case, not just 'f', ranks by function entry.
uint32_t key_address(char key, const GcpSample& s) {
    switch (key) {
        case 'b':
            return s.block;
        case 'r':
            return s.ra;
        case 'n':
            return s.native;
        case 'd':
            return s.disp;
        default:
            return s.fn;
    }
}

// Adds `weight` to the address's slot; false when neither its slot nor a
// free one lies within 64 probes.
bool rank_add(RankSlot* table, uint32_t addr, uint64_t weight) {
    // Dividing by 4 drops the two low bits that are the same for aligned instructions, and the
    // multiplication spreads neighbours apart: 0x80010000 lands in slot 0 and 0x80010004 in slot
    // 14769. The product may wrap; the table size is a power of two, so the remainder is
    // unaffected.
    uint32_t slot = ((addr / 4) * 0x9E3779B1u) % kRankSlots;
    for (uint32_t probe = 0; probe < kRankProbes; ++probe, slot = (slot + 1) % kRankSlots) {
        RankSlot& r = table[slot];
        // A free slot is claimed with weight 0 and then passes the comparison below like an
        // existing one. Slots are never released, so a free one proves that the address is not
        // further along.
        if (!r.used) r = RankSlot{addr, 1, 0};
        if (r.addr != addr) continue;
        r.weight += weight;
        return true;
    }
    return false;
}

// Leaves the JSON object open for the caller's own members, so each caller must add the closing
// brace. With no samples, the frames and cycles print as 0.
void append_summary(char* buf, size_t size, size_t* pos, int id) {
    GcpSample oldest{}, newest{};
    if (s_gcp_total) {
        oldest = s_gcp[guest_cycle_profile_oldest() % kGcpCapacity];
        newest = s_gcp[(s_gcp_total - 1) % kGcpCapacity];
    }
    json_appendf(buf, size, pos,
                 "{\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                 "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                 id, s_period, static_cast<unsigned long long>(s_gcp_total), kGcpCapacity, oldest.frame,
                 newest.frame, static_cast<unsigned long long>(oldest.cycle),
                 static_cast<unsigned long long>(newest.cycle));
}

void reply_ranking(int id, FrameWindow window, const char* key, int top) {
    // The trailing parentheses zero the table, which marks each slot free. Failed allocations
    // return null here and become an "oom" reply, not an exception.
    std::unique_ptr<RankSlot[]> table(new (std::nothrow) RankSlot[kRankSlots]());
    const size_t size = static_cast<size_t>(top) * kTopBytesPerEntry + kReplyBytesExtra;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size]);
    if (!table || !buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    uint64_t rows = 0, weight = 0, drops = 0;
    for_each_sample(window, [&](uint64_t, const GcpSample& s) {
        ++rows;
        weight += s.weight;
        // Weight without a slot is reported as "drops" but stays in the total, so shares are
        // measured against the whole window and may add up to less than 1.
        if (!rank_add(table.get(), key_address(key[0], s), s.weight)) drops += s.weight;
    });
    // The heaviest first; on equal weights the lower slot first.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < kRankSlots; ++i)
        if (table[i].used) order.push_back(i);
    const size_t shown = std::min(order.size(), static_cast<size_t>(top));
    // Sorts slot numbers, not slots, and puts only the first "shown" of them in order.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                      [&](uint32_t a, uint32_t b) {
                          return table[a].weight != table[b].weight ? table[a].weight > table[b].weight
                                                                    : a < b;
                      });
    char escaped[2 * kKeyBytes + 8];
    json_escape_string(escaped, sizeof(escaped), key);
    size_t pos = 0;
    append_summary(buf.get(), size, &pos, id);
    json_appendf(buf.get(), size, &pos,
                 ",\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", escaped,
                 static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weight),
                 static_cast<unsigned long long>(drops));
    for (size_t i = 0; i < shown; ++i) {
        const RankSlot& r = table[order[i]];
        // A slot with 300 of a total of 1200 prints 0.2500. The guard avoids dividing by zero when
        // the samples carry no weight.
        const double share = weight ? static_cast<double>(r.weight) / static_cast<double>(weight) : 0.0;
        json_appendf(buf.get(), size, &pos, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}",
                     i ? "," : "", r.addr, static_cast<unsigned long long>(r.weight), share);
    }
    json_appendf(buf.get(), size, &pos, "]}");
    debug_server_send_line(buf.get());
}

}  // namespace

extern "C" {

uint32_t guest_cycle_profile_install(void) {
    uint32_t period = kGcpDefaultPeriod;
    const char* v = plat_env_cached("PSX_GCP_PERIOD");
    // Base 0 accepts decimal and 0x-prefixed hexadecimal. An unset or empty variable keeps the
    // default, while "0" or text without a number gives 0, which removes the hook.
    if (v && *v) period = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    s_period = period;
    psx_cycle_sample_hook = period ? gcp_record : nullptr;
    psx_cycle_sample_period = period;
    return period;
}

// Overwrites the oldest sample once the ring is full. The total is raised last, so it counts a
// sample only after its fields are written. Without a CPU state ra is stored as 0.
void gcp_record(uint64_t cycle, uint32_t weight, uint64_t) {
    const CPUState* cpu = debug_server_cpu();
    GcpSample& s = s_gcp[s_gcp_total % kGcpCapacity];
    s.cycle = cycle;
    s.frame = static_cast<uint32_t>(s_frame_count);
    s.block = g_psx_last_block;
    s.fn = g_psx_last_fn_entry;
    s.ra = cpu ? cpu->gpr[31] : 0;
    s.native = overlay_loader_native_inprogress();
    s.disp = g_debug_current_func_addr;
    s.weight = weight;
    s.phase = static_cast<uint8_t>(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    ++s_gcp_total;
}

uint32_t guest_cycle_profile_period(void) {
    return s_period;
}

uint64_t guest_cycle_profile_total(void) {
    return s_gcp_total;
}

uint32_t guest_cycle_profile_capacity(void) {
    return kGcpCapacity;
}

// Once the total is 5 beyond the capacity, samples 0 to 4 have been overwritten and this returns
// 5.
uint64_t guest_cycle_profile_oldest(void) {
    return s_gcp_total > kGcpCapacity ? s_gcp_total - kGcpCapacity : 0;
}

// Returns 0 for a number not yet recorded or already overwritten. A null out only asks whether the
// sample is still there.
int guest_cycle_profile_get(uint64_t seq, GcpSample* out) {
    if (seq >= s_gcp_total || seq < guest_cycle_profile_oldest()) return 0;
    if (out) *out = s_gcp[seq % kGcpCapacity];
    return 1;
}

int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint64_t frame_hi, uint64_t* rows,
                                  uint64_t* weight) {
    const int fd = debug_out_open(path, nullptr);
    if (fd < 0) return 0;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        // fdopen did not take over the descriptor, so it is closed here; after success fclose
        // closes it along with the stream.
        close(fd);
        return 0;
    }
    uint64_t n = 0, sum = 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", file);
    for_each_sample(FrameWindow{frame_lo, frame_hi}, [&](uint64_t seq, const GcpSample& s) {
        std::fprintf(file, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n",
                     static_cast<unsigned long long>(seq), static_cast<unsigned long long>(s.cycle), s.frame,
                     s.weight, s.phase, s.flags, s.block, s.fn, s.ra, s.native, s.disp);
        ++n;
        sum += s.weight;
    });
    std::fclose(file);
    // The totals are optional and are written only on success, so the caller's values stay
    // untouched after a failure.
    if (rows) *rows = n;
    if (weight) *weight = sum;
    return 1;
}

void handle_gcp_ring(int id, const char* line) {
    const int lo = json_get_int(line, "frame_lo", 0);
    const int hi = json_get_int(line, "frame_hi", -1);
    // A negative frame_lo becomes 0 and a negative frame_hi, also the default, leaves the window
    // open at the end.
    const FrameWindow window{lo < 0 ? 0u : static_cast<uint32_t>(lo),
                             hi < 0 ? ~0ull : static_cast<uint64_t>(hi)};
    char path[kPathBytes] = {};
    char key[kKeyBytes] = {};
    json_get_str(line, "path", path, sizeof(path));
    json_get_str(line, "key", key, sizeof(key));
    const int top_arg = json_get_int(line, "top", kTopDefault);
    const int top = top_arg <= 0 ? 1 : top_arg > kTopMost ? kTopMost : top_arg;
    // A path takes precedence: the ranking is given only when there is a key and no path. With
    // neither, the reply is the bare summary and the frame window has no effect.
    if (key[0] && !path[0]) {
        reply_ranking(id, window, key, top);
        return;
    }
    char buf[kReplyBytesExtra];
    size_t pos = 0;
    if (path[0]) {
        uint64_t rows = 0, weight = 0;
        if (!guest_cycle_profile_write_csv(path, window.lo, window.hi, &rows, &weight)) {
            debug_server_send_error(id, "cannot open path");
            return;
        }
        append_summary(buf, sizeof(buf), &pos, id);
        json_appendf(buf, sizeof(buf), &pos, ",\"rows\":%llu,\"weight\":%llu}",
                     static_cast<unsigned long long>(rows), static_cast<unsigned long long>(weight));
    } else {
        append_summary(buf, sizeof(buf), &pos, id);
        json_appendf(buf, sizeof(buf), &pos, "}");
    }
    debug_server_send_line(buf);
}

}  // extern "C"
