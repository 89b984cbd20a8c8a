/*
 * Finds two widescreen-related code patterns in guest RAM by examining the instruction words
 * around a pc. For backdrops, ws_backdrop_step fills the shared s_window, and
 * psx_ws_backdrop_kind_at looks there for a camera value multiplied by a constant and for the two
 * instructions that derive registers from the result. On a match the step carries out the
 * instruction itself with a changed value. ws_cull_site uses a window of its own and leaves the
 * decision to psx_ws_func_has_screen_cull. Both cache their answers, including negative ones, by
 * pc, code generation and instruction word.
 */
#include "runtime/execution/ws_detectors.h"

#include <string.h>

#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interp_internal.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/memory.h"

namespace {

// Must stay a power of two, because the cache index is formed with kCacheSize - 1 as a mask.
constexpr uint32_t kCacheSize = 8192;
constexpr uint32_t kBackdropWindowMax = 258;
constexpr uint32_t kCullWindowMax = 257;
constexpr uint32_t kMagic = 0x66666667u;
constexpr uint32_t kCameraHalf = 0x1F800176u;
constexpr uint32_t kScratchCameraWord = 0x1F800174u;
constexpr int kResultTable = 32;

struct BackdropEntry {
    uint32_t pc, gen, word;
    int8_t kind;
    int16_t value;
};
struct CullEntry {
    uint32_t pc, gen, word;
    uint8_t result;
    uint8_t valid;
};
struct SiteResult {
    uint32_t address, kind, value;
};

BackdropEntry s_bd_cache[kCacheSize];
CullEntry s_cull_cache[kCacheSize];
// Scratch window shared by the backdrop helpers, which address instructions by index; word i lies
// at physical address s_window_base + 4 * i.
uint32_t s_window[kBackdropWindowMax];
uint32_t s_window_base = 0;  // guest physical address of word 0
int s_window_count = 0;
SiteResult s_results[kResultTable];
int s_result_count = 0;

using interp::fn_of;
using interp::op_of;
using interp::rd_of;
using interp::rs_of;
using interp::rt_of;

uint32_t ram_word(uint32_t phys) {
    return psx_le_load(memory_get_ram_ptr() + (phys & g_psx_ram_mask & ~3u), 4);
}

uint32_t word_now(uint32_t pc) {
    return ram_word(pc & 0x1FFFFFFFu);
}

// Copies the words around p, clipped to RAM, and returns how many. For p = 0x10000 with 0x200
// below and 0x204 above it reads 0xFE00 up to 0x10204, or 257 words. An address beyond RAM gives
// an empty window. It also overwrites s_window_base.
int fill_window(uint32_t p, uint32_t below, uint32_t above, uint32_t max_words, uint32_t* out) {
    // Raising p to at least below prevents unsigned wraparound: p = 0x100 starts at 0.
    uint32_t lo = (p > below ? p : below) - below;
    uint32_t hi = p + above < g_psx_ram_size ? p + above : g_psx_ram_size;
    lo &= ~3u;
    int n = 0;
    for (uint32_t a = lo; a < hi && (uint32_t)n < max_words; a += 4) out[n++] = ram_word(a);
    s_window_base = lo;
    return n;
}

// REGIMM (1) and BEQ to BGTZ (4 to 7) are the PC-relative branches, whose low half is a signed
// word offset.
bool is_branch(uint32_t w) {
    uint32_t op = op_of(w);
    return op == 1 || (op >= 4 && op <= 7);
}

// Register written by w, or -1; JAL/JALR report through `call`.
int writes(uint32_t w, bool* call) {
    uint32_t op = op_of(w);
    *call = false;
    // Everything above this value has opcode 39 or higher, past the CPU loads, and counts as
    // writing no general register.
    if (w > 0x9BFFFFFFu) return -1;
    if (op == 0) {
        uint32_t fn = fn_of(w);
        if (fn == 9) {
            *call = true;
            return (int)rd_of(w);
        }
        // Shifts, MFHI, MFLO and the ALU group write rd; MULT, DIV, MTHI and MTLO do not. A NOP
        // reports register 0, which the callers settle before they search.
        if (fn <= 7 || fn == 16 || fn == 18 || (fn >= 32 && fn <= 43)) return (int)rd_of(w);
        return -1;
    }
    if (op == 3) {
        *call = true;
        return 31;
    }
    if ((op == 16 || op == 18) && rs_of(w) <= 2) return (int)rt_of(w);
    if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) return (int)rt_of(w);
    return -1;
}

