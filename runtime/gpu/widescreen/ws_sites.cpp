// Site registry: the guest instructions where a title culls or clips against
// the 4:3 screen, grouped by the instruction pattern each family patches.
// Addresses are kept as 29-bit physical addresses so that KUSEG, KSEG0 and
// KSEG1 aliases of one instruction match.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/machine/fatal.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_sites_internal.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
// Limits of the small lists. kSxyCap must not exceed the length of the sxy array in WsSiteRecords,
// which is declared with its own 64.
constexpr int kShortCap = 16;
constexpr int kSignedCap = 64;
constexpr int kSxyCap = 64;
constexpr int kImmCap = 8;
constexpr int32_t kDefaultClipWidth = 320;

// Sorted, duplicate-free list searched by binary search.
struct SortedList {
    uint32_t at[kWsSiteCap];
    int32_t n;
    // Takes the PC as the guest has it and masks it here: 0x80010020 and 0xA0010020 both look up
    // 0x00010020. An empty list gives end == at and so no match.
    bool has(uint32_t pc) const {
        const uint32_t p = pc & kPhysMask;
        const uint32_t* end = at + n;
        const uint32_t* it = std::lower_bound(at, end, p);
        return it != end && *it == p;
    }
};

// Static storage starts zeroed, so a family that no title registers is an empty list and matches
// nothing.
struct Families {
    SortedList screen_x, bias, slti, range, slti_lower, negsub, vxrange, depth, plane_nx, xclip, bltz, bgez,
        keep, clip_edge, bias_lower;
};
Families s_f;

// Kept in the order given and searched from the front; with at most 16 entries sorting would gain
// little.
struct {
    uint32_t at[kShortCap];
    int32_t n;
} s_local_width;

// Address and instruction word are parallel arrays: entry i of both describes one site, and a
// match needs both.
struct {
    uint32_t at[kSignedCap], word[kSignedCap];
    int32_t n;
} s_signed;

// Immediate values, not addresses, so they are stored unmasked.
struct {
    uint32_t w[kImmCap], h[kImmCap];
    int32_t nw, nh;
} s_imms;

int32_t s_clip_edge_width = kDefaultClipWidth;
int32_t s_auto_cull = 0;

// Copies up to 256 sites masked, sorted and without duplicates.
int32_t explicit_store(SortedList& dest, const uint32_t* list, int32_t n, const char* name) {
    // Emptied first, so that a null list or a count of zero or less clears the family instead of
    // keeping the sites of an earlier call.
    dest.n = 0;
    if (n <= 0 || !list) return 0;
    if (n > kWsSiteCap) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay "
                     "vanilla in interpreted code\n",
                     name, n, kWsSiteCap);
        // The cut is made before sorting: the sites kept are the first ones in the caller's order,
        // not the lowest addresses.
        n = kWsSiteCap;
    }
    for (int32_t i = 0; i < n; ++i) dest.at[i] = list[i] & kPhysMask;
    // Masking comes before sorting because it can change the order and make aliases equal. The
    // input 0x80010020, 0xA0010020, 0x80010010 becomes 0x00010010, 0x00010020 with a count of 2.
    std::sort(dest.at, dest.at + n);
    dest.n = static_cast<int32_t>(std::unique(dest.at, dest.at + n) - dest.at);
    return dest.n;
}

// Negative counts become 0, and excess entries are cut without a message.
int32_t clamp_count(int32_t n, int32_t cap) {
    return std::clamp(n, 0, cap);
}

}  // namespace

// The empty braces zero the counts and guard values but leave margin_override at -1, its default
// in the struct.
WsSiteRecords g_ws_sites{};

