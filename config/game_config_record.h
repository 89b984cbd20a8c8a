// The record game.toml is read into, with the site types of its tables: plain
// values that own all their strings, paths and lists. The table readers fill
// it; config/game_config.h holds the loader that builds it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"

// A draw-distance clamp on one guest instruction that reads `reg`.
struct DrawDistanceClampSite {
    // The type lives outside the namespace and is brought in by the using-declaration below, so
    // both spellings name one type.
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reg = 0;
    int32_t max = 0;
};

namespace QuelvaronV4 {

using ::DrawDistanceClampSite;

// A patch exchanges a whole 32-bit instruction. To change just an immediate, the replacement must
// repeat the opcode and register bits of the expected word.
struct RecompilerPatch {
    std::string id;
    // MIPS instructions are four bytes long and aligned, so an address such as 0x80010002 cannot
    // start one.
    uint32_t address = 0;      // a multiple of 4
    uint32_t expected = 0;     // instruction word that must be found there
    uint32_t replacement = 0;  // instruction word put in its place
    std::string note;
};

// Widescreen code sites. `address` is the guest address as written (segment
// bits kept); `expected` is the instruction word that must be found there,
// so an overlay loaded at the same address is never patched.
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};
struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};
struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    // The default 0 is itself a valid choice, so the value alone does not show that a title set
    // it.
    int32_t result = 0;  // 0 or 1
};
struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    // rs and rt are the two source register fields of a MIPS instruction. In slt rd, rs, rt, which
    // tests rs < rt, this tells which side of the compare holds the bound.
    uint32_t operand = 0;     // 0: the bound is in rs, 1: in rt
    // The default 0 lies outside the valid range, so an unfilled site does not look like a valid
    // one.
    int32_t half_extent = 0;  // 1..1024
};
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};
struct WidescreenSxyCullSite {
    // The default 0 is neither of the two valid counts.
    uint32_t vertex_count = 0;  // 3 tri, 4 quad
    // Parallel to fold_expected: entry i there is the word for address i here, so the two lists
    // must change together.
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
};
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    // As with half_extent, the default 0 is outside the valid range.
    int32_t cosine_threshold = 0;  // 1..1023
    // Register numbers. The default 0 names the MIPS register that always reads as zero.
    // GameConfig holds four fields with matching names for the table as a whole.
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = false;
};
struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    // 64 groups in all, so a set of groups fits the bits of one 64-bit word.
    uint32_t group = 0;  // 0..63
    // MIPS immediates are 16 bits wide, hence the element type. A negative immediate is held as
    // its two's complement pattern: -1 is 0xFFFF.
    std::vector<uint16_t> values;
};

// The member initialisers are the values a title gets for keys it leaves out, so changing one
// changes the behaviour of those titles. The record checks nothing itself: ranges, distinct
// entries and matching list lengths are up to the readers that fill it.
struct GameConfig {
    // The guest routine that waits for vertical sync, short-cut by load
    // acceleration.
    struct VsyncQuery {
        uint32_t func = 0;
        uint32_t counter_addr = 0;
        uint32_t gpustat_ptr_addr = 0;
        uint32_t timer1_ptr_addr = 0;
        uint32_t timer1_cache_addr = 0;
    };

    // ---- identity: [game] (or [program]) ----
    std::filesystem::path config_path;
    // The loader resolves the executable and disc paths of [game] against this folder.
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    // Empty when the title has a [set] table and names neither exe nor rom, so test it before
    // opening.
    std::filesystem::path exe;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    // A whole number of 4 KiB pages when taken from the executable's header, but exactly as
    // written when game.toml gives it. It can be 0 for a title with a [set] table.
    uint32_t text_size = 0;
    uint32_t stack_base = 0;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    // Distinct, and each from 1 to discs.size(). Position 2 means discs[1], so reordering or
    // removing discs after loading changes what these entries point to.
    std::vector<int32_t> program_discs;  // 1-based positions in `discs`
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    // Lower case; empty when the key is absent.
    std::string disc_sha1;
    std::vector<std::string> required_disc_sha256;
    std::vector<std::string> required_disc_fps;