// Index of the instruction that last wrote reg before index k; -1 when none.
int find_def(int k, int low, uint32_t reg, int* crossings) {
    int i = k - 1;
    while (i >= low) {
        // With a J at 10 and its delay slot at 11, index 12 is not reached by falling through. A
        // branch at 4 with offset 7 targets 4 + 1 + 7 = 12, so the search resumes at 5, that
        // branch's delay slot. No such branch, or several, leaves the definition ambiguous.
        if (i - 1 >= low && op_of(s_window[i - 1]) == 2) {
            // Reached only by a branch: follow the one branch that targets k.
            int found = -1, count = 0;
            for (int b = low; b < s_window_count; b++)
                if (is_branch(s_window[b]) && b + 1 + (int)(int16_t)(s_window[b] & 0xFFFF) == i + 1) {
                    found = b;
                    count++;
                }
            if (count != 1) return -1;
            (*crossings)++;
            i = found + 1;
            continue;
        }
        bool call = false;
        int w = writes(s_window[i], &call);
        // A callee may change any register outside s0 to s7 (16 to 23), so the search passes a
        // call for those registers alone.
        if (call && !(reg >= 16 && reg <= 23)) return -1;
        if (w == (int)reg && !(call && op_of(s_window[i]) == 3)) return i;
        i--;
    }
    return -1;
}

// Resolves a register to a constant by walking back through LUI, ADDIU, ORI and moves. LUI 0x6666
// followed by ORI 0x6667 gives 0x66666667. Each definition and each crossed branch uses up one
// unit of depth; on failure *value is untouched.
bool constant_of(int index, int low, uint32_t reg, int depth, uint32_t* value) {
    if (reg == 0) {
        *value = 0;
        return true;
    }
    if (depth <= 0) return false;
    int crossings = 0;
    int d = find_def(index, low, reg, &crossings);
    if (d < 0 || depth - crossings <= 0) return false;
    int left = depth - 1 - crossings;
    uint32_t w = s_window[d], op = op_of(w);
    if (op == 15) {
        *value = (w & 0xFFFF) << 16;
        return true;
    }
    // With the budget spent, only an ADDIU from register 0 still resolves, since like LUI it needs
    // no further lookup.
    if (left <= 0 && !(op == 9 && rs_of(w) == 0)) return false;
    uint32_t base = 0;
    if (op == 9) {
        if (rs_of(w) && !constant_of(d, low, rs_of(w), left, &base)) return false;
        *value = base + interp::imm_s(w);
        return true;
    }
    if (op == 13) {
        if (rs_of(w) && !constant_of(d, low, rs_of(w), left, &base)) return false;
        *value = base | (w & 0xFFFF);
        return true;
    }
    if (op == 0 && (fn_of(w) == 0x21 || fn_of(w) == 0x25)) {
        uint32_t a = rs_of(w), b = rt_of(w);
        // An ADDU or OR with two real sources is not a move and is not evaluated.
        if (a && b) return false;
        return constant_of(d, low, a ? a : b, left, value);
    }
    return false;
}