extern "C" {

// Number of filled entries in g_ws_sites.sxy. It lives outside the record, so code that fills or
// clears that array must set it here.
uint32_t g_psx_ws_sxy_cull_n = 0;
uint32_t g_psx_ws_auto_backdrop = 0;

// As with the other sorted setters, a call replaces the whole family; nothing is added to the
// earlier list.
void gpu_ws_set_cull_screen_x_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.screen_x, sites, count, "screen_x_sites");
}
// Sets three families in one call, so a null list clears its family. To change one of them the
// caller has to pass the other two again.
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int32_t bias_count, const uint32_t* slti,
                                    int32_t slti_count, const uint32_t* range, int32_t range_count) {
    explicit_store(s_f.bias, bias, bias_count, "bias_sites");
    explicit_store(s_f.slti, slti, slti_count, "slti_sites");
    explicit_store(s_f.range, range, range_count, "range_sites");
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.slti_lower, sites, count, "slti_lower_sites");
}
void gpu_ws_set_negsub_cull_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.negsub, sites, count, "negsub_sites");
}
void gpu_ws_set_vxrange_cull_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.vxrange, sites, count, "vxrange_sites");
}
void gpu_ws_set_depth_cull_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.depth, sites, count, "depth_sites");
}
void gpu_ws_set_plane_nx_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.plane_nx, sites, count, "plane_nx_sites");
}
void gpu_ws_set_xclip_load_sites(const uint32_t* sites, int32_t count) {
    explicit_store(s_f.xclip, sites, count, "xclip_load_sites");
}
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int32_t bltz_count, const uint32_t* bgez,
                                  int32_t bgez_count, const uint32_t* keep, int32_t keep_count) {
    explicit_store(s_f.bltz, bltz, bltz_count, "bltz_sites");
    explicit_store(s_f.bgez, bgez, bgez_count, "bgez_sites");
    explicit_store(s_f.keep, keep, keep_count, "branch_keep_sites");
}
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* sites, int32_t count, int32_t width) {
    explicit_store(s_f.clip_edge, sites, count, "clip_edge_x_load_sites");
    // A width of 0 selects the default of 320. The width is set by each call, even one that clears
    // the sites.
    s_clip_edge_width = width == 0 ? kDefaultClipWidth : width;
}
// Same lookup as the other sorted families, but no message when cut.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* sites, int32_t count) {
    SortedList& d = s_f.bias_lower;
    d.n = 0;
    if (!sites || count <= 0) return;
    const int32_t n = std::min(count, static_cast<int32_t>(kWsSiteCap));
    for (int32_t i = 0; i < n; ++i) d.at[i] = sites[i] & kPhysMask;
    std::sort(d.at, d.at + n);
    // Duplicates stay in this list. The lookup is not affected, since the binary search stops at
    // the first of equal entries, but the reported count includes them.
    d.n = n;
}

// Sites past the sixteenth are dropped without a message.
void gpu_ws_set_local_viewport_width_sites(const uint32_t* sites, int32_t count) {
    s_local_width.n = 0;
    const int32_t n = sites ? clamp_count(count, kShortCap) : 0;
    for (int32_t i = 0; i < n; ++i) s_local_width.at[i] = sites[i] & kPhysMask;
    s_local_width.n = n;
}
// Both arrays are needed; if either is null the list ends up empty.
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count) {
    s_signed.n = 0;
    const int32_t n = (addresses && expected) ? clamp_count(count, kSignedCap) : 0;
    for (int32_t i = 0; i < n; ++i) {
        s_signed.at[i] = addresses[i] & kPhysMask;
        s_signed.word[i] = expected[i];
    }
    s_signed.n = n;
}

void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected,
                                    const uint32_t* masks, int32_t count) {
    // A count out of range halts here, where the setters below clamp it. The check comes before
    // the null test, so a bad count is fatal even without lists.
    if (count > kWsSiteCap || count < 0) {
        std::fprintf(stderr, "quelvaron: invalid masked reject site count %d\n", count);
        psx_fatal_halt("invalid masked reject site count");
    }
    WsSiteRecords& r = g_ws_sites;
    // The count is zeroed before the records are rewritten and set after the last one, so it never
    // covers a half-filled entry. The setters below follow the same order.
    r.masked_n = 0;
    const int32_t n = (addresses && expected && masks) ? count : 0;
    for (int32_t i = 0; i < n; ++i) r.masked[i] = {addresses[i] & kPhysMask, expected[i], masks[i]};
    r.masked_n = n;
}
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count) {
    WsSiteRecords& r = g_ws_sites;
    r.packed_n = 0;
    const int32_t n = (addresses && expected) ? clamp_count(count, kWsSiteCap) : 0;
    for (int32_t i = 0; i < n; ++i) r.packed[i] = {addresses[i] & kPhysMask, expected[i]};
    r.packed_n = n;
}
// Any nonzero result is stored as 1, so a forced value is either 0 or 1.
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int32_t count) {
    WsSiteRecords& r = g_ws_sites;
    r.keep_n = 0;
    const int32_t n = (addresses && expected && results) ? clamp_count(count, kWsSiteCap) : 0;
    for (int32_t i = 0; i < n; ++i)
        r.keep[i] = {addresses[i] & kPhysMask, expected[i], results[i] != 0 ? 1u : 0u};
    r.keep_n = n;
}
// The operand is reduced to 0 or 1 as a choice between two; the half extent is stored as given.
// All four arrays are needed, otherwise the family is left empty.
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected,
                                 const uint32_t* operands, const int32_t* half_extents, int32_t count) {
    WsSiteRecords& r = g_ws_sites;
    r.scale_n = 0;
    const int32_t n =
        (addresses && expected && operands && half_extents) ? clamp_count(count, kWsSiteCap) : 0;
    for (int32_t i = 0; i < n; ++i)
        r.scale[i] = {addresses[i] & kPhysMask, expected[i], operands[i] != 0 ? 1u : 0u, half_extents[i]};
    r.scale_n = n;
}

