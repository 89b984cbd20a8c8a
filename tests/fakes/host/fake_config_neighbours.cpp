/*
 * Most functions here turn their arguments into one text and append it to a single static record,
 * which tests search by name or list in call order; others answer from fields a test filled in
 * beforehand. Inside a text, the items of a list are joined by commas and separate lists by
 * slashes, so one string comparison checks a whole call. The record lasts for the whole program,
 * so fake_config_neighbours_reset belongs before a test sets its answers: it wipes those along
 * with the records.
 */
#include "fakes/host/fake_config_neighbours.h"

#include <cstdio>
#include <cstring>

#include "host/input/device_assignment.h"
#include "host/input/pad_sampling.h"
#include "runtime/gpu/gpu_queue.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/state/state_identity.h"

namespace {

FakeConfigNeighbours s_fake;

// A null list gives an empty text whatever the count, because the loop tests the pointer first; a
// count of zero or less gives the same. Values print in decimal, so {0x10, 0x20} becomes "16,32".
std::string words(const uint32_t* list, int32_t count) {
    std::string out;
    for (int32_t i = 0; list && i < count; ++i) out += (i ? "," : "") + std::to_string(list[i]);
    return out;
}

// Signed twin of words: -1 stays "-1" here, where words would show 4294967295.
std::string ints(const int32_t* list, int32_t count) {
    std::string out;
    for (int32_t i = 0; list && i < count; ++i) out += (i ? "," : "") + std::to_string(list[i]);
    return out;
}

// The opening parenthesis marks where the name ends; both lookups below depend on it, so a name
// passed in must not contain one.
void note(const char* name, const std::string& args) {
    s_fake.calls.push_back(std::string(name) + "(" + args + ")");
}

// Taking 64 bits lets signed and unsigned 32-bit arguments both keep their value: -1 prints as -1
// and 0x80000000 as 2147483648.
std::string n(int64_t v) {
    return std::to_string(v);
}

}  // namespace

FakeConfigNeighbours& fake_config_neighbours() {
    return s_fake;
}

// Host input's values the steps set, here because the suite leaves the pad
// sampler and device assignment (and the machine behind them) out.
extern "C" {
// These starting values are repeated in the reset below; change both together, or the first test
// would start from a different state than later ones.
int32_t g_offline_pad_count = 2;
double g_mouse_sensitivity = 1.0;
uint8_t g_controller_mode_locked = 0;
int32_t g_title_direct_button = -1;
}

void fake_config_neighbours_reset() {
    s_fake = FakeConfigNeighbours{};
    g_offline_pad_count = 2;
    g_mouse_sensitivity = 1.0;
    g_controller_mode_locked = 0;
    g_title_direct_button = -1;
}

std::string fake_config_call(const std::string& name) {
    for (const std::string& c : s_fake.calls) {
        // Comparing one character past the name takes in the parenthesis, so asking for
        // gpu_ws_set_auto_ui does not match gpu_ws_set_auto_ui_squash(1).
        if (c.compare(0, name.size() + 1, name + "(") == 0) return c;
    }
    return "";
}

std::vector<std::string> fake_config_call_names() {
    std::vector<std::string> names;
    for (const std::string& c : s_fake.calls) names.push_back(c.substr(0, c.find('(')));
    return names;
}