// Tells whether a register comes from a halfword load at kCameraHalf, followed back through
// additions, moves and subtractions. The load address must itself resolve to a constant, such as
// LUI 0x1F80 plus offset 0x176.
bool camera_of(int index, int low, uint32_t reg, int depth) {
    if (depth <= 0 || reg == 0) return false;
    int crossings = 0;
    int d = find_def(index, low, reg, &crossings);
    if (d < 0) return false;
    uint32_t w = s_window[d], op = op_of(w);
    if (op == 33 || op == 37) {
        uint32_t base = 0;
        return constant_of(d, low, rs_of(w), 3, &base) && base + interp::imm_s(w) == kCameraHalf;
    }
    if (op == 8 || op == 9) return camera_of(d, low, rs_of(w), depth - 1);
    if (op == 0 && (fn_of(w) == 0x21 || fn_of(w) == 0x23 || fn_of(w) == 0x25)) {
        if (fn_of(w) == 0x25 && rs_of(w) && rt_of(w)) return false;
        if (camera_of(d, low, rs_of(w), depth - 1)) return true;
        // For SUBU only the minuend is followed; a camera value being subtracted does not count.
        return fn_of(w) != 0x23 && camera_of(d, low, rt_of(w), depth - 1);
    }
    return false;
}

// The first result for an address wins, and further ones are dropped once the table is full.
void add_result(uint32_t address, uint32_t kind, uint32_t value) {
    for (int i = 0; i < s_result_count; i++)
        if (s_results[i].address == address) return;
    if (s_result_count < kResultTable) s_results[s_result_count++] = {address, kind, value};
}

bool is_move_from(uint32_t w, uint32_t m, uint32_t* dest) {
    if (op_of(w) != 0 || (fn_of(w) != 0x21 && fn_of(w) != 0x25)) return false;
    bool from = (rs_of(w) == m && rt_of(w) == 0) || (rt_of(w) == m && rs_of(w) == 0);
    *dest = rd_of(w);
    return from && rd_of(w) != m;
}

// Two sites deriving registers from M after the SRA at index s.
void scan_sites(int s, uint32_t m) {
    // Looks at the eight words after the SRA; a J shortens this to the two words behind it.
    int end = s + 9 < s_window_count ? s + 9 : s_window_count;
    int found = 0;
    uint32_t first_reg = 0, imm[2] = {0, 0}, addr[2] = {0, 0};
    for (int i = s + 1; i < end && found < 2; i++) {
        uint32_t w = s_window[i], op = op_of(w), dest = 0;
        if (op == 2 && i + 3 < end) end = i + 3;
        if ((op == 8 || op == 9) && rs_of(w) == m) {
            // An instruction that overwrites M, or reuses the first site's register, breaks the
            // pattern, so no result is stored.
            if (rt_of(w) == m) return;
            if (found == 1 && rt_of(w) == first_reg) return;
            imm[found] = interp::imm_s(w);
            addr[found] = s_window_base + 4 * (uint32_t)i;
            if (found == 0) first_reg = rt_of(w);
            found++;
            continue;
        }
        if (is_move_from(w, m, &dest)) {
            if (found == 1 && dest == first_reg) return;
            imm[found] = 0;
            addr[found] = s_window_base + 4 * (uint32_t)i;
            if (found == 0) {
                first_reg = dest;
                // The compared word is SLL M, M, 16. It would otherwise end the scan as a write to
                // M, so the scan jumps ahead, resumes six words after the move and gets a fresh
                // range of eight words.
                if (i + 5 < s_window_count && s_window[i + 1] == ((m << 16) | (m << 11) | (16 << 6))) {
                    i += 5;
                    end = i + 9 < s_window_count ? i + 9 : s_window_count;
                }
            }
            found++;
            continue;
        }
        bool call = false;
        int wr = writes(w, &call);
        // Before the first site M may still be adjusted, so tracking moves on to the destination
        // of such an ADDU or SUBU.
        if (found == 0 && op == 0 &&
            ((fn_of(w) == 0x21 && rs_of(w) && rt_of(w)) ||
             (fn_of(w) == 0x23 && (rs_of(w) == m || rt_of(w) == m)))) {
            m = rd_of(w);
            continue;
        }
        if (wr >= 0 && ((uint32_t)wr == m || (found && (uint32_t)wr == first_reg))) return;
    }
    if (found < 2 || imm[0] == imm[1]) return;
    int32_t d = (int32_t)(imm[1] - imm[0]);
    uint32_t mag = (uint32_t)(d < 0 ? -d : d);
    // The site with the smaller immediate gets kind 1 and the other kind 2, both with the distance
    // as value. Immediates 0 and 5 give kinds 1 and 2 with 5; 4 and -1 give kinds 2 and 1, also
    // with 5.
    uint32_t k1 = d < 1 ? 2 : 1;
    add_result(addr[0], k1, mag);
    add_result(addr[1], k1 == 1 ? 2 : 1, mag);
}