void gpu_ws_set_sxy_cull_sites(const uint32_t* kinds, const uint32_t* fold_addresses,
                               const uint32_t* fold_expected, const uint32_t* vertex_regs,
                               const uint32_t* consumer_addresses, const uint32_t* consumer_expected,
                               int32_t count) {
    WsSiteRecords& r = g_ws_sites;
    // Cleared before the null test, so a call with a missing array switches the family off.
    g_psx_ws_sxy_cull_n = 0;
    if (!kinds || !fold_addresses || !fold_expected || !vertex_regs || !consumer_addresses ||
        !consumer_expected)
        return;
    const int32_t n = clamp_count(count, kSxyCap);
    uint32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The kind is also the number of fold instructions, 3 or 4. Other kinds are skipped and
        // the rest close up: kinds 3, 7, 4 give two records, the second one filled from input site
        // 2.
        if (kinds[i] != 3 && kinds[i] != 4) continue;
        WsSxySite& s = r.sxy[kept++];
        s.kind = kinds[i];
        // The input always has four slots per site, whatever the kind: site 2 reads entries 8 to
        // 11. For kind 3 the fourth slot is copied but the lookup never looks at it.
        for (int k = 0; k < 4; ++k) {
            s.fold_addr[k] = fold_addresses[i * 4 + k] & kPhysMask;
            s.fold_word[k] = fold_expected[i * 4 + k];
            // A MIPS register number has five bits, so the result stays within 0 to 31.
            s.reg[k] = vertex_regs[i * 4 + k] & 0x1Fu;
        }
        s.consumer_addr = consumer_addresses[i] & kPhysMask;
        s.consumer_word = consumer_expected[i];
    }
    g_psx_ws_sxy_cull_n = kept;
}

void gpu_ws_set_cull_imms(const uint32_t* widths, int32_t width_count, const uint32_t* heights,
                          int32_t height_count) {
    // Unlike the site setters, a null list or an empty count leaves the earlier values in place.
    // Widths and heights can therefore be set in separate calls, but not cleared through this one.
    // Values past the eighth are dropped.
    if (widths && width_count > 0) {
        s_imms.nw = std::min(width_count, kImmCap);
        std::copy(widths, widths + s_imms.nw, s_imms.w);
    }
    if (heights && height_count > 0) {
        s_imms.nh = std::min(height_count, kImmCap);
        std::copy(heights, heights + s_imms.nh, s_imms.h);
    }
}
void gpu_ws_set_auto_hooks(int32_t auto_screen_x, int32_t auto_backdrop) {
    // Both switches are reduced to 0 or 1.
    s_auto_cull = auto_screen_x != 0;
    g_psx_ws_auto_backdrop = auto_backdrop != 0;
}
void gpu_ws_set_margin_override(int32_t px) {
    g_ws_sites.margin_override = px;
}
void gpu_ws_set_cull_guard_pixels(int32_t px) {
    // Limited to 0 to 256 pixels: -5 becomes 0 and 300 becomes 256.
    g_ws_sites.guard_pixels = std::clamp(px, 0, 256);
}
void gpu_ws_set_activation_guard_pixels(int32_t px) {
    g_ws_sites.activation_guard_pixels = std::clamp(px, 0, 256);
}

