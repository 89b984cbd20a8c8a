/*
 * Feeds the settings that shape overlay code into one running FNV-1a state and returns the final
 * 32 bits. overlay_codegen_config_hash creates the ConfigHash and passes it through the absorb
 * functions in a fixed sequence, so each section's bytes depend on its place as well as its
 * content. Lists are sorted on copies, which leaves the caller's record untouched. Some sections
 * are written even when empty and others leave no trace unless used; that choice, the labels, the
 * field order and the masking of addresses all form the digest. Changing one of them gives
 * different values for the same settings.
 */
#include "config/overlay_config_hash.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <vector>

#include "config/game_config.h"
#include "config/value_readers.h"

namespace QuelvaronV4 {

namespace {

// The standard 32-bit FNV offset basis and prime.
constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;
// The width hashed for clip-edge sites when the settings give no other.
constexpr uint32_t kDefaultClipEdgeWidth = 320;
constexpr std::array<uint32_t, 3> kDefaultForwardOffsets{0, 2, 4};

// FNV-1a over bytes; words go in least significant byte first.
class ConfigHash {
  public:
    // Xor comes before the multiply, which is what makes this FNV-1a and not FNV-1. The product
    // wraps modulo 2^32 by unsigned arithmetic.
    void byte(uint8_t b) { state_ = (state_ ^ b) * kFnvPrime; }
    // Fixes the byte order by shifting, so the host's own order does not matter: 0x140 goes in as
    // 40, 01, 00, 00 (hex).
    void word(uint32_t w) {
        for (int shift = 0; shift < 32; shift += 8) byte(static_cast<uint8_t>(w >> shift));
    }
    void name(std::string_view text) {
        for (char c : text) byte(static_cast<uint8_t>(c));
        // The closing zero byte marks where a label ends, so "ab" followed by "c" differs from "a"
        // followed by "bc".
        byte(0);
    }
    // Word lists are sets: sorted and with repeats removed.
    void words(std::string_view label, std::vector<uint32_t> list) {
        name(label);
        std::sort(list.begin(), list.end());
        // The count is taken after this step: {8, 4, 8} is hashed as 2, 4, 8. unique only drops
        // neighbours, hence the sort before it.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        word(static_cast<uint32_t>(list.size()));
        for (uint32_t w : list) word(w);
    }
    // An empty list adds nothing at all, whereas words() would still add the label and a zero
    // count. Settings that leave such a list empty therefore hash as if the section did not exist.
    void words_if_any(std::string_view label, const std::vector<uint32_t>& list) {
        if (!list.empty()) words(label, list);
    }
    uint32_t value() const { return state_; }

