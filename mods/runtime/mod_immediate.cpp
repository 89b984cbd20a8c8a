/*
 * Replaces the low 16 bits of listed guest instructions with one of several configured values.
 * Each site belongs to a group, and the group's selector picks the value, with 0 leaving the word
 * as it is. Selectors are accepted only between the begin and end of activation; starting a
 * session clears them, so it has to come first. An online session refuses non-zero selectors and
 * then reports itself invalid.
 */
#include "mods/runtime/mod_immediate.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kMaxSites = 4096;
constexpr uint32_t kGroups = 64;
constexpr uint32_t kMaxValues = 15;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct Site {
    uint32_t address;
    uint32_t expected;
    uint32_t group;
    uint32_t value_count;
    uint16_t values[16];  // slot n is selector n's value; slot 0 unused
};

Site s_imm_sites[kMaxSites];
int32_t s_imm_site_count = 0;
uint8_t s_selector[kGroups];
int32_t s_online = 0;
int32_t s_activating = 0;
int32_t s_rejected_online = 0;

// Must follow each change to the selectors or the site count. It does not check whether a site
// uses a selected group.
void update_live() {
    bool any = false;
    for (uint8_t s : s_selector) any = any || s != 0;
    g_psx_mod_immediate_live = any && s_imm_site_count > 0 ? 1u : 0u;
}

void clear_selectors() {
    std::fill(std::begin(s_selector), std::end(s_selector), uint8_t(0));
    g_psx_mod_immediate_live = 0;
}

}  // namespace

extern "C" {

uint32_t g_psx_mod_immediate_live = 0;

int32_t psx_mod_immediate_set_sites(const PsxModImmediateSite* sites, int32_t count) {
    // Cleared first, so a null or empty list removes all sites.
    s_imm_site_count = 0;
    if (sites && count > 0) {
        // The cap applies before the entries are checked, so refused entries still use up places
        // among the first 4096.
        if (count > kMaxSites) {
            fprintf(stderr, "quelvaron: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                    kMaxSites);
            count = kMaxSites;
        }
        for (int32_t i = 0; i < count; ++i) {
            const PsxModImmediateSite& in = sites[i];
            // The group later indexes s_selector, and 15 values exactly fill slots 1 to 15.
            if (in.group >= kGroups || in.value_count < 1 || in.value_count > kMaxValues) continue;
            Site& site = s_imm_sites[s_imm_site_count++];
            site = Site{in.address & kPhysicalMask, in.expected, in.group, in.value_count, {}};
            for (uint32_t k = 0; k < in.value_count; ++k) site.values[k + 1] = in.values[k];
        }
        // Stable, so of two sites with equal address and expected word the one listed first is
        // found first.
        std::stable_sort(s_imm_sites, s_imm_sites + s_imm_site_count, [](const Site& a, const Site& b) {
            return a.address != b.address ? a.address < b.address : a.expected < b.expected;
        });
    }
    update_live();
    return s_imm_site_count;
}

int32_t psx_mod_immediate_site_count(void) {
    return s_imm_site_count;
}

// The site list survives a reset; only selectors and session flags go back to zero.
void psx_mod_immediate_reset(void) {
    clear_selectors();
    s_online = 0;
    s_activating = 0;
    s_rejected_online = 0;
}

int psx_mod_immediate_begin_session(int online) {
    clear_selectors();
    s_activating = 0;
    s_rejected_online = 0;
    s_online = online ? 1 : 0;
    return s_online;
}

void psx_mod_immediate_begin_activation(void) {
    s_activating = 1;
}

void psx_mod_immediate_end_activation(void) {
    s_activating = 0;
}

int psx_mod_set_immediate_selector(uint32_t group, uint32_t selector) {
    if (group >= kGroups || selector > kMaxValues || !s_activating) return 0;
    // Selector 0 is allowed online because it changes nothing. A refusal is remembered until the
    // next session start or reset.
    if (s_online && selector != 0) {
        s_rejected_online = 1;
        return 0;
    }
    s_selector[group] = uint8_t(selector);
    update_live();
    // With no sites the selector is stored all the same, although the result is 0.
    return s_imm_site_count > 0 ? 1 : 0;
}

uint32_t psx_mod_immediate_selector(uint32_t group) {
    return group < kGroups ? s_selector[group] : 0;
}

uint32_t psx_mod_immediate_select(uint32_t group) {
    return psx_mod_immediate_selector(group);
}

int psx_mod_immediate_session_valid(void) {
    return s_rejected_online ? 0 : 1;
}

uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word) {
    const uint32_t phys = address & kPhysicalMask;
    const Site* site = std::lower_bound(s_imm_sites, s_imm_sites + s_imm_site_count, phys,
                                        [](const Site& s, uint32_t a) { return s.address < a; });
    for (; site != s_imm_sites + s_imm_site_count && site->address == phys; ++site) {
        // Sites can share an address with different expected words, so the search goes on until
        // the word fits.
        if (site->expected != word) continue;
        const uint32_t s = s_selector[site->group];
        // With selector 2 and a second value of 0x0010, word 0x24020005 becomes 0x24020010. A
        // selector beyond the site's value count leaves the word unchanged.
        if (s != 0 && s <= site->value_count) return (word & 0xFFFF0000u) | site->values[s];
        return word;
    }
    return word;
}

}  // extern "C"