// This and the other lookups in sorted families go by address alone. They don't compare the
// instruction word, so a hit says that the address is registered, not that the expected code is
// loaded there.
int psx_ws_is_cull_screen_x_site(uint32_t pc) {
    return s_f.screen_x.has(pc);
}
int psx_ws_is_cull_bias_site(uint32_t pc) {
    return s_f.bias.has(pc);
}
int psx_ws_is_cull_bias_lower_site(uint32_t pc) {
    return s_f.bias_lower.has(pc);
}
int psx_ws_is_cull_slti_site(uint32_t pc) {
    return s_f.slti.has(pc);
}
int psx_ws_is_cull_slti_lower_site(uint32_t pc) {
    return s_f.slti_lower.has(pc);
}
int psx_ws_is_cull_range_site(uint32_t pc) {
    return s_f.range.has(pc);
}
int psx_ws_is_cull_negsub_site(uint32_t pc) {
    return s_f.negsub.has(pc);
}
int psx_ws_is_cull_vxrange_site(uint32_t pc) {
    return s_f.vxrange.has(pc);
}
int psx_ws_is_cull_depth_site(uint32_t pc) {
    return s_f.depth.has(pc);
}
int psx_ws_is_cull_plane_nx_site(uint32_t pc) {
    return s_f.plane_nx.has(pc);
}
int psx_ws_is_cull_xclip_load_site(uint32_t pc) {
    return s_f.xclip.has(pc);
}
int psx_ws_is_cull_bltz_site(uint32_t pc) {
    return s_f.bltz.has(pc);
}
int psx_ws_is_cull_bgez_site(uint32_t pc) {
    return s_f.bgez.has(pc);
}
int psx_ws_is_cull_branch_keep_site(uint32_t pc) {
    return s_f.keep.has(pc);
}
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) {
    return s_f.clip_edge.has(pc);
}
int32_t psx_ws_clip_edge_width(void) {
    return s_clip_edge_width;
}
int psx_ws_is_local_viewport_width_site(uint32_t pc) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < s_local_width.n; ++i)
        if (s_local_width.at[i] == p) return 1;
    return 0;
}
// The word has to match as well, so a site stops matching when other code is loaded at the same
// address.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < s_signed.n; ++i)
        if (s_signed.at[i] == p && s_signed.word[i] == insn) return 1;
    return 0;
}
// Stored values are compared as signed numbers, so an entry of 0xFFFFFEC0 matches an immediate of
// -320.
int psx_ws_is_cull_w_imm(int32_t value) {
    for (int32_t i = 0; i < s_imms.nw; ++i)
        if (static_cast<int32_t>(s_imms.w[i]) == value) return 1;
    return 0;
}
int psx_ws_is_cull_h_imm(int32_t value) {
    for (int32_t i = 0; i < s_imms.nh; ++i)
        if (static_cast<int32_t>(s_imms.h[i]) == value) return 1;
    return 0;
}
int psx_ws_auto_cull_on(void) {
    return s_auto_cull;
}
int psx_ws_auto_backdrop_on(void) {
    return (int)g_psx_ws_auto_backdrop;
}
int psx_ws_interp_sites_any(void) {
    // Asked each time the interpreter's modes are refreshed: the counts are
    // read in place, with no list of the families built on the stack.
    const Families& f = s_f;
    // A new family has to be added to this test. Otherwise a title that registers sites of that
    // family alone would get 0 here, and the interpreter's gate would stay shut. The immediate
    // lists and the automatic backdrop switch don't open it.
    bool any = s_auto_cull || g_psx_ws_sxy_cull_n > 0 || s_local_width.n > 0 || s_signed.n > 0;
    // Single bars join the comparisons without a branch for each; the leading "any ||" still skips
    // the whole group when the answer is known.
    any = any || (f.screen_x.n > 0) | (f.bias.n > 0) | (f.slti.n > 0) | (f.range.n > 0) | (f.slti_lower.n > 0) |
                     (f.negsub.n > 0) | (f.vxrange.n > 0) | (f.depth.n > 0) | (f.plane_nx.n > 0) | (f.xclip.n > 0) |
                     (f.bltz.n > 0) | (f.bgez.n > 0) | (f.keep.n > 0) | (f.clip_edge.n > 0) | (f.bias_lower.n > 0);
    const WsSiteRecords& r = g_ws_sites;
    any = any || r.masked_n > 0 || r.packed_n > 0 || r.keep_n > 0 || r.scale_n > 0;
    return (any || ws_cone_sites_any() || ws_cull_sites_any() || ws_backdrop_sites_any()) ? 1 : 0;
}