// Matches MULT of the camera value by kMagic, then MFHI, then SRA by 5, which together divide by
// 80: 800 gives 10. The operands may come in either order.
void try_mult(int i) {
    uint32_t w = s_window[i];
    uint32_t a = rs_of(w), b = rt_of(w);
    int low = i - 47 > 0 ? i - 47 : 0;
    uint32_t c = 0;
    bool ok = (constant_of(i, low, a, 3, &c) && c == kMagic && camera_of(i, 0, b, 8)) ||
              (constant_of(i, low, b, 3, &c) && c == kMagic && camera_of(i, 0, a, 8));
    if (!ok) return;
    int end = i + 17 < s_window_count ? i + 17 : s_window_count;
    int k = -1;
    for (int j = i + 1; j < end; j++) {
        uint32_t x = s_window[j], op = op_of(x);
        // A branch or jump before the SRA ends the match, since the sequence must be straight
        // code.
        if (op >= 1 && op <= 7) return;
        if (op == 0 && fn_of(x) == 16 && k < 0) {
            k = (int)rd_of(x);
            continue;
        }
        if (k >= 0 && op == 0 && fn_of(x) == 3 && rt_of(x) == (uint32_t)k && ((x >> 6) & 31) == 5) {
            scan_sites(j, rd_of(x));
            return;
        }
    }
}

}  // namespace

extern "C" {

int g_ws_bd_from_interp = 0;
int g_ws_backdrop_lo = 0;
int g_ws_backdrop_hi = 0;

// Addresses up to 0x7FFFFF are folded into RAM by its mask; higher ones give all ones.
uint32_t sxy_fold_word(uint32_t address) {
    if (address > 0x7FFFFFu) return 0xFFFFFFFFu;
    return ram_word(address);
}

int psx_ws_bd_constant(int index, int low, uint32_t reg, int depth, uint32_t* value) {
    uint32_t v = 0;
    if (!constant_of(index, low, reg, depth, &v)) return 0;
    if (value) *value = v;
    return 1;
}

int psx_ws_bd_camera(int index, int low, uint32_t reg, int depth) {
    return camera_of(index, low, reg, depth) ? 1 : 0;
}

// The caller must have put count words into s_window first. The whole window is analysed, because
// a site's role depends on its partner, and then pc is looked up among the results; 0 means no
// site.
int psx_ws_backdrop_kind_at(uint32_t count, uint32_t window_base, uint32_t pc, int32_t* value) {
    s_window_count = (int)count;
    s_window_base = window_base;
    s_result_count = 0;
    for (int i = 0; i < s_window_count; i++) {
        uint32_t w = s_window[i];
        // A MULT of a register by itself cannot be camera times constant and is skipped.
        if (op_of(w) == 0 && fn_of(w) == 0x18 && rs_of(w) != rt_of(w)) try_mult(i);
    }
    uint32_t p = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_result_count; i++)
        if (s_results[i].address == p) {
            if (value) *value = (int32_t)s_results[i].value;
            return (int)s_results[i].kind;
        }
    return 0;
}