    // ---- [netplay] ----
    bool require_cue = false;
    int32_t required_tracks = 0;
    // Tells a required value of 0 from no requirement at all.
    bool has_required_leadout_lba = false;
    int32_t required_leadout_lba = 0;
    std::string required_disc_fp;
    // Kept apart from required_disc_fps, which comes from [game].
    std::vector<std::string> netplay_required_disc_fps;
    std::string local_viewport;
    std::string local_viewport_aspect;
    std::string local_viewport_renderer;
    std::vector<uint32_t> local_viewport_width_sites;
    uint32_t local_viewport_state_addr = 0;
    std::vector<uint32_t> local_viewport_state_values;
    bool content_negotiation = false;

    // ---- [recompiler], first part ----
    std::filesystem::path seeds;
    std::filesystem::path bios_thunks;
    std::filesystem::path bios_config;
    std::filesystem::path out_dir;
    // On by default: a title has to switch it off explicitly.
    bool strict = true;
    std::string discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> patches;

    // The loader assigns this record whole, after the widescreen tables are read. Anything an
    // earlier reader stored in it would be lost.
    RuntimeConfig runtime;

    // ---- [widescreen], first block ----
    std::vector<uint32_t> ws_sprite_tag_funcs;
    uint32_t ws_sprite_anchor_addr = 0;
    bool ws_hud_sprt_squash = false;
    bool ws_auto_ui_squash = false;
    bool ws_auto_ui_in_place = false;
    bool ws_auto_ui_proportional = false;

    // ---- [data_shards], [recompiler] lists, [load_accel.vsync_query] ----
    std::vector<uint32_t> data_shards_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> mod_instruction_sites;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    VsyncQuery vsync_query;
    std::vector<uint32_t> event_horizon_sites;
    std::vector<uint32_t> event_horizon_extra_sites;
    bool event_horizon_any = false;

