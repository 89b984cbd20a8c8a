// Cull and clip evaluators: each widens one of the game's own 4:3 screen
// tests by the culling margin, the number of extra pixels the widened picture
// shows on each side. With a margin of 0 every evaluator gives exactly the
// plain instruction's result.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "runtime/machine/fatal.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_sites_internal.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/gte_correction.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int32_t kHalf320 = 160;

// Guest values often carry a signed 16-bit coordinate in the low half; the upper half is ignored.
int32_t sx16(uint32_t v) {
    return static_cast<int16_t>(v & 0xFFFFu);
}
// Keeps the low 32 bits, as a guest register would, instead of saturating.
int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}
// (p + q / 2) / q for p >= 0, -((q / 2 - p) / q) below: halves away from zero.
int64_t div_round_away(int64_t p, int64_t q) {
    return p >= 0 ? (p + q / 2) / q : -((q / 2 - p) / q);
}

int32_t half_width() {
    const int w = ws_disp_w();
    // Widths below 64 are taken as not yet set up. The fallback also keeps the divisors built from
    // this value away from zero.
    return w >= 64 ? w / 2 : kHalf320;
}

// ---- native-wide NCLIP sites ----
struct NclipSite {
    uint32_t addr, word;
    uint8_t previous;
};
NclipSite s_nclip[kWsSiteCap];
int32_t s_nclip_n = 0;
NclipSite s_nclip_zero[kWsSiteCap];
int32_t s_nclip_zero_n = 0;
uint64_t s_nclip_rescues = 0;

// A bad list is a programming error of the caller, so it halts and does not return; the checks
// that call it rely on that.
[[noreturn]] void nclip_caller_error(const char* what, int32_t value) {
    std::fprintf(stderr, "quelvaron: native-wide NCLIP sites: %s (%d)\n", what, value);
    psx_fatal_halt("invalid native-wide NCLIP site list");
}

bool is_blez(uint32_t w) {
    return (w >> 26) == 6;
}
bool is_nclip_branch(uint32_t w) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 0x1F;
    // Opcode 1 covers several branches told apart by rt. Only BLTZ (0) and BGEZ (1) pass, which
    // leaves out the forms that also write the return address.
    if (op == 1) return rt == 0 || rt == 1;
    return (op == 6 || op == 7) && rt == 0;
}
int32_t check_nclip_list(const uint32_t* addresses, const uint32_t* words, int32_t count) {
    if (count < 0 || count > kWsSiteCap) nclip_caller_error("bad count", count);
    // A null list is accepted with a count of 0, which is how a list is emptied.
    if (count > 0 && (!addresses || !words)) nclip_caller_error("null list", count);
    return count;
}

// The word must match as well as the address, so a site stops applying when other code is loaded
// at the same place.
const NclipSite* find_nclip(const NclipSite* table, int32_t n, uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < n; ++i)
        if (table[i].addr == p && table[i].word == word) return &table[i];
    return nullptr;
}

// ---- automatic BLTZ detector ----
constexpr uint32_t kCacheEntries = 8192;
constexpr int32_t kScanWords = 257;
// One entry of a direct-mapped cache over the detector's verdicts. It holds only for the same pc,
// code generation and instruction word.
struct CullCacheEntry {
    uint32_t pc, gen, word;
    uint8_t decision;
};
CullCacheEntry s_cache[kCacheEntries];
uint32_t s_scan[kScanWords];
uint64_t s_scans = 0;

bool is_slti_any(uint32_t w) {
    const uint32_t op = w >> 26;
    return op == 10 || op == 11;
}
bool width_imm(uint32_t w) {
    return psx_ws_is_cull_w_imm(static_cast<int32_t>(w & 0xFFFFu)) != 0;
}