// Returns 1 when the instruction has been carried out here, with its destination written, and 0
// when pc is no backdrop site.
int ws_backdrop_step(CPUState* cpu, uint32_t pc, uint32_t insn) {
    BackdropEntry& e = s_bd_cache[(pc >> 2) & (kCacheSize - 1)];
    // Comparing the generation and the word as well as the pc forces a new analysis after guest
    // code has changed.
    if (e.pc != pc || e.gen != g_dirty_ram_code_gen || e.word != insn) {
        uint32_t p = pc & 0x1FFFFFFFu;
        int n = fill_window(p, 0x200, 0x204, kBackdropWindowMax, s_window);
        int32_t value = 0;
        int kind = psx_ws_backdrop_kind_at((uint32_t)n, s_window_base, p, &value);
        e = {pc, g_dirty_ram_code_gen, insn, (int8_t)kind, (int16_t)value};
    }
    if (e.kind == 0) return 0;
    bool immediate = op_of(insn) == 8 || op_of(insn) == 9;
    uint32_t x = immediate ? cpu->gpr[rs_of(insn)] + interp::imm_s(insn)
                           : (rt_of(insn) ? cpu->gpr[rt_of(insn)] : cpu->gpr[rs_of(insn)]);
    uint32_t dest = immediate ? rt_of(insn) : rd_of(insn);
    g_ws_bd_from_interp = 1;
    int32_t result = psx_ws_backdrop_value((int32_t)x, 2, e.value);
    cpu->gpr[dest] = (uint32_t)result;
    // The destination may be register 0, which must read as 0 again.
    cpu->gpr[0] = 0;
    int32_t count = (int16_t)(cpu->gpr[23] & 0xFFFF);
    // Reads one byte through an aligned word: with gpr 16 at 0x80010002 the byte address is
    // 0x80010005, so the word at 0x80010004 is shifted right by 8.
    uint32_t byte = cpu->read_word((cpu->gpr[16] + 3) & ~3u) >> (8 * ((cpu->gpr[16] + 3) & 3)) & 0xFF;
    int32_t scratch = (int16_t)(cpu->read_word(kScratchCameraWord) >> 16);
    psx_ws_backdrop_ring_note(s_frame_count, pc, e.kind, e.value, (int32_t)x, result, count, cpu->gpr[20],
                              byte, scratch);
    // The count picks the word to read, so it is bounded first; a count of 3 reads at gpr 20 + 12.
    // Outside the range the earlier bounds stay in place.
    if (count >= 1 && count <= 256) {
        g_ws_backdrop_lo = (int)cpu->gpr[20];
        g_ws_backdrop_hi =
            (int)(cpu->gpr[20] + 0x400 + cpu->read_word(cpu->gpr[20] + 4 + (uint32_t)(count - 1) * 4));
    }
    return 1;
}

int ws_cull_site(uint32_t pc) {
    CullEntry& e = s_cull_cache[(pc >> 2) & (kCacheSize - 1)];
    uint32_t word = word_now(pc);
    if (e.valid && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) return e.result;
    uint32_t window[kCullWindowMax];
    // fill_window changes the shared base, which must go on matching s_window, so it is put back;
    // the words themselves go to the local array.
    uint32_t saved_base = s_window_base;
    int n = fill_window(pc & 0x1FFFFFFFu, 512, 512, kCullWindowMax, window);
    s_window_base = saved_base;
    uint8_t result = psx_ws_func_has_screen_cull(window, (uint32_t)n) ? 1 : 0;
    e = {pc, g_dirty_ram_code_gen, word, result, 1};
    return result;
}

// The window and the result table need no clearing, because psx_ws_backdrop_kind_at sets their
// counts at the start of a scan.
void ws_detectors_reset(void) {
    memset(s_bd_cache, 0, sizeof(s_bd_cache));
    memset(s_cull_cache, 0, sizeof(s_cull_cache));
    g_ws_bd_from_interp = 0;
}

}  // extern "C"
