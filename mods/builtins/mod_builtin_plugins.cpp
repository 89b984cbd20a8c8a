/*
 * Registers callbacks under the ids of the builtin plug-ins and, when one is called, turns that
 * plug-in's option texts into host settings or enhancement requests. An activation callback reads
 * its options into local buffers, parses them with a fallback for missing or malformed text, and
 * hands the result to the host in one call. Three plug-ins also register an option-changed
 * callback, which makes the same request again and then applies it to the running session. No
 * option value is kept here between calls, so each callback works from the current texts.
 */
#include "mods/builtins/mod_builtin_plugins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/session/mod_presentation.h"
#include "mods/mod_plugins/mod_plugin_registry.h"
#include "mods/runtime/mod_host_enh.h"
#include "mods/presentation/mod_presentation_hooks.h"
#include "mods/runtime/mod_live_options.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/machine/mod_memory.h"

namespace {

// Stands in for a missing or invalid multiplier, both for disc speed and for load acceleration.
constexpr uint32_t kDefaultMultiplier = 4;
constexpr uint32_t kDefaultInstantBudget = 32;

// An option of a builtin package; "" when absent, empty or too long.
template <size_t N>
const char* option(const char* package, const char* feature, const char* name, char (&buffer)[N]) {
    // N is deduced from the caller's array, so the size passed always matches it. The returned
    // pointer leads into that same array and is valid only as long as the array is.
    psx_mod_option_value(package, feature, name, buffer, N);
    return buffer;
}

// The match is exact and case-sensitive: "True", "1" and the empty text of an absent option all
// read as off.
bool is_true(const char* text) {
    return std::strcmp(text, "true") == 0;
}

// A whole positive base-10 number, else `fallback`.
uint32_t positive_or(const char* text, uint32_t fallback) {
    if (!*text) return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error left in place would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // The whole text must be consumed and the value must fit 32 bits: "8" gives 8, while "4x",
    // "0", "-3" and "4294967296" give the fallback.
    if (errno != 0 || *end != '\0' || v <= 0 || v > 0xFFFFFFFFll) return fallback;
    return uint32_t(v);
}

void builtin_cd_speed_activate() {
    const char* kPackage = "psx.enhancement.cd-speed";
    char instant[16];
    char multiplier[32];
    char budget[32];
    // Instant mode wins over the multiplier, and the argument not in use is passed as 0. With
    // instant "true" and a budget of "64" the host gets (0, 64); with instant absent and a
    // multiplier of "8" it gets (8, 0).
    if (!is_true(option(kPackage, "cd-speed", "instant", instant))) {
        psx_mod_set_disc_speed(positive_or(option(kPackage, "cd-speed", "multiplier", multiplier), kDefaultMultiplier), 0);
        return;
    }
    psx_mod_set_disc_speed(0, positive_or(option(kPackage, "cd-speed", "instant_budget", budget), kDefaultInstantBudget));
}

void builtin_fast_loading_activate() {
    const char* kPackage = "psx.enhancement.fast-loading";
    char uncapped[16];
    char multiplier[32];
    // The host's hold after a load's last read: with none, acceleration
    // ended on the first frame between two reads of one load.
    if (is_true(option(kPackage, "fast-loading", "uncapped", uncapped))) {
        // Uncapped is passed as multiplier 0. positive_or cannot return 0 with these defaults, so
        // no option text in the capped branch can be mistaken for it.
        psx_mod_set_load_acceleration(0, kLoadReleaseFramesDefault);
        return;
    }
    psx_mod_set_load_acceleration(
        positive_or(option(kPackage, "fast-loading", "multiplier", multiplier), kDefaultMultiplier),
        kLoadReleaseFramesDefault);
}

void builtin_pgxp_activate() {
    char culling[16];
    char cpu_mode[16];
    const int cull = is_true(option("psx.enhancement.pgxp", "pgxp", "culling", culling)) ? 1 : 0;
    const int cpu = is_true(option("psx.enhancement.pgxp", "pgxp", "cpu_mode", cpu_mode)) ? 1 : 0;
    // The CPU mode goes before culling in this call, the reverse of the order in which they are
    // read above.
    pgxp_mod_request(1, cpu, cull);
}

void builtin_bezel_activate() {
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
        psx_mod_set_bezel_artwork(path);
        return;
    }
    // With no artwork path the host's bezel setting is left untouched. The flush makes the message
    // appear at once even when stdout is buffered.
    std::printf("quelvaron: bezel artwork enabled with no image selected\n");
    std::fflush(stdout);
}

void builtin_8mb_ram_activate() {
    psx_mod_set_main_ram_8mb(1);
}

void builtin_hd_textures_activate() {
    char dump[16];
    char replacements[16];
    // Dumping has to be asked for: a missing option or any text but "true" leaves it off.
    const int dumping = psx_mod_current_option_value("dump", dump, sizeof dump) && is_true(dump) ? 1 : 0;
    // Replacing has the opposite default: a missing option counts as on, and only a present value
    // other than "true" turns it off.
    const int replacing =
        !psx_mod_current_option_value("replacements", replacements, sizeof replacements) || is_true(replacements) ? 1 : 0;
    psx_mod_set_hd_texture_pack("pack", replacing, dumping);
}