  private:
    uint32_t state_ = kFnvOffsetBasis;
};

// Drops the address bits outside kPhysicalMask, so spellings of an address that differ only there
// hash alike.
uint32_t physical(uint32_t address) {
    return address & kPhysicalMask;
}

// Keeps the two's-complement bits, so -1 is hashed as 0xFFFFFFFF.
uint32_t as_word(int32_t v) {
    return static_cast<uint32_t>(v);
}

// A record section: name, count, then each record (sorted by `key` on a copy)
// through `fields`.
template <class Record, class Key, class Fields>
void records(ConfigHash& h, std::string_view label, std::vector<Record> list, Key key, Fields fields) {
    // The list was taken by value, so the sort works on a copy. Unlike words(), repeated records
    // stay and are counted.
    std::stable_sort(list.begin(), list.end(),
                     [&](const Record& a, const Record& b) { return key(a) < key(b); });
    h.name(label);
    h.word(static_cast<uint32_t>(list.size()));
    for (const Record& r : list) fields(h, r);
}

void absorb_cull_packed_and_masked(ConfigHash& h, const GameConfig& c) {
    // Both sections here are skipped when empty, label and count included.
    if (!c.cull_packed_x_sites.empty()) {
        records(
            h, "cull_packed_x", c.cull_packed_x_sites,
            [](const WidescreenPackedXSite& s) { return physical(s.address); },
            [](ConfigHash& x, const WidescreenPackedXSite& s) {
                x.word(physical(s.address));
                x.word(s.expected);
            });
    }
    if (!c.cull_masked_reject_sites.empty()) {
        records(
            h, "cull_masked_reject", c.cull_masked_reject_sites,
            [](const WidescreenMaskedRejectSite& s) { return physical(s.address); },
            [](ConfigHash& x, const WidescreenMaskedRejectSite& s) {
                x.word(physical(s.address));
                x.word(s.expected);
                x.word(s.reject_mask);
            });
    }
}

void absorb_mod_sites(ConfigHash& h, const GameConfig& c) {
    h.words_if_any("mod_instruction_sites", c.mod_instruction_sites);
    if (c.mod_immediate_sites.empty()) return;
    records(
        h, "mod_immediate_sites", c.mod_immediate_sites,
        [](const ModImmediateSite& s) { return std::make_tuple(physical(s.address), s.expected); },
        [](ConfigHash& x, const ModImmediateSite& s) {
            x.word(physical(s.address));
            x.word(s.expected);
            x.word(s.group);
            // The number of values goes in before the values, which keeps the end of one site
            // apart from the start of the next.
            x.word(static_cast<uint32_t>(s.values.size()));
            // Each 16-bit value is widened to a full word and adds four bytes.
            for (uint16_t v : s.values) x.word(v);
        });
}

void absorb_cull_word_lists(ConfigHash& h, const GameConfig& c) {
    h.words("cull_bias", c.cull_bias_sites);
    h.words_if_any("cull_bias_lower", c.cull_bias_lower_sites);
    // The sequence of this table is part of the digest, so a row cannot be moved or relabelled
    // without changing every result. These lists are written even when empty, as a label and a
    // zero count. The rows hold pointers so that building the table copies no list.
    const std::pair<std::string_view, const std::vector<uint32_t>*> always[] = {
        {"cull_range", &c.cull_range_sites},
        {"cull_a1", &c.cull_a1_sites},
        {"cull_screen_x", &c.cull_screen_x_sites},
        {"cull_slti", &c.cull_slti_sites},
        {"cull_slti_lower", &c.cull_slti_lower_sites},
        {"cull_bltz", &c.cull_bltz_sites},
        {"cull_negsub", &c.cull_negsub_sites},
        {"cull_vxrange", &c.cull_vxrange_sites},
        {"cull_depth", &c.cull_depth_sites},
        {"cull_plane_nx", &c.cull_plane_nx_sites},
        {"cull_xclip_load", &c.cull_xclip_load_sites},
        {"cull_nclip_keep", &c.cull_nclip_keep_sites},
        {"cull_nclip_exact", &c.cull_nclip_exact_sites},
        {"cull_branch_keep", &c.cull_branch_keep_sites},
        {"cull_w_imms", &c.cull_screen_w_imms},
        {"cull_h_imms", &c.cull_screen_h_imms},
        {"backdrop_x", &c.backdrop_x_sites},
        {"backdrop_unsquash", &c.backdrop_unsquash_funcs},
    };
    for (const auto& [label, list] : always) h.words(label, *list);
    h.words_if_any("cull_bgez", c.cull_bgez_sites);
}

void absorb_clip_edge_and_viewport(ConfigHash& h, const GameConfig& c) {
    if (!c.cull_clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.cull_clip_edge_x_load_sites);
        // The width is hashed only when there are clip-edge sites. A configured width of 0 counts
        // as unset: with 0 and the list {384} the word is 384, and with 0 and an empty list it is
        // 320.
        uint32_t width = kDefaultClipEdgeWidth;
        if (c.cull_clip_edge_width != 0) {
            width = c.cull_clip_edge_width;
        } else if (!c.cull_screen_w_imms.empty()) {
            width = c.cull_screen_w_imms.front();
        }
        h.word(width);
    }
    h.words_if_any("local_viewport_width", c.local_viewport_width_sites);
}

void absorb_flags(ConfigHash& h, const GameConfig& c) {
    h.name("flags");
    // Each boolean takes a whole word, 1 or 0, like the numbers after it.
    h.word(c.cull_auto_screen_x ? 1u : 0u);
    h.word(c.cull_auto_backdrop ? 1u : 0u);
    h.word(c.bg2d_init_func);
    h.word(as_word(c.cull_guard_pixels));
    h.word(as_word(c.cull_activation_guard_pixels));
}

void absorb_bound_and_keep(ConfigHash& h, const GameConfig& c) {
    // Both sections of this function are written even when empty, and their addresses go in
    // unmasked. Each sort key covers every hashed field, so records that tie are identical and
    // their order cannot show in the digest.
    records(
        h, "signed_x_bounds", c.ws_signed_x_bound_sites,
        [](const WidescreenSignedBoundSite& s) { return std::make_tuple(s.address, s.expected); },
        [](ConfigHash& x, const WidescreenSignedBoundSite& s) {
            x.word(s.address);
            x.word(s.expected);
        });
    records(
        h, "cull_keep", c.cull_keep_sites,
        [](const WidescreenCullKeepSite& s) {
            return std::make_tuple(s.address, s.expected, as_word(s.result));
        },
        [](ConfigHash& x, const WidescreenCullKeepSite& s) {
            x.word(s.address);
            x.word(s.expected);
            x.word(as_word(s.result));
        });
}

// Lets a site whose lists are shorter than its vertex count be hashed without reading past their
// ends.
uint32_t entry_or_zero(const std::vector<uint32_t>& list, size_t i) {
    return i < list.size() ? list[i] : 0;
}

void absorb_sxy_and_scale(ConfigHash& h, const GameConfig& c) {
    if (!c.cull_sxy_sites.empty()) {
        records(
            h, "cull_sxy", c.cull_sxy_sites,
            [](const WidescreenSxyCullSite& s) { return entry_or_zero(s.fold_addresses, 0); },
            [](ConfigHash& x, const WidescreenSxyCullSite& s) {
                x.word(s.vertex_count);
                // vertex_count sets the number of triples, not the list lengths. With a count of 4
                // and three fold addresses, the fourth triple starts with 0; entries beyond the
                // count are not hashed.
                for (size_t i = 0; i < s.vertex_count; ++i) {
                    x.word(entry_or_zero(s.fold_addresses, i));
                    x.word(entry_or_zero(s.fold_expected, i));
                    x.word(entry_or_zero(s.vertex_regs, i));
                }
                x.word(s.consumer_address);
                x.word(s.consumer_expected);
            });
    }
    if (!c.cull_scale_sites.empty()) {
        records(
            h, "cull_scale", c.cull_scale_sites, [](const WidescreenCullScaleSite& s) { return s.address; },
            [](ConfigHash& x, const WidescreenCullScaleSite& s) {
                x.word(s.address);
                x.word(s.expected);
                x.word(s.operand);
                x.word(as_word(s.half_extent));
            });
    }
}

void absorb_aspect_cone(ConfigHash& h, const GameConfig& c) {
    records(
        h, "cull_angle", c.cull_angle_sites,
        [](const WidescreenAngleSite& s) { return std::make_tuple(s.address, s.expected); },
        [](ConfigHash& x, const WidescreenAngleSite& s) {
            x.word(s.address);
            x.word(s.expected);
        });
    records(
        h, "aspect_cone", c.aspect_cone_sites,
        [](const WidescreenAspectConeSite& s) { return std::make_tuple(s.address, s.expected); },
        [](ConfigHash& x, const WidescreenAspectConeSite& s) {
            x.word(s.address);
            x.word(s.expected);
            for (int32_t v : {s.cosine_threshold, s.object_reg, s.x_reg, s.z_reg, s.y_reg})
                x.word(as_word(v));
            x.word(s.queue_guard ? 1u : 0u);
        });
    // From here on the values are single words without labels, told apart by their position alone.
    // They are hashed even when there are no cone sites.
    h.word(c.aspect_cone_forward_addr);
    // The default offsets 0, 2, 4 add nothing. Other offsets are preceded by four marker bytes,
    // written one by one because name() would add a closing zero.
    if (c.aspect_cone_forward_offsets != kDefaultForwardOffsets) {
        for (char ch : std::string_view("SIXA")) h.byte(static_cast<uint8_t>(ch));
        for (uint32_t v : c.aspect_cone_forward_offsets) h.word(v);
    }
    h.word(c.aspect_cone_object_type_offset);
    for (int32_t v :
         {c.aspect_cone_object_reg, c.aspect_cone_x_reg, c.aspect_cone_z_reg, c.aspect_cone_y_reg})
        h.word(as_word(v));
    h.word(c.aspect_cone_hysteresis_pixels);
    h.word(c.aspect_cone_queue_reserve);
    for (const auto* list : {&c.aspect_cone_queue_count_addrs, &c.aspect_cone_queue_capacities,
                             &c.aspect_cone_queue_type_masks}) {
        for (uint32_t v : *list) h.word(v);
    }
}

void absorb_patches_and_batch(ConfigHash& h, const GameConfig& c) {
    // Sorting on all three hashed fields makes the result independent of how patches are ordered,
    // even when two share an address.
    records(
        h, "instruction_patches", c.patches,
        [](const RecompilerPatch& p) {
            return std::make_tuple(physical(p.address), p.expected, p.replacement);
        },
        [](ConfigHash& x, const RecompilerPatch& p) {
            x.word(physical(p.address));
            x.word(p.expected);
            x.word(p.replacement);
        });
    // Unlike the word lists, a function named twice stays twice.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    // Only the local copy is sorted. The count below includes repeats, so {8, 8} gives 2, 8, 8.
    std::sort(batch.begin(), batch.end());
    h.name("load_charge_batch");
    h.word(c.load_charge_batch ? 1u : 0u);
    h.word(static_cast<uint32_t>(batch.size()));
    for (uint32_t f : batch) h.word(f);
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& config) {
    ConfigHash h;
    // The label goes in first and so affects every digest; a changed label changes them all.
    h.name("quelvaron-overlay-config-v1");
    h.words("sprite_tag_funcs", config.ws_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", config.mod_function_entry_funcs);
    absorb_cull_packed_and_masked(h, config);
    absorb_mod_sites(h, config);
    absorb_cull_word_lists(h, config);
    absorb_clip_edge_and_viewport(h, config);
    absorb_flags(h, config);
    absorb_bound_and_keep(h, config);
    absorb_sxy_and_scale(h, config);
    absorb_aspect_cone(h, config);
    absorb_patches_and_batch(h, config);
    return h.value();
}

}  // namespace QuelvaronV4