// Returns the register that holds the vertex folded by this instruction, or 0 if no registered
// site matches. A site counts only if its whole pattern is in guest memory, not just the one
// instruction at the PC.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t insn, PsxGuestWordReader reader) {
    const uint32_t p = pc & kPhysMask;
    for (uint32_t i = 0; i < g_psx_ws_sxy_cull_n; ++i) {
        const WsSxySite& s = g_ws_sites.sxy[i];
        // Finds which of the site's folds this instruction is; k ends equal to the kind if it is
        // none of them.
        uint32_t k = 0;
        while (k < s.kind && !(s.fold_addr[k] == p && s.fold_word[k] == insn)) ++k;
        // Moves on to the next site instead of giving up, since two sites may share an instruction
        // address. Without a reader the rest of the pattern can't be checked, so nothing matches.
        if (k == s.kind || !reader) continue;
        // For a kind 3 site hit at its second fold, k is 1: the consumer and folds 0 and 2 are
        // read and compared, and reg[1] is returned. Fold k is left out because its word was
        // already compared with insn. The first mismatch ends the reading.
        bool whole = reader(s.consumer_addr) == s.consumer_word;
        for (uint32_t j = 0; whole && j < s.kind; ++j)
            if (j != k && reader(s.fold_addr[j]) != s.fold_word[j]) whole = false;
        if (whole) return s.reg[k];
    }
    return 0;
}

// Counts what is stored, after cuts and merged duplicates, which may be less than the title passed
// in. A known family without sites gives 0; a null or unknown name gives -1, so callers can tell
// the two apart.
int32_t gpu_ws_site_count(const char* family) {
    struct Named {
        const char* name;
        const SortedList* list;
    };
    // Ties the public names to the lists. A family missing from this table would be reported as
    // unknown although its sites work.
    const Named sorted[] = {{"screen_x_sites", &s_f.screen_x},
                            {"bias_sites", &s_f.bias},
                            {"slti_sites", &s_f.slti},
                            {"range_sites", &s_f.range},
                            {"slti_lower_sites", &s_f.slti_lower},
                            {"negsub_sites", &s_f.negsub},
                            {"vxrange_sites", &s_f.vxrange},
                            {"depth_sites", &s_f.depth},
                            {"plane_nx_sites", &s_f.plane_nx},
                            {"xclip_load_sites", &s_f.xclip},
                            {"bltz_sites", &s_f.bltz},
                            {"bgez_sites", &s_f.bgez},
                            {"branch_keep_sites", &s_f.keep},
                            {"clip_edge_x_load_sites", &s_f.clip_edge},
                            {"bias_lower_sites", &s_f.bias_lower}};
    if (!family) return -1;
    for (const Named& n : sorted)
        if (std::strcmp(n.name, family) == 0) return n.list->n;
    const WsSiteRecords& r = g_ws_sites;
    if (std::strcmp(family, "masked_reject") == 0) return r.masked_n;
    if (std::strcmp(family, "packed_x") == 0) return r.packed_n;
    // "keep" counts the records with a forced result; the branch family is found under
    // "branch_keep_sites" in the table above.
    if (std::strcmp(family, "keep") == 0) return r.keep_n;
    if (std::strcmp(family, "scale") == 0) return r.scale_n;
    if (std::strcmp(family, "sxy") == 0) return static_cast<int32_t>(g_psx_ws_sxy_cull_n);
    if (std::strcmp(family, "local_viewport_width") == 0) return s_local_width.n;
    if (std::strcmp(family, "signed_x_bound") == 0) return s_signed.n;
    if (std::strcmp(family, "screen_w_imms") == 0) return s_imms.nw;
    if (std::strcmp(family, "screen_h_imms") == 0) return s_imms.nh;
    return -1;
}

}  // extern "C"
