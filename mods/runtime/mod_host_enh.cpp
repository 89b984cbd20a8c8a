/*
 * Keeps a single block of enhancement requests that the request calls fill section by section and
 * the host copies out. Two optional callbacks let the host apply look and resolution changes while
 * running. The parsers hold no state and turn option texts into the codes used in requests, with a
 * fallback for unknown text. The title's internal resolution is stored apart from the block, so
 * psx_host_enh_reset leaves it alone and it has its own reset.
 */
#include "mods/runtime/mod_host_enh.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/runtime_config.h"

namespace {

PsxHostEnhRequests s_requests{};
PsxHostEnhApplier s_look_applier = nullptr;
PsxHostEnhApplier s_resolution_applier = nullptr;
uint32_t s_internal_resolution_lines = 0;

struct Word {
    const char* text;
    int32_t value;
};

// The value of `text` in `table`, else `fallback` (null and "" included).
template <size_t N>
int32_t lookup(const Word (&table)[N], const char* text, int32_t fallback) {
    // Tested first because strcmp must not be given null.
    if (!text) return fallback;
    for (const Word& w : table)
        if (std::strcmp(w.text, text) == 0) return w.value;
    return fallback;
}

// A base-10 integer spanning the whole text.
bool whole_decimal(const char* text, long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale error would reject a good
    // number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The end pointer must reach the terminator: "50%" stops at the percent sign and is refused,
    // as is text without digits. Leading blanks and a sign pass, as strtol accepts them.
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

}  // namespace

extern "C" {

void psx_host_enh_reset(void) {
    s_requests = PsxHostEnhRequests{};
}

void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength) {
    // Replaces the whole section, so the latest request wins and no earlier field survives.
    s_requests.crt = {1, screen_kind, scanlines, strength};
}

void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter) {
    s_requests.image = {1, smoothing, texture_filter, fmv_filter};
}

void psx_host_enh_request_audio(void) {
    s_requests.audio.requested = 1;
}

void psx_host_enh_request_rewind(int32_t depth, int32_t interval) {
    s_requests.rewind = {1, depth, interval};
}

void psx_host_enh_request_resolution(int32_t value) {
    s_requests.resolution = {1, value};
}

void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out) *out = s_requests;
}

void psx_host_enh_set_live_applier(PsxHostEnhApplier fn) {
    s_look_applier = fn;
}

void psx_host_enh_set_resolution_applier(PsxHostEnhApplier fn) {
    s_resolution_applier = fn;
}

int psx_host_enh_apply_live(void) {
    if (!s_look_applier) return 0;
    s_look_applier();
    return 1;
}

// The argument is ignored, so the wanted value must already have been stored through
// psx_host_enh_request_resolution.
int psx_host_enh_apply_resolution_live(int32_t) {
    return s_resolution_applier ? s_resolution_applier() : 0;
}

int32_t psx_host_enh_parse_screen_kind(const char* text) {
    static const Word kTable[] = {{"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    return lookup(kTable, text, -1);
}

int32_t psx_host_enh_parse_tristate(const char* text) {
    static const Word kTable[] = {{"on", 1}, {"off", 0}};
    // The fallback -1 is the third state, distinct from an explicit "off".
    return lookup(kTable, text, -1);
}

int32_t psx_host_enh_parse_strength(const char* text) {
    long v = 0;
    // The range is checked on the long before narrowing. "100" gives 100, while "0", "101" and
    // "abc" give 50.
    return whole_decimal(text, &v) && v >= 1 && v <= 100 ? int32_t(v) : 50;
}

int32_t psx_host_enh_parse_smoothing(const char* text) {
    static const Word kTable[] = {{"smooth", 1}, {"sharp", 0}};
    return lookup(kTable, text, -1);
}

int32_t psx_host_enh_parse_texture_filter(const char* text) {
    // The codes are not consecutive: no text here yields 2.
    static const Word kTable[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
    return lookup(kTable, text, -1);
}

int32_t psx_host_enh_parse_fmv_filter(const char* text) {
    static const Word kTable[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    return lookup(kTable, text, -1);
}

int32_t psx_host_enh_parse_rewind_depth(const char* text) {
    long v = 0;
    // Only the four listed depths pass; "75" is a valid number but still gives 50.
    return whole_decimal(text, &v) && (v == 50 || v == 100 || v == 150 || v == 200) ? int32_t(v) : 50;
}

int32_t psx_host_enh_parse_rewind_interval(const char* text) {
    long v = 0;
    // Other numbers and bad text give 15, which is not one of the listed intervals.
    return whole_decimal(text, &v) && (v == 1 || v == 4 || v == 8 || v == 12) ? int32_t(v) : 15;
}

int32_t psx_host_enh_parse_internal_resolution(const char* text) {
    constexpr int32_t kFourTimes = -104;
    if (!text) return kFourTimes;
    // "default" gives 0, unlike null or an unknown key, which give kFourTimes.
    if (std::strcmp(text, "default") == 0) return 0;
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (std::strcmp(p.key, text) == 0) return p.value;
    return kFourTimes;
}

int psx_mod_set_internal_resolution(uint32_t lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    s_internal_resolution_lines = lines;
    return 1;
}

int32_t psx_mod_internal_resolution_request(void) {
    // The setter admits at most 8192, so the cast cannot overflow.
    return int32_t(s_internal_resolution_lines);
}

void psx_mod_internal_resolution_reset(void) {
    s_internal_resolution_lines = 0;
}

}  // extern "C"