// Decides whether an unlisted BLTZ belongs to a screen cull by looking at the code around it. The
// scan reads up to 256 words, so the result is cached until the code generation changes.
bool automatic_bltz(uint32_t pc) {
    const uint32_t p = pc & kPhysMask;
    if (p >= g_psx_ram_size) return false;
    const uint32_t word = ws_read_word(p);
    CullCacheEntry& e = s_cache[(pc >> 2) & (kCacheEntries - 1)];
    if (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) return e.decision != 0;
    ++s_scans;
    // The window reaches 128 words to each side. Raising p to at least 0x200 before subtracting
    // stops an unsigned wrap near address 0: for p = 0x100, lo is 0 and k is 64, while p = 0x1000
    // gives lo 0xE00 and k 128.
    const uint32_t lo = std::max(p, 0x200u) - 512;
    const uint32_t hi = std::min(p + 512, g_psx_ram_size);
    int32_t n = 0;
    for (uint32_t a = lo; a < hi && n < kScanWords; a += 4) s_scan[n++] = ws_read_word(a);
    const int32_t k = static_cast<int32_t>((p - lo) / 4);
    const bool d =
        psx_ws_func_has_screen_cull(s_scan, static_cast<uint32_t>(n)) && psx_ws_cull_bltz_at(s_scan, n, k);
    e = {pc, g_dirty_ram_code_gen, word, static_cast<uint8_t>(d ? 1 : 0)};
    return d;
}

// ---- screen positions the GTE projected, one stamp per position ----
constexpr int kSxyRows = 512, kSxyCols = 1024;
uint16_t s_sxy[kSxyRows * kSxyCols];
int32_t s_sxy_tracking = 0;

uint32_t sxy_index(int x, int y) {
    // Maps x from -512 to 511 and y from -256 to 255 to distinct cells; coordinates outside wrap
    // around. The origin lands at (256 << 10) | 512 = 262656.
    return (static_cast<uint32_t>((y + 256) & 0x1FF) << 10) | static_cast<uint32_t>((x + 512) & 0x3FF);
}

}  // namespace