extern "C" {

void gpu_ws_set_local_viewport_width_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_local_viewport_native_wide(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_local_viewport_state_gate(uint32_t a, const uint32_t* v, int32_t c) {
    note(__func__, n(a) + "/" + words(v, c));
}
void gpu_ws_set_auto_ui_squash(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_auto_ui_in_place(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_auto_ui_proportional(int32_t mode) {
    note(__func__, n(mode));
}
void gpu_ws_set_full_2d(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_bg2d_configure(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g,
                           uint32_t h) {
    const uint32_t v[] = {a, b, c, d, e, f, g, h};
    note(__func__, words(v, 8));
}
void gpu_ws_set_gte_game_mode(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_precise_nclip(int32_t on) {
    note(__func__, n(on));
}
int32_t gpu_ws_set_gameplay_state_gate(uint32_t a, const uint32_t* v, int32_t c) {
    note(__func__, n(a) + "/" + words(v, c));
    return c;
}
void gpu_ws_set_nw_hud_corners(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    note(__func__, n(lo) + "," + n(hi));
}
void gpu_ws_set_nw_backdrop(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_nw_flat_backdrop(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_nw_phase_backdrop(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t scale) {
    note(__func__, n(on) + "," + n(scale));
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t* a, const uint32_t* e, int32_t c) {
    note(__func__, words(a, c) + "/" + words(e, c));
}
void gpu_ws_set_clear_reveal(int32_t on) {
    note(__func__, n(on));
}
void gpu_ws_set_cull_guard_pixels(int32_t p) {
    note(__func__, n(p));
}
void gpu_ws_set_activation_guard_pixels(int32_t p) {
    note(__func__, n(p));
}
void gpu_ws_set_explicit_cull_sites(const uint32_t* b, int32_t nb, const uint32_t* s, int32_t ns,
                                    const uint32_t* r, int32_t nr) {
    // An empty list still leaves its slash, so the position tells which list is which: one entry
    // in b, none in s and one in r reads like "1//2".
    note(__func__, words(b, nb) + "/" + words(s, ns) + "/" + words(r, nr));
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_negsub_cull_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_vxrange_cull_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_depth_cull_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_plane_nx_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_xclip_load_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_branch_cull_sites(const uint32_t* a, int32_t na, const uint32_t* b, int32_t nb,
                                  const uint32_t* k, int32_t nk) {
    note(__func__, words(a, na) + "/" + words(b, nb) + "/" + words(k, nk));
}
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* s, int32_t c, int32_t width) {
    note(__func__, words(s, c) + "/" + n(width));
}
void gpu_ws_set_cull_keep_sites(const uint32_t* a, const uint32_t* e, const int32_t* r, int32_t c) {
    note(__func__, words(a, c) + "/" + words(e, c) + "/" + ints(r, c));
}
void gpu_ws_set_sxy_cull_sites(const uint32_t* vc, const uint32_t* fa, const uint32_t* fe, const uint32_t* vr,
                               const uint32_t* ca, const uint32_t* ce, int32_t c) {
    // Three of the lists hold four words per site: with c = 2, fa, fe and vr are read for 8
    // entries each, the others for 2. The caller's arrays must be at least that long.
    note(__func__, words(vc, c) + "/" + words(fa, c * 4) + "/" + words(fe, c * 4) + "/" + words(vr, c * 4) +
                       "/" + words(ca, c) + "/" + words(ce, c));
}
void gpu_ws_set_packed_x_sites(const uint32_t* a, const uint32_t* e, int32_t c) {
    note(__func__, words(a, c) + "/" + words(e, c));
}
void gpu_ws_set_masked_reject_sites(const uint32_t* a, const uint32_t* e, const uint32_t* m, int32_t c) {
    note(__func__, words(a, c) + "/" + words(e, c) + "/" + words(m, c));
}
void gpu_ws_set_cull_scale_sites(const uint32_t* a, const uint32_t* e, const uint32_t* o, const int32_t* h,
                                 int32_t c) {
    note(__func__, words(a, c) + "/" + words(e, c) + "/" + words(o, c) + "/" + ints(h, c));
}
void gpu_ws_set_angle_sites(const uint32_t* a, const uint32_t* e, int32_t c) {
    note(__func__, words(a, c) + "/" + words(e, c));
}
void gpu_ws_set_aspect_cone(const uint32_t* a, const uint32_t*, const int32_t*, const int32_t*,
                            const int32_t*, const int32_t*, const int32_t*, const uint8_t*, int32_t c,
                            const PsxWsAspectConeSettings* s) {
    // Only the first list and the three forward offsets are recorded, so a test cannot check the
    // other tables through this text. The settings are read even when c is 0, so s must point to a
    // valid object.
    note(__func__, words(a, c) + "/" + words(s->forward_offsets, 3));
}
void gpu_ws_set_auto_hooks(int32_t x, int32_t b) {
    note(__func__, n(x) + "," + n(b));
}
void gpu_ws_set_cull_screen_x_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
void gpu_ws_set_cull_imms(const uint32_t* w, int32_t nw, const uint32_t* h, int32_t nh) {
    note(__func__, words(w, nw) + "/" + words(h, nh));
}
void psx_ws_set_backdrop_sites(const uint32_t* s, int32_t c) {
    note(__func__, words(s, c));
}
int32_t psx_draw_distance_set_clamp_sites(const DrawDistanceClampSite*, int32_t c) {
    note(__func__, n(c));
    return c;
}
int32_t psx_mod_immediate_set_sites(const PsxModImmediateSite*, int32_t c) {
    note(__func__, n(c));
    return c;
}

// The GPU's drawing-time switch, kept here: the real one lives with the GPU
// queue, which these suites replace with the machine fakes.
void gpu_set_draw_timing(int on) {
    // Any non-zero value counts as on, and gpu_draw_timing then answers exactly 1. A reset puts
    // the switch back to off.
    s_fake.draw_timing = on != 0;
    note(__func__, n(on));
}
int gpu_draw_timing(void) {
    return s_fake.draw_timing ? 1 : 0;
}

void gl_renderer_set_texture_window_batching(int32_t on) {
    note(__func__, n(on));
}
int32_t gl_renderer_set_wide_fast(int32_t on) {
    note(__func__, n(on));
    return on != 0;
}
void text_xlate_init(const char* root, const char* language) {
    note(__func__, std::string(root) + "," + language);
}

// The geometry coprocessor's hooks stay out of this suite (they bring the
// whole precision-geometry engine); its own suite tests them.
void gte_ws_configure_dome_sites(const uint32_t* s, int c) {
    note(__func__, words(s, c));
}
// Guest code execution: whether the program links the game's translated
// code (the dispatch table's functions).
uint32_t psx_game_code_count(void) {
    return s_fake.game_code_count;
}

double psx_projection_scale_load_config(const char* path) {
    // A null path is recorded as empty parentheses, and the path has no effect on the answer.
    note(__func__, path ? path : "");
    return s_fake.projection_scale;
}

const PSXModNetplayProfile* psx_mod_netplay_profile(void) {
    return s_fake.profile;
}
void game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                            const char* const* names, const int32_t* minimums, const int32_t* maximums,
                            int32_t count) {
    // Copies the arrays entry by entry, so a test can inspect the call after the caller's arrays
    // are gone. All five arrays need count entries. The call is kept as a structure in
    // game_options and leaves no text in calls.
    FakeGameOptionsCall call;
    call.path = path;
    for (int32_t i = 0; i < count; ++i) {
        call.addresses.push_back(addresses[i]);
        call.sizes.push_back(sizes[i]);
        call.names.emplace_back(names[i]);
        call.minimums.push_back(minimums[i]);
        call.maximums.push_back(maximums[i]);
    }
    s_fake.game_options.push_back(call);
}
void game_options_set_store_sites(const uint32_t* pcs, int32_t count) {
    // Sites attach to the most recent game_options_configure call and replace any it already had.
    // With no such call there is no entry to hold them, so they are dropped.
    if (!s_fake.game_options.empty()) s_fake.game_options.back().store_sites.assign(pcs, pcs + count);
}

int32_t source_stateio_file_sha256(const char*, char* out) {
    // Writes 64 zero-padded digits and a terminator, so out needs 65 bytes. When digests are
    // available, the last digit tells them apart: 1 for a file, 2 for the route; the session
    // asset's digest ends in 3.
    std::snprintf(out, 65, "%064d", s_fake.digests_available ? 1 : 0);
    return s_fake.digests_available;
}
int32_t source_stateio_route_sha256(char* out) {
    std::snprintf(out, 65, "%064d", s_fake.digests_available ? 2 : 0);
    return s_fake.digests_available;
}
int32_t input_route_session_asset_digest(const char*, int32_t* kind, char* digest_out) {
    *kind = 1;
    std::snprintf(digest_out, 65, "%064d", 3);
    return 1;
}

}  // extern "C"

namespace QuelvaronV4 {

void mod_runtime_set_netplay_content_negotiation(bool on) {
    // The field starts at -1, so a test can tell "never called" from off (0) and on (1).
    s_fake.content_negotiation = on;
}
void mod_runtime_set_hide_hidden_features(bool on) {
    note(__func__, n(on));
}
bool mod_runtime_initialize(const std::filesystem::path& dir, const std::string& id, uint32_t,
                            const std::filesystem::path&, std::string& error) {
    // Recorded before the outcome is decided, so failed attempts show up and are counted too.
    s_fake.mods_dir = dir.string();
    s_fake.mods_game_id = id;
    ++s_fake.mods_initialisations;
    const std::filesystem::path state = dir / "state.toml";
    // The broken state lasts only while the file exists: once it is deleted or moved away, the
    // next call falls through to mods_ok. With mods_error "bad", the error is the file's path
    // followed by ": bad".
    if (s_fake.mods_state_broken && std::filesystem::exists(state)) {
        error = state.string() + ": " + s_fake.mods_error;
        return false;
    }
    if (!s_fake.mods_ok) error = s_fake.mods_error;
    return s_fake.mods_ok;
}

}  // namespace QuelvaronV4

namespace psx_tas_disc_relocation {
bool load(const std::filesystem::path& file, const std::string& game_sha, const std::string& route_sha,
          const std::vector<std::filesystem::path>& roster, const std::filesystem::path& disc,
          const std::function<std::string(const std::filesystem::path&)>& digest,
          std::vector<std::filesystem::path>& relocated) {
    // Only the last digit of each digest is recorded, which is enough to tell the fake ones apart.
    // substr(63) throws std::out_of_range on a text shorter than 63 characters, so both hashes and
    // the digest callback's result must be full length.
    note("psx_tas_disc_relocation::load",
         file.string() + "," + game_sha.substr(63) + "," + route_sha.substr(63) + "," +
             n(static_cast<int64_t>(roster.size())) + "," + disc.string() + "," + digest(disc).substr(63));
    if (s_fake.relocation_ok) relocated = s_fake.relocated;
    return s_fake.relocation_ok;
}
}  // namespace psx_tas_disc_relocation
