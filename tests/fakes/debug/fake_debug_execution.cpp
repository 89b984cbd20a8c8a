/*
 * Supplies the execution, profiling, SIO, dirty-RAM, BIOS and GPU diagnostics that debug commands
 * read, without running a machine. Getters answer fixed or scripted values, profiling setters note
 * their arguments in one shared record, and the fake_ functions fill rings and set counts. Many
 * counters have values of their own, so a reply that mixes up two of them shows it. Globals and
 * scripted values last for the whole process, so a test sets the ones it depends on.
 */
#include "tests/fakes/debug/fake_debug_execution.h"

#include "runtime/execution/bios_threads.h"

ThreadCtxRecord g_thread_ctx_ring[kThreadCtxRingSize];
uint64_t g_thread_ctx_ring_seq = 0;

void fake_thread_ctx_add(uint32_t n) {
    // The global sequence advances with i and is not reset, so a second call continues where the
    // first stopped and wraps over the oldest slots.
    for (uint32_t i = 0; i < n; ++i, ++g_thread_ctx_ring_seq) {
        const uint32_t seq = static_cast<uint32_t>(g_thread_ctx_ring_seq);
        // Records come in pairs: sequence 4 and 5 both hold 2 in the second field, with 0 and then
        // 1 in the third. The fourth field, 0x80100000 plus the sequence, tells them apart.
        g_thread_ctx_ring[g_thread_ctx_ring_seq % kThreadCtxRingSize] =
            ThreadCtxRecord{seq,
                            seq / 2,
                            static_cast<uint8_t>(seq & 1),
                            0x80100000u + seq,
                            0x80010000u,
                            0x801FFF00u,
                            0x80020000u,
                            0x404u,
                            0x80030000u};
    }
}

#include "host/frame/frame_telemetry.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/machine/idle_skip.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
FakeProfileCalls s_calls;
std::vector<uint32_t> s_xprobe_targets;
}  // namespace

// Hands out the live record by reference, so a test sees what later setter calls store and can
// also clear it beforehand.
FakeProfileCalls& fake_profile_calls() {
    return s_calls;
}

int32_t g_idle_skip_enabled = 0;
uint64_t g_idle_skip_count = 7;
uint64_t g_idle_skip_cycles = 9000;
uint32_t g_idle_skip_last_pc = 0x80011234u;
uint32_t g_idle_skip_last_quantum = 64;

void ls_set_window(uint32_t lo, uint32_t hi) {
    s_calls.window_lo = lo;
    s_calls.window_hi = hi;
}
void ls_set_record_only(int flag) {
    s_calls.record_only = flag;
}
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_calls.func_lo = lo;
    s_calls.func_hi = hi;
}
void ls_func_set_record_only(int flag) {
    s_calls.func_record_only = flag;
}
size_t ls_get_diverge_json(char* buffer, size_t size) {
    // snprintf returns the length the full text needs, so the result can be larger than size when
    // the text was cut.
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"diverged\":0}"));
}
size_t ls_get_func_json(char* buffer, size_t size) {
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"funcs\":[]}"));
}
int32_t stack_profile_json(char* buf, size_t size) {
    return std::snprintf(buf, size, "{\"cur\":0,\"samples\":[]}");
}
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_calls.xprobe_frame_trip = frame_trip;
    s_calls.xprobe_stk_kb = stk_kb;
    s_calls.xprobe_warmup = warmup;
}
// Replaces the list with the numbers in text. Base 0 accepts decimal, 0x hex and octal with a
// leading 0, and one character of any kind may separate two numbers: "0x10,32" gives 16 and 32.
void dirty_ram_xprobe_watch_set(const char* text) {
    s_xprobe_targets.clear();
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        // No digits were consumed, so going on would loop forever on the same spot. Parsing ends
        // here and keeps what came before: "1,,2" gives only 1.
        if (end == p) break;
        s_xprobe_targets.push_back(static_cast<uint32_t>(v));
        // Steps over the separator but never past the terminator, which is what ends the loop.
        p = *end ? end + 1 : end;
    }
}
int dirty_ram_xprobe_watch_get(int index, uint32_t* addr) {
    // The negative check has to come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (index < 0 || index >= static_cast<int>(s_xprobe_targets.size())) return 0;
    *addr = s_xprobe_targets[static_cast<size_t>(index)];
    return 1;
}
int dirty_ram_xprobe_watch_count(void) {
    return static_cast<int>(s_xprobe_targets.size());
}
int dirty_ram_xprobe_json(char* buf, size_t size) {
    // This text contains line breaks, so code that puts it into a one-line reply has to deal with
    // them.
    return std::snprintf(buf, size, "{\n  \"armed\": 0\n}");
}