extern "C" {

int32_t gpu_ws_set_gte_sxy_tracking(int32_t on) {
    s_sxy_tracking = on != 0;
    return s_sxy_tracking;
}
void gpu_ws_note_gte_sxy(int x, int y) {
    // Stamps are needed only while the picture is squeezed, so the work is skipped at a 1/1 ratio
    // and for scenes shown at 4:3.
    if (!s_sxy_tracking || g_ws.xnum == g_ws.xden) return;
    if (g_ws.mode != kWsOff && (gpu_ws_native_scene_accepts() || gpu_ws_present_native_43())) return;
    // Bit 15 marks the cell as written, so that 0 can mean never stamped; 15 bits of the frame
    // number remain.
    s_sxy[sxy_index(x, y)] = static_cast<uint16_t>((ws_frame() & 0xFFFFu) | 0x8000u);
}
int gpu_ws_gte_sxy_recent(int x, int y) {
    if (!s_sxy_tracking) return 0;
    const uint16_t stamp = s_sxy[sxy_index(x, y)];
    // Masking off bit 15 removes the marker and handles the wrap. A stamp of 0xFFFF from frame
    // 0x17FFF, read in frame 0x18002, gives an age of 3. Positions up to 8 frames old count as
    // recent.
    return stamp != 0 && ((ws_frame() - stamp) & 0x7FFFu) <= 8 ? 1 : 0;
}

// ---- margins ----
int psx_ws_x_margin(void) {
    // When widening is limited to the local view, everything outside that view's scope sees plain
    // 4:3 tests.
    if (g_ws.local_view_only && !g_ws.local_view_scope) return 0;
    const WsSiteRecords& r = g_ws_sites;
    if (r.margin_override >= 0) return r.margin_override;
    if (g_ws.mode == kWsNativeWide && ws_wider_than_43()) {
        // Uses the configured offset, not the scene-dependent one, so native-wide culling does not
        // depend on how the current scene is presented.
        int32_t m = ws_nw_configured_offset();
        if (gpu_ws_view_active()) m *= 2;
        return m + r.guard_pixels;
    }
    if (g_ws.xnum == g_ws.xden) return 0;
    if (g_ws.mode != kWsOff && (gpu_ws_native_scene_accepts() || gpu_ws_present_native_43())) return 0;
    const int32_t h = half_width();
    // A squeezed picture shows 1 / ratio times the width. With a ratio of 3/4 and half width 160
    // this is (160 + 1) / 3 = 53 extra pixels per side, before the guard.
    return ((g_ws.xden - g_ws.xnum) * h + g_ws.xnum / 2) / g_ws.xnum + r.guard_pixels;
}
int psx_ws_activation_margin(void) {
    const int m = psx_ws_x_margin();
    // Without a margin there is no activation guard either, so a 4:3 picture keeps the game's own
    // activation range.
    return m <= 0 ? 0 : m + g_ws_sites.activation_guard_pixels;
}
int32_t psx_ws_x_margin_320(void) {
    const int64_t m = psx_ws_x_margin();
    const int64_t h = half_width();
    if (h == kHalf320) return static_cast<int32_t>(m);
    // Rescales for tests written in 320-pixel units. On a 512-pixel display a margin of 85 becomes
    // (13600 + 128) / 256 = 53.
    return static_cast<int32_t>((m * kHalf320 + h / 2) / h);
}

// ---- leaf evaluators ----
int psx_ws_cull_slti(int32_t x, int32_t imm) {
    // Moves an upper bound outwards: at margin 53, x < 320 becomes x < 373. The 64-bit sum cannot
    // overflow.
    return static_cast<int64_t>(x) < static_cast<int64_t>(imm) + psx_ws_x_margin();
}
int psx_ws_cull_slti_lower(int32_t x, int32_t imm) {
    // For a left-hand bound the margin is subtracted, and the immediate is sign-extended first
    // because such bounds are often negative.
    return static_cast<int64_t>(x) <
           static_cast<int64_t>(sx16(static_cast<uint32_t>(imm))) - psx_ws_x_margin();
}
int psx_ws_cull_bltz(int32_t x) {
    // At margin 53, x = -53 is still kept and -54 is the first to be culled.
    return static_cast<int64_t>(x) < -static_cast<int64_t>(psx_ws_x_margin());
}
int psx_ws_cull_bgez(int32_t x) {
    const int64_t m = std::max(psx_ws_x_margin(), 0);
    return static_cast<int64_t>(x) >= -m;
}
int psx_ws_cull_bltz_hi(int32_t x) {
    const int64_t m = std::max(psx_ws_x_margin(), 0);
    // Here x sits in the upper 16 bits of the register, so the margin is scaled by 65536 to match.
    return static_cast<int64_t>(x) < -(m * 65536);
}
int32_t psx_ws_cull_keep_result(int32_t fallback, int32_t forced) {
    return psx_ws_x_margin() > 0 ? (forced != 0) : fallback;
}
int psx_ws_cull_sltiu(uint32_t x, uint32_t imm) {
    const int32_t m = psx_ws_x_margin();
    const uint32_t sx = static_cast<uint32_t>(sx16(x));
    if (m == 0) return sx < imm;
    // One unsigned compare tests both edges, so x is shifted by m and the range grows by 2m. At
    // margin 53 and immediate 320, x from -53 to 372 passes; -54 wraps to a huge number and fails.
    return sx + static_cast<uint32_t>(m) < imm + 2u * static_cast<uint32_t>(m);
}
int psx_ws_masked_reject(uint32_t value, uint32_t mask) {
    // While widened, only the bits under the mask still reject, so edge flags left out of the mask
    // are ignored.
    return psx_ws_x_margin() > 0 ? (value & mask) != 0 : value != 0;
}
int psx_ws_cull_vxrange(uint32_t x, uint32_t range) {
    const int32_t m = psx_ws_x_margin();
    const uint32_t r = static_cast<uint32_t>(sx16(range));
    if (m == 0) return (x & 0xFFFFu) < r;
    // The same two-sided trick in 16 bits: the sum is masked so that a small negative x in the low
    // half returns to the start of the range.
    return ((x + static_cast<uint32_t>(m)) & 0xFFFFu) < r + 2u * static_cast<uint32_t>(m);
}
// Pushes a bound away from the screen centre on whichever side it lies. Zero belongs to neither
// side and stays.
int32_t psx_ws_screen_x_bound(int32_t v) {
    const int32_t m = psx_ws_x_margin();
    if (v < 0) return v - m;
    if (v > 0) return v + m;
    return 0;
}
int32_t psx_ws_clip_edge_x(int32_t v, int32_t width) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return v;
    // Only values exactly on the left or right edge move outwards; coordinates inside the picture
    // must not shift, or the clipped shape would be distorted.
    if (v == 0) return -m;
    if (v == width) return width + m;
    return v;
}
int psx_ws_cull_sltu_band(uint32_t x, uint32_t bound) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return x < bound;
    const int64_t s = sx16(x);
    // Compared as signed, because an unsigned test would throw out any negative x. At margin 53, x
    // is accepted down to -212.
    return s < static_cast<int64_t>(static_cast<int32_t>(bound)) && s >= -4 * static_cast<int64_t>(m);
}
uint32_t psx_ws_cull_lui_hi(uint32_t imm) {
    const int32_t m = psx_ws_x_margin();
    if (m <= 0) return imm << 16;
    const int32_t i = sx16(imm);
    // The immediate is the upper half of a 16.16 bound, so whole pixels are added before the
    // shift: 320 becomes 373 << 16.
    if (i > 0) return static_cast<uint32_t>(i + m) << 16;
    if (i < 0) return static_cast<uint32_t>(i - m) << 16;
    return 0;
}
uint32_t psx_ws_cull_sxy_and(uint32_t a, uint32_t b) {
    uint32_t r = a & b;
    const int32_t m = psx_ws_x_margin();
    // Bit 15 survives the AND when both x values are negative, which reads as off to the left. It
    // is cleared when b still lies within the margin.
    if (m > 0 && (r & 0x8000u) && sx16(b) >= -m) r &= ~0x8000u;
    return r;
}
int32_t psx_ws_depth_bound(int32_t v) {
    if (psx_ws_x_margin() <= 0) return v;
    const int64_t q = 4 * static_cast<int64_t>(g_ws.cfg_den);
    if (q <= 0) return v;
    // Scales by the target aspect over 4:3, so at 16:9 a bound of 3000 becomes 144000 / 36 = 4000.
    return wrap32(div_round_away(static_cast<int64_t>(v) * 3 * g_ws.cfg_num, q));
}
int32_t psx_ws_xclip_bound(int32_t v) {
    // The largest value makes an upper x limit impossible to exceed, which switches the clip off
    // while widened.
    return psx_ws_x_margin() > 0 ? INT32_MAX : v;
}
// Shrinks the x part of a side plane's normal, which tilts the plane outwards. At 16:9, 4096
// becomes 4096 * 36 / 48 = 3072.
int32_t psx_ws_plane_nx(int32_t v) {
    if (psx_ws_x_margin() <= 0) return v;
    GpuDisplayInfo info{};
    if (ws_wide_split_screen() && ws_usable_display(&info)) {
        const WsSplitWidths s = ws_split_widths(info.width);
        const int32_t e = s.half + (s.d / 2) * 2;
        // In a split screen the view grows from half to e, so that ratio replaces the aspect: 4096
        // * 160 / 426 gives 1538.
        if (e > s.half && s.d > 1) return wrap32(div_round_away(static_cast<int64_t>(v) * s.half, e));
    }
    const int64_t q = 3 * static_cast<int64_t>(g_ws.cfg_num);
    if (q <= 0) return v;
    return wrap32(div_round_away(static_cast<int64_t>(v) * 4 * g_ws.cfg_den, q));
}
int32_t psx_ws_player_x_bound(int32_t v) {
    const int64_t m = psx_ws_x_margin_320();
    if (m <= 0) return v;
    // Scales by the full widened width over 320: at margin 53 a bound of 160 becomes 426 * 160 /
    // 320 = 213.
    return wrap32((2 * m + 320) * v / 320);
}
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent) {
    const int64_t m = psx_ws_x_margin_320();
    if (m <= 0 || half_extent <= 0) return v;
    // half_extent is the game's own half width in its units for this test. With 160 and margin 53,
    // a value of 100 becomes 21300 / 160 = 133. Results beyond 32 bits saturate, so a large bound
    // cannot turn negative.
    const int64_t r = (half_extent + m) * static_cast<int64_t>(v) / half_extent;
    return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// ---- site evaluators ----
int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t value, int fallback) {
    if (psx_ws_x_margin() <= 0) return fallback;
    const uint32_t p = pc & kPhysMask;
    const WsSiteRecords& r = g_ws_sites;
    for (int32_t i = 0; i < r.masked_n; ++i)
        if (r.masked[i].addr == p && r.masked[i].word == insn) return (value & r.masked[i].mask) != 0;
    return fallback;
}
// Handles an unsigned compare of two x values held in the upper halves. Returns 1 for a listed
// site even without out, so it can be used to ask whether the site exists.
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t* out) {
    const uint32_t p = pc & kPhysMask;
    const WsSiteRecords& r = g_ws_sites;
    int32_t i = 0;
    while (i < r.packed_n && !(r.packed[i].addr == p && r.packed[i].word == insn)) ++i;
    if (i == r.packed_n) return 0;
    if (!out) return 1;
    const int64_t m = psx_ws_x_margin();
    // The widened test needs clean upper-half values and a bound of at most 1024 pixels; other
    // operands keep the plain comparison.
    if (m <= 0 || (a & 0xFFFFu) || (b & 0xFFFFu) || b > 0x0400FFFFu) {
        *out = a < b;
    } else if (b == 0) {
        *out = 0;
    } else {
        // With a bound of 320 and margin 53, x from -53 to 372 passes, as in psx_ws_cull_sltiu.
        const int64_t x = sx16(a >> 16) + m;
        *out = x >= 0 && x < static_cast<int64_t>(b >> 16) + 2 * m;
    }
    return 1;
}
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t fallback, uint32_t* out) {
    const uint32_t p = pc & kPhysMask;
    const WsSiteRecords& r = g_ws_sites;
    for (int32_t i = 0; i < r.keep_n; ++i) {
        if (r.keep[i].addr != p || r.keep[i].word != insn) continue;
        if (out) *out = psx_ws_x_margin() > 0 ? r.keep[i].forced : fallback;
        return 1;
    }
    return 0;
}
int psx_ws_cull_scale_site(uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t* out) {
    const uint32_t p = pc & kPhysMask;
    const WsSiteRecords& r = g_ws_sites;
    for (int32_t i = 0; i < r.scale_n; ++i) {
        const WsScaleSite& s = r.scale[i];
        if (s.addr != p || s.word != insn) continue;
        // Scales the operand that holds the bound and leaves the other alone. Both are local
        // copies, so the guest registers do not change.
        uint32_t& operand = s.operand ? b : a;
        operand = static_cast<uint32_t>(psx_ws_cull_scale(static_cast<int32_t>(operand), s.half_extent));
        // Function code 0x2A is the signed SLT; otherwise the comparison is unsigned. The result
        // replaces what the instruction would have written.
        if (out) *out = (insn & 0x3Fu) == 0x2A ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
        return 1;
    }
    return 0;
}