// Shared by activation and the option-changed callback, so both build the request from the same
// options.
void request_crt() {
    const char* kPackage = "psx.enhancement.crt-filter";
    char screen[32];
    char scanlines[16];
    char strength[16];
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(option(kPackage, "crt-filter", "screen_model", screen)),
                             psx_host_enh_parse_tristate(option(kPackage, "crt-filter", "scanlines", scanlines)),
                             psx_host_enh_parse_strength(option(kPackage, "crt-filter", "scanline_strength", strength)));
}

void request_image() {
    const char* kPackage = "psx.enhancement.image-filtering";
    char smoothing[16];
    char texture[16];
    char fmv[16];
    psx_host_enh_request_image(
        psx_host_enh_parse_smoothing(option(kPackage, "image-filtering", "smoothing", smoothing)),
        psx_host_enh_parse_texture_filter(option(kPackage, "image-filtering", "texture_filtering", texture)),
        psx_host_enh_parse_fmv_filter(option(kPackage, "image-filtering", "fmv_filtering", fmv)));
}

int32_t requested_resolution() {
    char resolution[16];
    return psx_host_enh_parse_internal_resolution(
        option("psx.enhancement.internal-resolution", "internal-resolution", "resolution", resolution));
}

void builtin_crt_filter_activate() {
    request_crt();
}

void builtin_image_filtering_activate() {
    request_image();
}

void builtin_enhanced_audio_activate() {
    psx_host_enh_request_audio();
}

void builtin_rewind_activate() {
    char buffer[16];
    char interval[16];
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(option("psx.feature.rewind", "rewind", "buffer", buffer)),
                                psx_host_enh_parse_rewind_interval(option("psx.feature.rewind", "rewind", "interval", interval)));
}

void builtin_internal_resolution_activate() {
    psx_host_enh_request_resolution(requested_resolution());
}

// The arguments that describe the change are ignored. All the options are read again, so the new
// request is complete whichever one changed. The request has to be stored before it is applied.
int builtin_crt_filter_option_changed(const char*, const char*) {
    request_crt();
    return psx_host_enh_apply_live();
}

int builtin_image_filtering_option_changed(const char*, const char*) {
    request_image();
    return psx_host_enh_apply_live();
}

int builtin_internal_resolution_option_changed(const char*, const char*) {
    // Read once and used twice, so the stored request and the live change carry the same
    // resolution.
    const int32_t value = requested_resolution();
    psx_host_enh_request_resolution(value);
    return psx_host_enh_apply_resolution_live(value);
}

}  // namespace

extern "C" {

void psx_register_builtin_speed_plugins(void) {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}

void psx_register_builtin_pgxp_plugin(void) {
    psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}

void psx_register_builtin_bezel_plugin(void) {
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}

void psx_register_builtin_ram_plugins(void) {
    psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
}

void psx_register_builtin_hd_textures_plugin(void) {
    psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
}

// Both callbacks go under the same id, so a change of options reaches the plug-in that was
// activated.
void psx_register_builtin_crt_filter_plugin(void) {
    psx_mod_register_activation_plugin("psx.crt-filter", builtin_crt_filter_activate);
    psx_mod_register_option_changed_plugin("psx.crt-filter", builtin_crt_filter_option_changed);
}

void psx_register_builtin_image_filtering_plugin(void) {
    psx_mod_register_activation_plugin("psx.image-filtering", builtin_image_filtering_activate);
    psx_mod_register_option_changed_plugin("psx.image-filtering", builtin_image_filtering_option_changed);
}

void psx_register_builtin_enhanced_audio_plugin(void) {
    psx_mod_register_activation_plugin("psx.enhanced-audio", builtin_enhanced_audio_activate);
}

void psx_register_builtin_rewind_plugin(void) {
    psx_mod_register_activation_plugin("psx.rewind", builtin_rewind_activate);
}

void psx_register_builtin_internal_resolution_plugin(void) {
    psx_mod_register_activation_plugin("psx.internal-resolution", builtin_internal_resolution_activate);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", builtin_internal_resolution_option_changed);
}

}  // extern "C"

void psx_register_builtin_plugins(void) {
    psx_register_builtin_speed_plugins();
    psx_register_builtin_pgxp_plugin();
    psx_register_builtin_bezel_plugin();
    psx_register_builtin_ram_plugins();
    psx_register_builtin_hd_textures_plugin();
    psx_register_builtin_crt_filter_plugin();
    psx_register_builtin_image_filtering_plugin();
    psx_register_builtin_enhanced_audio_plugin();
    psx_register_builtin_rewind_plugin();
    psx_register_builtin_internal_resolution_plugin();
}

namespace {

// Before main.
const bool s_registered = [] {
    // Runs during static initialisation, where the order between translation units is not fixed,
    // so the registry has to accept calls before main. The bool exists only to have an initialiser
    // to run.
    psx_register_builtin_plugins();
    return true;
}();

}  // namespace