// The counters the freeze check gathers: fixed, distinct values.
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/precise/precise_slice.h"

// Each output is optional, and a null pointer skips just that value.
void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count_out, uint32_t* in_exception,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks) {
    if (total_checks) *total_checks = 11;
    if (dispatch_count_out) *dispatch_count_out = 12;
    if (in_exception) *in_exception = 1;
    if (cooldown_left) *cooldown_left = 3;
    if (entries) *entries = 13;
    if (reentry_blocks) *reentry_blocks = 14;
}
// Unlike psx_get_freeze_diag, this writes through all five pointers, so the caller has to pass
// every one.
void sio_get_freeze_diag(int* irq_pending, uint32_t* irq_countdown, uint16_t* stat, uint16_t* ctrl,
                         int* card_active) {
    *irq_pending = 1;
    *irq_countdown = 15;
    *stat = 0x0107;
    *ctrl = 0x1003;
    *card_active = 0;
}
// Reports 16 with a null ring, so only the count may be used and the ring must not be read.
uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index) {
    *ring = nullptr;
    *index = 0;
    return 16;
}
uint32_t sio_get_seq(void) {
    return 17;
}
uint32_t sio_get_mc_max_state(void) {
    return 18;
}
uint32_t sio_get_mc_abort_count(void) {
    return 19;
}
uint32_t sio_get_mc_read_done(void) {
    return 20;
}
uint32_t sio_get_tx_writes(void) {
    return 21;
}
// The counters carry on the numbering of the functions above, from 22 here to 37 further down, so
// a number in a reply leads back to its source. Keep new counters distinct as well.
uint32_t g_async_rfe_resume_pc = 0x80010100u;
uint32_t g_dirty_safe_resume_pc = 0x80010200u;
uint64_t g_async_rfe_fire_count = 22;
uint64_t g_sentinel_reach_dirty = 23;
uint64_t g_sentinel_reach_traps = 24;
uint64_t g_dirty_ram_blocks_run = 25;
uint64_t g_dirty_ram_insns_run = 26;
uint64_t g_dirty_ram_aborts = 27;
uint64_t g_dirty_ram_guard_yields = 28;
uint64_t g_slice_fired = 29;
int g_slice_entry_deliverable = 1;
uint32_t g_slice_last_block = 0x80010300u;
uint32_t g_slice_last_first_pc = 0x80010304u;
uint32_t g_slice_last_first_insn = 0x27BDFFE8u;
uint32_t g_slice_last_committed = 5;
uint32_t g_slice_last_istat = 0x1;
uint32_t g_slice_last_imask = 0xD;
uint32_t g_slice_last_sr = 0x404;
uint64_t g_pczero_count = 30;
uint32_t g_pczero_addr = 0x80010400u;
uint32_t g_pczero_ra = 0x80010408u;
int g_pczero_in_exc = 1;
uint32_t g_pczero_async_pc = 0x80010500u;
uint32_t g_pczero_safe_pc = 0x80010600u;
uint64_t g_nestgate_depth = 31, g_nestgate_rfepend = 32, g_nestgate_escreason = 33, g_nestgate_iec = 34;

#include "runtime/machine/dirty_ram.h"