// ---- precise NCLIP override ----
void psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* words,
                                              int32_t count) {
    // The whole list is checked before the first entry is stored, so the table is never left half
    // replaced.
    const int32_t n = check_nclip_list(addresses, words, count);
    for (int32_t i = 0; i < n; ++i) {
        if (addresses[i] & 3u) nclip_caller_error("address not word-aligned", i);
        const uint32_t w = words[i];
        if (!is_blez(w) || ((w >> 16) & 0x1F) != 0 || ((w >> 21) & 0x1F) == 0)
            nclip_caller_error("zero site is not BLEZ reg", i);
    }
    for (int32_t i = 0; i < n; ++i) s_nclip_zero[i] = {addresses[i] & kPhysMask, words[i], 0};
    s_nclip_zero_n = n;
}
void psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* words, int32_t count) {
    const int32_t n = check_nclip_list(addresses, words, count);
    for (int32_t i = 0; i < n; ++i)
        if (!is_nclip_branch(words[i])) nclip_caller_error("site is not BLTZ/BGEZ/BLEZ/BGTZ", i);
    for (int32_t i = 0; i < n; ++i) s_nclip[i] = {addresses[i] & kPhysMask, words[i], 0};
    s_nclip_n = n;
    s_nclip_rescues = 0;
}
// Must follow psx_mod_set_native_wide_nclip_sites, which clears the flag on its entries; marking
// an address that is not listed halts.
void psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t word) {
    const uint32_t p = address & kPhysMask;
    for (int32_t i = 0; i < s_nclip_n; ++i) {
        if (s_nclip[i].addr == p && s_nclip[i].word == word) {
            s_nclip[i].previous = 1;
            return;
        }
    }
    nclip_caller_error("previous-result site is not a listed NCLIP site", static_cast<int32_t>(address));
}
uint64_t gpu_ws_native_wide_nclip_rescues(void) {
    return s_nclip_rescues;
}

