/*
 * Answers debug-server commands about the guest code the interpreter runs from dirty RAM: it
 * reports counters and the newest log records, and arms or queries freezes, watches and one break.
 * A handler takes its options from the JSON request line, reads or updates state, and replies with
 * a JSON line carrying the request's id. The counters, instruction log and freeze words are
 * globals shared with the interpreter, while the break, snapshots and other watch words are
 * statics here. The break spans three steps: handle_dirty_break_range arms it,
 * debug_server_dirty_break_maybe_pause fires it at a dispatch, and handle_dirty_break_state reads
 * the capture.
 */
#include "debug/server/debug_dirty_diag.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_probe_cmds.h"
#include "debug/server/debug_server.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/dirty_ram.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

extern "C" uint64_t s_frame_count;

namespace {

// Drops the top three address bits, so the cached and uncached views of one location compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// The one-record logs as the commands read them.
struct InsnLog {
    uint64_t seq;
    uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, at,
        k0, k1, current_tcb, task_ptr, task_mode, task_submode, frame;
    uint8_t transferred;
};
struct FlowLog {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
};
struct BlockLog {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};

// The interpreter writes only marker records into its instruction log and
// counts the freeze (its words are the interpreter's); nothing writes a flow
// or block record, and nothing fills the freeze, return-address and s3
// snapshots or reads the gate and the watches: those words live here, where
// the commands arm and read them.
uint64_t s_flow_log_seq = 0;
FlowLog s_flow_log{};
uint64_t s_block_log_seq = 0;
BlockLog s_block_log{};

uint32_t s_insn_freeze_on_target = 0;
// One layout serves two commands, so extra0 and extra1 mean something different in each instance.
// The other fields count only while valid is nonzero; re-arming clears valid alone and leaves the
// old words in place.
struct Snapshot {
    uint32_t valid, pc, insn, extra0, extra1;
    uint32_t gpr[32];
};
Snapshot s_freeze_snap{};   // extra0: tcb
Snapshot s_ra_load_snap{};  // extra0: ra before, extra1: source address
uint32_t s_insn_gate_lo = 0, s_insn_gate_hi = 0, s_ra_load_watch = 0;
// There is no separate armed flag: the watch counts as armed exactly while lo < hi, so the zeroed
// initial state is disarmed.
struct S3Smear {
    uint32_t lo, hi, excl, valid, pc, insn, old_value, new_value, target, frame;
};
S3Smear s_s3{};

// The range is half-open, [lo, hi). Arming zeroes target and the fields after it, a hit fills
// them, and hits adds up across re-arms. handle_dirty_break_range initialises this struct by
// position, so a field added or moved here must be matched there.
struct DirtyBreak {
    int active;
    uint32_t lo, hi;
    uint64_t hits;
    uint32_t target, ra, a0, a1, a2, a3, sp, frame;
};
DirtyBreak s_break{};

// Indexed by MIPS register number, in the same order as gpr: 4 is a0, 29 is sp, 31 is ra.
// regs_text pairs names and values by this index, so the order must not change.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// The newest instruction-log record, when there is one.
bool insn_log(InsnLog* out) {
    if (g_insn_log_seq == 0) return false;
    // The sequence counter is one past the newest record, so the newest sits one slot back,
    // wrapped to the ring size: after five records the counter is 5 and slot 4 is read. The zero
    // test above keeps the subtraction from wrapping on an empty log.
    const InsnLogRecord& r = g_insn_log[(g_insn_log_seq - 1) % kInsnLogRecords];
    *out = InsnLog{};
    // Only these five fields come from the record. The others keep the zeroes set above, so the
    // replies print them as 0x00000000 rather than leaving them out.
    out->seq = r.seq;
    out->pc = r.a;
    out->target = r.b;
    out->frame = r.frame;
    out->transferred = r.kind;
    return true;
}

uint32_t hex_or(const char* line, const char* key, uint32_t fallback) {
    // The fallback stands when the key is absent, which relies on json_get_hex leaving its output
    // alone in that case. The handlers that pass a static straight to json_get_hex lean on the
    // same behaviour to keep the earlier setting.
    uint32_t v = fallback;
    json_get_hex(line, key, &v);
    return v;
}

// Builds the inside of a JSON object without its braces, which the callers' formats supply. The
// text is 19 characters for zero and 18 for each of the other 31 registers, 577 in all, so 1024
// bytes suffice; longer names or more fields need a new sum.
std::string regs_text(const uint32_t* gpr) {
    char out[1024];
    size_t pos = 0;
    for (int i = 0; i < 32; ++i)
        json_appendf(out, sizeof out, &pos, "%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
    return out;
}

// Sends one log reply: `head` already formatted, the record when it passes.
template <typename Put>
void send_log(const char* head, size_t size, bool pass, Put put) {
    // The buffer is megabytes in size, so it lives on the heap rather than the stack. With nothrow
    // a failed allocation gives null, and then no line is sent.
    std::unique_ptr<char[]> out(new (std::nothrow) char[size]);
    if (!out) return;
    size_t pos = 0;
    // head must end with the entries array still open, because the tail written below closes both
    // that array and the object. A record that fails the filter gives an empty array and emitted
    // 0.
    json_appendf(out.get(), size, &pos, "%s", head);
    if (pass) put(out.get(), size, &pos);
    json_appendf(out.get(), size, &pos, "],\"emitted\":%d}", pass ? 1 : 0);
    debug_server_send_line(out.get());
}

void put_insn_reply(char* out, size_t size, size_t* pos, const InsnLog& e) {
    json_appendf(
        out, size, pos,
        "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
        "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%"
        "08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
        "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"at\":\"0x%08X\",\"k0\":\"0x%08X\","
        "\"k1\":\"0x%08X\",\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\","
        "\"task_submode\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
        static_cast<unsigned long long>(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0,
        e.sp, e.ra, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.at, e.k0, e.k1, e.current_tcb,
        e.task_ptr, e.task_mode, e.task_submode, e.frame, e.transferred);
}

// Writes "[", the record when there is one, "]" and a newline to a confined
// file; replies with the file and the entries written.
template <typename Put>
void dump_file(int id, const char* line, const char* fallback, bool available, Put put) {
    char path[512];
    // Without a path in the request the caller's fallback name is used. Either way the name goes
    // through debug_out_fopen, which must stay the only way to open it, since that call applies
    // the output path rules.
    if (!json_get_str(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "%s", fallback);
    const char* why = nullptr;
    std::FILE* f = debug_out_fopen(path, &why);
    // A path turned down by the rules is reported with its own message; other failures to open
    // become "open failed". Nothing has been written at this point.
    if (!f) return debug_server_send_error(id, why == kDebugPathRefused ? kDebugPathRefused : "open failed");
    std::fputc('[', f);
    if (available) put(f);
    std::fputs("]\n", f);
    std::fclose(f);
    char shown[1024];
    // The name may come from the request, so it is escaped before it goes between quotes in the
    // reply. A raw quote or backslash would break the JSON.
    json_escape_string(shown, sizeof shown, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, shown,
                          available ? 1 : 0);
}

}  // namespace

extern "C" {

void debug_server_freeze_dump_dirty_block_json(FILE* file, unsigned count) {
    if (!file) return;
    std::fputc('[', file);
    const BlockLog& e = s_block_log;
    // Sequence numbers start at zero, so the newest record's seq is one less than the counter:
    // with the counter at 1 the record must carry seq 0. A count of 0, an empty log or a record
    // that does not match the counter leaves just "[]".
    if (count >= 1 && s_block_log_seq && e.seq == s_block_log_seq - 1)
        std::fprintf(
            file,
            "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
            "\"frame\":%u}",
            static_cast<unsigned long long>(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.sp,
            e.frame);
    std::fputc(']', file);
}

int debug_server_dirty_break_maybe_pause(uint32_t addr, CPUState* cpu) {
    // Runs before the range test so that the cycle watch sees each dispatch, including those with
    // no break armed. Moving it below the early return would stop it whenever the break is idle.
    cyc_watch_step(addr);
    // Addresses are compared as given, with no segment masking here or where the range is armed. A
    // break on 0x80010000 to 0x80010010 fires for 0x8001000C, but not for 0x80010010 or for
    // 0x0001000C.
    if (!s_break.active || addr < s_break.lo || addr >= s_break.hi) return 0;
    ++s_break.hits;
    // Disarming at the first hit makes the break one-shot; a loop through the same block would
    // otherwise overwrite the capture at its next dispatch.
    s_break.active = 0;
    s_break.target = addr;
    // The register numbers are the MIPS ones: 31 is ra, 4 to 7 are a0 to a3 and 29 is sp. Without
    // a CPU record the hit still counts and the registers read as zero.
    s_break.ra = cpu ? cpu->gpr[31] : 0;
    s_break.a0 = cpu ? cpu->gpr[4] : 0;
    s_break.a1 = cpu ? cpu->gpr[5] : 0;
    s_break.a2 = cpu ? cpu->gpr[6] : 0;
    s_break.a3 = cpu ? cpu->gpr[7] : 0;
    s_break.sp = cpu ? cpu->gpr[29] : 0;
    s_break.frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

void handle_dirty_ram_stats(int id, const char* line) {
    // Bounds are masked only when the request gives them. The default hi therefore stays above
    // every masked address, and an unfiltered request covers the whole table.
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    if (json_get_hex(line, "lo", &lo)) lo &= kPhysMask;
    if (json_get_hex(line, "hi", &hi)) hi &= kPhysMask;
    const int skip = std::max(json_get_int(line, "skip", 0), 0);
    constexpr size_t kSize = 65536;
    std::unique_ptr<char[]> out(new (std::nothrow) char[kSize]);
    if (!out) return debug_server_send_error(id, "oom");
    char* o = out.get();
    size_t pos = 0;
    json_appendf(
        o, kSize, &pos,
        "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
        id, static_cast<unsigned long long>(g_dirty_ram_blocks_run),
        static_cast<unsigned long long>(g_dirty_ram_insns_run),
        static_cast<unsigned long long>(g_dirty_ram_aborts),
        static_cast<unsigned long long>(g_dirty_ram_guard_yields),
        static_cast<unsigned long long>(g_dirty_ram_native_handoffs), dirty_ram_get_bitmap());
    int matching = 0, emitted = 0;
    for (uint32_t i = 0; i < kDirtyPcTableSize; ++i) {
        const DirtyPcEntry& e = g_dirty_ram_pc_table[i];
        // Both sides of the comparison are physical, so a lo of 0x80010000 also finds an entry
        // recorded at 0x00010000. The pc in the reply keeps its unmasked form.
        const uint32_t phys = e.pc & kPhysMask;
        if (!e.pc || !e.hits || phys < lo || phys >= hi) continue;
        // matching goes up before either test, so it counts all matches even when their rows do
        // not fit. The position never shrinks, so the emitted rows are one unbroken run after the
        // skipped ones, and the next page starts at skipped plus emitted: with 700 matches, skip
        // 100 and 400 rows emitted, ask for skip 500. Stopping past 63487 keeps about 2 KB for the
        // fields and bitmaps that follow.
        if (matching++ < skip || pos > 63487) continue;
        json_appendf(
            o, kSize, &pos,
            "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
            "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
            emitted ? "," : "", e.pc, static_cast<unsigned long long>(e.hits),
            static_cast<unsigned long long>(e.insns), static_cast<unsigned long long>(e.entries), e.unit_crc,
            e.unit_valid, e.last_caller_ra);
        ++emitted;
    }
    // skip is capped at the number of matches, so a request past the end, such as skip 300 with
    // 250 matches, reports 250 skipped and 0 emitted.
    json_appendf(
        o, kSize, &pos,
        "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[",
        matching, std::min(skip, matching), emitted);
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // Prints one bitmap through the accessor it is given; the three bitmaps share one word count.
    // A word takes up to 13 characters, and the loop stops once fewer than 65 bytes remain, so a
    // list can end before words entries when the buffer is nearly full.
    const auto word_list = [&](uint32_t (*word)(uint32_t)) {
        for (uint32_t i = 0; i < words && pos <= 65471; ++i)
            json_appendf(o, kSize, &pos, "%s\"0x%08X\"", i ? "," : "", word(i));
    };
    word_list(dirty_ram_get_bitmap_word);
    uint64_t mismatches = 0;
    PsxTextMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    json_appendf(o, kSize, &pos,
                 "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                 "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_"
                 "mismatch\":\"0x%08X\","
                 "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
                 static_cast<unsigned long long>(dirty_ram_text_native_blocked()),
                 static_cast<uint32_t>(dirty_ram_text_diverged_pages()),
                 static_cast<unsigned long long>(mismatches), last.range_start, last.range_length,
                 last.address, last.live_byte, last.reference_byte);
    word_list(dirty_ram_text_modified_bitmap_word);
    json_appendf(o, kSize, &pos, "],\"text_diverged_bitmap_words\":[");
    word_list(dirty_ram_text_diverged_bitmap_word);
    json_appendf(o, kSize, &pos, "]}");
    debug_server_send_line(o);
}

void handle_dirty_ram_unsupported(int id, const char*) {
    char reason[256];
    // The reason pointer may be null, so an empty string stands in for it; the text is escaped
    // because it goes between quotes below.
    json_escape_string(reason, sizeof reason,
                       g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
    // The interpreter keeps no ra, sp or instruction count of the entry.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\","
        "\"entry_ra\":\"0x%08X\",\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\","
        "\"last_insn\":\"0x%08X\",\"reason\":\"%s\"}",
        id, static_cast<unsigned long long>(g_dirty_ram_aborts),
        static_cast<unsigned long long>(g_dirty_ram_unsupported_midblock), g_dirty_ram_last_unsupported_entry,
        0u, 0u, 0u, g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

void handle_dirty_insn_log(int id, const char* line) {
    const uint32_t pc_lo = hex_or(line, "pc_lo", 0), pc_hi = hex_or(line, "pc_hi", 0xFFFFFFFFu);
    const int changed_only = json_get_int(line, "changed_only", 0) != 0;
    InsnLog e{};
    const bool have = insn_log(&e);
    char head[256];
    std::snprintf(
        head, sizeof head,
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"changed_only\":%d,\"entries\":[",
        id, static_cast<unsigned long long>(g_insn_log_seq), have ? 1ull : 0ull, pc_lo, pc_hi, changed_only);
    // The range is half-open and compares the pc unmasked, so bounds must use the same segment as
    // the recorded pc. available tells whether a record exists, while emitted tells whether it
    // also passed this filter.
    const bool pass = have && e.pc >= pc_lo && e.pc < pc_hi && (!changed_only || e.before_s0 != e.after_s0);
    send_log(head, 16u << 20, pass, [&](char* o, size_t n, size_t* p) { put_insn_reply(o, n, p, e); });
}

void handle_dirty_flow_log(int id, const char* line) {
    const uint32_t lo = hex_or(line, "target_lo", 0), hi = hex_or(line, "target_hi", 0xFFFFFFFFu);
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
                  "\"target_hi\":\"0x%08X\",\"entries\":[",
                  id, static_cast<unsigned long long>(s_flow_log_seq), s_flow_log_seq ? 1ull : 0ull, lo, hi);
    // A reference is enough here: send_log calls the writer before it returns, so the record is
    // formatted before the handler ends.
    const FlowLog& e = s_flow_log;
    send_log(
        head, 2u << 20, s_flow_log_seq && e.target >= lo && e.target < hi, [&](char* o, size_t n, size_t* p) {
            json_appendf(
                o, n, p,
                "{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                static_cast<unsigned long long>(e.seq), e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp,
                e.frame);
        });
}

void handle_dirty_block_log(int id, const char* line) {
    const uint32_t lo = hex_or(line, "target_lo", 0), hi = hex_or(line, "target_hi", 0xFFFFFFFFu);
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
                  "\"target_hi\":\"0x%08X\",\"entries\":[",
                  id, static_cast<unsigned long long>(s_block_log_seq), s_block_log_seq ? 1ull : 0ull, lo,
                  hi);
    const BlockLog& e = s_block_log;
    // The nonzero counter is tested first, so the zeroed initial record is not reported as a real
    // one, although its target of 0 would pass the default range.
    send_log(
        head, 4u << 20, s_block_log_seq && e.target >= lo && e.target < hi,
        [&](char* o, size_t n, size_t* p) {
            json_appendf(
                o, n, p,
                "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                "\"t2\":\"0x%08X\",\"frame\":%u}",
                static_cast<unsigned long long>(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.t0,
                e.t1, e.t2, e.frame);
        });
}

void handle_dirty_insn_dump_file(int id, const char* line) {
    InsnLog e{};
    const bool have = insn_log(&e);
    dump_file(id, line, "dirty_insn_log.json", have, [&](std::FILE* f) {
        std::fprintf(
            f,
            "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%"
            "08X\","
            "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u,"
            "\"transferred\":%u}",
            static_cast<unsigned long long>(e.seq), e.pc, e.insn, e.next_pc, e.target, e.before_s0,
            e.after_s0, e.sp, e.ra, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.frame,
            e.transferred);
    });
}

void handle_dirty_block_dump_file(int id, const char* line) {
    const BlockLog& e = s_block_log;
    // Unlike handle_dirty_block_log, the dump applies no target filter: the record is written
    // whenever the counter is nonzero.
    dump_file(id, line, "dirty_block_log.json", s_block_log_seq != 0, [&](std::FILE* f) {
        std::fprintf(
            f,
            "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"frame\":%u}",
            static_cast<unsigned long long>(e.seq), e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2,
            e.sp, e.frame);
    });
}

void handle_dirty_insn_gate(int id, const char* line) {
    // Either bound can be sent alone and the other keeps its value; a request with neither just
    // reports the current pair. The bounds are stored unmasked and unordered.
    json_get_hex(line, "lo", &s_insn_gate_lo);
    json_get_hex(line, "hi", &s_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}", id,
                          s_insn_gate_lo, s_insn_gate_hi);
}

void handle_insn_freeze(int id, const char* line) {
    uint32_t addr = 0;
    // The address is stored in physical form, so 0x80012340 is kept and echoed as 0x00012340.
    // Without addr the earlier address stays and the request only sets nth and restarts the count.
    if (json_get_hex(line, "addr", &addr)) g_insn_freeze_addr = addr & kPhysMask;
    g_insn_freeze_nth = static_cast<uint32_t>(json_get_int(line, "nth", 1));
    // The count and the latch are cleared together, with or without a new address. Otherwise hits
    // from the previous setting would count towards the new nth.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id,
                          g_insn_freeze_addr, g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
        "\"insn_log_seq\":%llu}",
        id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
        static_cast<unsigned long long>(g_insn_log_seq));
}

void handle_insn_freeze_target(int id, const char* line) {
    json_get_hex(line, "target", &s_insn_freeze_on_target);
    // This is the same latch that handle_insn_freeze clears and handle_insn_freeze_status reports,
    // so either command releases a frozen log. It is cleared even when the request has no target.
    g_insn_log_frozen = 0;
    s_freeze_snap.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id,
                          s_insn_freeze_on_target);
}

void handle_insn_freeze_snapshot(int id, const char*) {
    // target in the reply is the value currently set, not part of the snapshot. The registers mean
    // something only when valid is nonzero.
    const Snapshot& s = s_freeze_snap;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
        "\"target\":\"0x%08X\",\"regs\":{%s}}",
        id, s.valid, s.pc, s.insn, s.extra0, s_insn_freeze_on_target, regs_text(s.gpr).c_str());
}

void handle_ra_load_watch(int id, const char* line) {
    // Only a new value discards the snapshot, so a request without one can poll the result
    // repeatedly without losing it.
    if (json_get_hex(line, "value", &s_ra_load_watch)) s_ra_load_snap.valid = 0;
    const Snapshot& s = s_ra_load_snap;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\","
        "\"insn\":\"0x%08X\",\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",\"regs\":{%s}}",
        id, s_ra_load_watch, s.valid, s.pc, s.insn, s.extra0, s.extra1, regs_text(s.gpr).c_str());
}

void handle_s3_smear_watch(int id, const char* line) {
    uint32_t lo = 0;
    // lo decides between setting and polling: without it nothing changes, and a hi or excl sent
    // alone is ignored. A lo without hi sets hi to 0, so lo 0x1000 alone gives an empty range and
    // the reply shows armed false.
    if (json_get_hex(line, "lo", &lo)) {
        s_s3.lo = lo;
        s_s3.hi = hex_or(line, "hi", 0);
        s_s3.excl = hex_or(line, "excl", 0);
        s_s3.valid = 0;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
        "\"call_target\":\"0x%08X\",\"frame\":%u}",
        id, s_s3.lo < s_s3.hi ? "true" : "false", s_s3.lo, s_s3.hi, s_s3.excl, s_s3.valid, s_s3.pc, s_s3.insn,
        s_s3.old_value, s_s3.new_value, s_s3.target, s_s3.frame);
}

void handle_dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    // All checks come before the first write, so a rejected request leaves the current break armed
    // as it was. An empty range, where lo equals hi, is refused because no address could fall in
    // it.
    if (!json_get_hex(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
    if (!json_get_hex(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
    if (lo >= hi) return debug_server_send_error(id, "invalid range");
    // Saved because the assignment below replaces the whole struct: hits is a running total, while
    // the capture from the previous hit is wiped.
    const uint64_t hits = s_break.hits;
    s_break = DirtyBreak{1, lo, hi, hits, 0, 0, 0, 0, 0, 0, 0, 0};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id,
                          lo, hi);
}

void handle_dirty_break_clear(int id, const char*) {
    // Clears just the armed flag, so handle_dirty_break_state can still read the range, the hit
    // total and the last capture.
    s_break.active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dirty_break_state(int id, const char*) {
    const DirtyBreak& b = s_break;
    // active is false both after a hit and after a clear. Arming zeroes target, so a nonzero
    // target shows that the break has fired since it was last armed; hits cannot show this, as it
    // carries over from earlier ones.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
        id, b.active ? "true" : "false", b.lo, b.hi, static_cast<unsigned long long>(b.hits), b.target, b.ra,
        b.a0, b.a1, b.a2, b.a3, b.sp, b.frame);
}

}  // extern "C"