namespace {
uint32_t s_bitmap_words = 16;
}  // namespace

// Changes only the reported size of the bitmap. The contents stay as they are: word 0 holds 3 and
// the other words read 0.
void fake_dirty_bitmap_words(uint32_t words) {
    s_bitmap_words = words;
}
DirtyPcEntry g_dirty_ram_pc_table[kDirtyPcTableSize];
void fake_dirty_pc_entry(uint32_t slot, uint32_t pc, uint64_t hits) {
    // The values derive from the arguments, so rows can be told apart: slot 3 with 5 hits holds 5,
    // 50, 5 and 0xC0DE0003. The slot must be below kDirtyPcTableSize, as it is not checked.
    g_dirty_ram_pc_table[slot] = DirtyPcEntry{pc, hits, hits * 10, hits, 0xC0DE0000u + slot, 1, 0x80010000u};
}
InsnLogRecord g_insn_log[kInsnLogRecords];
uint64_t g_insn_log_seq = 0;
int g_insn_log_frozen = 0;
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0;
void fake_insn_log_marker(uint32_t pc, uint32_t target, uint8_t transferred) {
    // The full sequence number is stored in the record although the slot wraps, so a reader can
    // tell which lap an entry belongs to.
    g_insn_log[g_insn_log_seq % kInsnLogRecords] = InsnLogRecord{g_insn_log_seq, pc, target, 7, transferred};
    ++g_insn_log_seq;
}
uint64_t g_dirty_ram_native_handoffs = 35;
uint32_t g_dirty_ram_last_unsupported_entry = 0x80010700u;
uint32_t g_dirty_ram_last_unsupported_pc = 0x80010704u;
uint32_t g_dirty_ram_last_unsupported_insn = 0x4A000000u;
// The quotes inside the text make a reply invalid JSON unless they are escaped.
const char* g_dirty_ram_last_unsupported_reason = "cop2 \"move\"";
uint64_t g_dirty_ram_unsupported_midblock = 36;
uint32_t dirty_ram_get_bitmap(void) {
    return 0x00000003u;
}
uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    // Word 0 matches dirty_ram_get_bitmap, so both ways of reading the map agree that bits 0 and 1
    // are set.
    return index == 0 ? 3u : 0u;
}
uint32_t dirty_ram_get_bitmap_word_count(void) {
    return s_bitmap_words;
}
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    // Sets bit 4 of word 1, which is bit 36 of the whole map, so a reader that looks at the first
    // word alone misses it.
    return index == 1 ? 0x10u : 0u;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t) {
    return 0;
}
uint64_t dirty_ram_text_native_blocked(void) {
    return 37;
}
uint64_t dirty_ram_text_diverged_pages(void) {
    return 2;
}
void dirty_ram_text_exact_mismatch_stats(uint64_t* out_count, PsxTextMismatch* out_record) {
    if (out_count) *out_count = 1;
    if (out_record) *out_record = PsxTextMismatch{0x10000, 0x800, 0x10040, 0x12, 0x34};
}

#include "runtime/execution/bios_hle.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/machine/memory.h"
#include "setup/bios_registry.h"

namespace {
uint64_t s_hle_total = 0, s_hle_oldest = 0;
BiosHleRecord s_hle_record{};
// The image name contains quotes, which a JSON reply has to escape.
PsxBiosImageInfo s_bios_info{0x500,       0x8000, 0x10000,    0xBFC00000u,      0x80001234u, 524288,
                             0x1234ABCDu, 0,      "0123abcd", "test \"image\"", 1,           0};
uint32_t s_bios_loaded = 0;
int s_uploads = 0, s_reads = 0;
}  // namespace