// Re-decides a branch on an NCLIP result with the sign computed for the wide picture. Any step
// that has no better answer returns the fallback, so the game's decision stands.
int psx_ws_nclip_branch(uint32_t pc, uint32_t insn, uint32_t value, int fallback) {
    if (psx_ws_x_margin() <= 0 || !gpu_ws_precise_nclip_enabled()) return fallback;
    if (find_nclip(s_nclip_zero, s_nclip_zero_n, pc, insn)) {
        // BLEZ rejects a zero area, but a zero may be a rounded positive one. Other values are
        // clear enough and pass through; if the precise result is positive, the branch is not
        // taken.
        if (value != 0) return fallback;
        if (gte_nclip_zero_positive(0, pc)) {
            ++s_nclip_rescues;
            return 0;
        }
        return fallback;
    }
    const NclipSite* s = find_nclip(s_nclip, s_nclip_n, pc, insn);
    if (!s) return fallback;
    int n = 0;
    const int32_t mac0 = static_cast<int32_t>(value);
    const int got =
        s->previous ? gte_nclip_native_wide_previous_sign(mac0, &n) : gte_nclip_native_wide_sign(mac0, &n);
    if (!got) return fallback;
    const uint32_t op = insn >> 26;
    int taken;
    if (op == 6)
        taken = n <= 0;
    else if (op == 7)
        taken = n > 0;
    else if (insn & 0x10000u)
        taken = n >= 0;
    else
        taken = n < 0;
    // Counts only decisions that changed, in either direction.
    if (taken != (fallback != 0)) ++s_nclip_rescues;
    return taken;
}