    // ---- [widescreen] second block and the later tables ----
    std::vector<uint32_t> cull_bias_sites;
    std::vector<uint32_t> cull_bias_lower_sites;
    std::vector<uint32_t> cull_range_sites;
    std::vector<uint32_t> cull_a1_sites;
    std::vector<uint32_t> cull_screen_x_sites;
    std::vector<uint32_t> cull_slti_sites;
    std::vector<uint32_t> cull_slti_lower_sites;
    std::vector<uint32_t> cull_bltz_sites;
    std::vector<uint32_t> cull_negsub_sites;
    std::vector<uint32_t> cull_vxrange_sites;
    std::vector<uint32_t> cull_depth_sites;
    std::vector<uint32_t> cull_plane_nx_sites;
    std::vector<uint32_t> cull_xclip_load_sites;
    std::vector<uint32_t> cull_nclip_keep_sites;
    std::vector<uint32_t> cull_nclip_exact_sites;
    std::vector<uint32_t> cull_branch_keep_sites;
    // The plain address lists above carry no instruction word. The typed sites from here on do, so
    // their readers can tell whether the intended code is at the address.
    std::vector<WidescreenCullKeepSite> cull_keep_sites;
    std::vector<WidescreenSxyCullSite> cull_sxy_sites;
    std::vector<WidescreenCullScaleSite> cull_scale_sites;
    std::vector<WidescreenAngleSite> cull_angle_sites;
    std::vector<WidescreenAspectConeSite> aspect_cone_sites;
    uint32_t aspect_cone_forward_addr = 0;
    // The order is X, Z, Y, so index 1 is Z and index 2 is Y. With a forward address of 0x80100000
    // the defaults put Z at 0x80100002 and Y at 0x80100004.
    std::array<uint32_t, 3> aspect_cone_forward_offsets{0, 2, 4};  // X, Z, Y
    uint32_t aspect_cone_object_type_offset = 0;
    int32_t aspect_cone_object_reg = 0;
    int32_t aspect_cone_x_reg = 0;
    int32_t aspect_cone_z_reg = 0;
    int32_t aspect_cone_y_reg = 0;
    uint32_t aspect_cone_hysteresis_pixels = 0;
    uint32_t aspect_cone_queue_reserve = 0;
    // Entry i of this array and of the two below belong to the same queue. The empty braces are
    // needed: a std::array member without an initialiser would start with indeterminate values.
    std::array<uint32_t, 3> aspect_cone_queue_count_addrs{};
    std::array<uint32_t, 3> aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> aspect_cone_queue_type_masks{};
    int32_t cull_guard_pixels = 0;
    int32_t cull_activation_guard_pixels = 0;
    // The title's screen-size compare immediates, for automatic cull detection.
    std::vector<uint32_t> cull_screen_w_imms{0x140, 0x141};
    // 224 and 241, the latter being the immediate that tests y <= 240.
    std::vector<uint32_t> cull_screen_h_imms{0xE0, 0xF1};
    std::vector<uint32_t> backdrop_x_sites;
    std::vector<uint32_t> backdrop_unsquash_funcs;
    std::vector<uint32_t> dome_call_sites;
    bool cull_auto_screen_x = false;
    bool cull_auto_backdrop = false;
    bool ws_full_2d = false;
    bool ws_gte_game_mode = false;
    bool ws_precise_nclip = false;
    uint32_t ws_gameplay_state_addr = 0;
    std::vector<uint32_t> ws_gameplay_state_values;
    // Starts on, unlike the ws_nw_ switches below, which a title has to ask for.
    bool ws_native_wide = true;
    bool ws_nw_hud_corners = false;
    uint32_t ws_nw_left_hud_packet_lo = 0;
    uint32_t ws_nw_left_hud_packet_hi = 0;
    bool ws_nw_backdrop = false;
    bool ws_clear_reveal = false;
    bool ws_nw_flat_backdrop = false;
    bool ws_nw_phase_backdrop = false;
    bool ws_nw_textured_edges = false;
    int32_t ws_nw_textured_edge_scale = 0;
    bool ws_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> ws_signed_x_bound_sites;
    bool ws_offer = true;
    // Comes from [video], not from a widescreen table, and stays false when that table is absent.
    bool offer_vulkan = false;
    bool ws_adaptive_view = false;
    bool ws_offer_ultrawide = false;
    // The title's background streamer layout.
    uint32_t bg2d_count_site = 0;
    uint32_t bg2d_startcol_site = 0;
    uint32_t bg2d_startx_site = 0;
    uint32_t bg2d_stream_left_site = 0;
    uint32_t bg2d_stream_right_site = 0;
    uint32_t bg2d_bufbase_site = 0;
    uint32_t bg2d_cap_site = 0;
    // The site fields above start at 0, but these layout values start as usable numbers, so a
    // nonzero value does not show that the title set it.
    uint32_t bg2d_layer_base = 0x800971F8;
    uint32_t bg2d_ring_base = 0x800A21B8;
    uint32_t bg2d_map_size_addr = 0x800CD338;
    uint32_t bg2d_layer_stride_addr = 0x8008EC10;
    uint32_t bg2d_ring_cols = 64;
    uint32_t bg2d_layer_count = 3;
    uint32_t bg2d_layer_struct_stride = 84;
    uint32_t bg2d_init_func = 0;
    uint32_t bg2d_packet_cap = 1000;
    std::vector<uint32_t> cull_bgez_sites;
    std::vector<uint32_t> cull_clip_edge_x_load_sites;
    uint32_t cull_clip_edge_width = 0;
    std::vector<WidescreenMaskedRejectSite> cull_masked_reject_sites;
    std::vector<DrawDistanceClampSite> draw_distance_clamps;
    std::vector<ModImmediateSite> mod_immediate_sites;
    std::vector<WidescreenPackedXSite> cull_packed_x_sites;
};

}  // namespace QuelvaronV4