// Makes sequence numbers from oldest up to but not including n available: with n 10 and oldest 3,
// entries 3 to 9 are found and the rest give null.
void fake_hle_calls(uint64_t n, uint64_t oldest) {
    s_hle_total = n;
    s_hle_oldest = oldest;
}
uint64_t psx_hle_ring_seq(void) {
    return s_hle_total;
}
const BiosHleRecord* psx_hle_ring_entry(uint64_t seq) {
    if (seq < s_hle_oldest || seq >= s_hle_total) return nullptr;
    // There is a single record, rebuilt on each successful call, so the pointer returned before
    // now shows the new entry; copy it to compare two. Sequence 7 gives 700 and 705, then 1 for 7
    // % 3 and 1 for 7 % 2.
    s_hle_record = BiosHleRecord{seq,
                                 seq * 100,
                                 seq * 100 + 5,
                                 0xA0,
                                 static_cast<uint32_t>(seq % 3),
                                 {1, 2, 3, 4},
                                 0x80010000u,
                                 0,
                                 1,
                                 0x80100000u,
                                 static_cast<uint8_t>(seq % 2),
                                 0};
    return &s_hle_record;
}
const char* psx_bios_hle_backend_name(void) {
    return "openbios";
}
int psx_bios_hle_boot_skip_enabled(void) {
    return 1;
}
int psx_bios_hle_boot_turbo_active(void) {
    return 0;
}
// Sets the sum kept with the image and the sum of the loaded BIOS separately, so a test can make
// them agree or differ.
void fake_bios_sums(uint32_t image_wordsum, uint32_t loaded) {
    s_bios_info.image_wordsum = image_wordsum;
    s_bios_loaded = loaded;
}
const PsxBiosImageInfo* psx_bios_active_image_info(void) {
    return &s_bios_info;
}
uint32_t memory_get_bios_checksum(void) {
    return s_bios_loaded;
}
void fake_gpu_histories(int uploads, int reads) {
    s_uploads = uploads;
    s_reads = reads;
}
int gpu_get_a0_count(void) {
    return s_uploads;
}
// The outputs are written for any index; only the return value says whether the entry exists. x is
// 16 times the index, so entry 3 is at 48.
int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* first_word,
                       uint32_t* second_word, uint32_t* word_count) {
    *x = static_cast<uint16_t>(i * 16);
    *y = 2;
    *w = 16;
    *h = 1;
    *first_word = 0x11111111u;
    *second_word = 0x22222222u;
    *word_count = 8;
    return i < s_uploads;
}
int gpu_get_a0_extra(int i, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d, uint8_t block[40]) {
    *a = 0x80020000u + i;
    *b = 0x801FFF00u;
    *c = 0x80020100u;
    *d = 0x51u;
    // Fills the 40 bytes as ten groups of four equal bytes, 0 to 9, so a group read as a 32-bit
    // word is the same in either byte order.
    for (int k = 0; k < 40; ++k) block[k] = static_cast<uint8_t>(k / 4);
    return i < s_uploads;
}
int gpu_get_a0_src(int i, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
    *a = 0x52u;
    *b = 0xA0u;
    *c = 0xA1u;
    *d = 60;
    return i < s_uploads;
}
uint64_t gpu_get_c0_total(void) {
    // Stays 300 above the count still held: 5 reads give a total of 305, as if 300 older ones had
    // left the history.
    return static_cast<uint64_t>(s_reads) + 300;
}
int gpu_get_c0_count(void) {
    return s_reads;
}
int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t values[6]) {
    *x = 0;
    *y = static_cast<uint16_t>(i);
    *w = 2;
    *h = 2;
    // The six values are the same for every entry, so only y, which is the index, tells entries
    // apart here.
    const uint32_t v[6] = {0xAAAA0000u, 0xBBBB0000u, 0, 0, 2, 0};
    for (int k = 0; k < 6; ++k) values[k] = v[k];
    return i < s_reads;
}
// Frames run from 100 upwards, so entry 2 is frame 102. There is no range check; whether the entry
// exists comes from gpu_get_c0_history.
uint32_t gpu_get_c0_frame(int i) {
    return 100u + static_cast<uint32_t>(i);
}