// ---- BLTZ decision and the automatic detector ----
int psx_ws_func_has_screen_cull(const uint32_t* words, uint32_t count) {
    // A function is taken to cull against the screen when it compares with both a width and a
    // height constant; one alone is too common to be evidence. The scan stops once both are found.
    if (!words) return 0;
    bool w = false, h = false;
    for (uint32_t i = 0; i < count && !(w && h); ++i) {
        if (!is_slti_any(words[i])) continue;
        const int32_t imm = static_cast<int32_t>(words[i] & 0xFFFFu);
        if (psx_ws_is_cull_w_imm(imm))
            w = true;
        else if (psx_ws_is_cull_h_imm(imm))
            h = true;
    }
    return w && h;
}
// Recognises two shapes at word k. Either the word after the BLTZ compares with a screen width, or
// the branch tests x + extent and a following x - extent is compared with the width.
int psx_ws_cull_bltz_at(const uint32_t* words, int32_t count, int32_t k) {
    if (!words || k < 0 || k >= count || (words[k] & 0xFC1F0000u) != 0x04000000u) return 0;
    if (k + 1 < count && is_slti_any(words[k + 1]) && width_imm(words[k + 1])) return 1;
    if (k == 0) return 0;
    const uint32_t add = words[k - 1];
    const uint32_t rs = (words[k] >> 21) & 0x1F;
    // The word before must be an ADDU whose destination is the register the branch tests.
    if ((add >> 26) != 0 || (add & 0x3F) != 0x21 || ((add >> 11) & 0x1F) != rs) return 0;
    for (int32_t j = k + 1; j <= k + 4 && j < count; ++j) {
        const uint32_t sub = words[j];
        // Looks for a SUBU with the same rs and rt as the ADDU, which shows that both edges come
        // from one centre and one extent. It must appear within four words, and the width compare
        // within two more.
        if ((sub >> 26) != 0 || (sub & 0x3F) != 0x23 || ((sub ^ add) & 0x03FF0000u) != 0) continue;
        for (int32_t t = j + 1; t <= j + 2 && t < count; ++t)
            if (is_slti_any(words[t]) && width_imm(words[t])) return 1;
    }
    return 0;
}
// Listed sites take precedence over the detector, and an unlisted branch falls back to the plain
// sign test. The later steps each start from the result so far, so their order matters and NCLIP
// has the last word.
int dirty_ram_bltz_taken(uint32_t pc, uint32_t insn, uint32_t value) {
    const int32_t v = static_cast<int32_t>(value);
    int taken;
    if (psx_ws_is_cull_bltz_site(pc))
        taken = psx_ws_cull_bltz(v);
    else if (psx_ws_is_cull_screen_x_site(pc))
        taken = psx_ws_cull_bltz_hi(v);
    else if (psx_ws_auto_cull_on() && automatic_bltz(pc))
        taken = psx_ws_cull_bltz(v);
    else
        taken = v < 0;
    // Sites of this kind drop the reject entirely while widened; the masked test below can still
    // bring it back.
    if (taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0) taken = 0;
    taken = psx_ws_masked_reject_site(pc, insn, value, taken);
    return psx_ws_nclip_branch(pc, insn, value, taken);
}
uint64_t gpu_ws_auto_cull_scans(void) {
    return s_scans;
}

}  // extern "C"

bool ws_cull_sites_any() {
    // Looks at the NCLIP tables only; the sites in g_ws_sites are not considered here.
    return s_nclip_n > 0 || s_nclip_zero_n > 0;
}

