// The VR bridge without an OpenXR runtime behind it.
#include "runtime/frame/vr_bridge.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kStatWords = sizeof(PsxOpenxrStats) / 8;
static_assert(sizeof(PsxOpenxrStats) % 8 == 0, "the status record is copied in whole words");

// The status record as relaxed atomic words: the readiness receipt and the
// debug server read it from other threads.
std::atomic<uint64_t> s_stats[kStatWords];
PsxOpenxrInput s_input = [] {
    PsxOpenxrInput r{};
    r.size = sizeof(PsxOpenxrInput);
    return r;
}();
PsxOpenxrHands s_hands{};
uint64_t s_hands_sequence = 0;
PsxOpenxrSurface s_surfaces[2]{};
uint8_t* s_surface_pixels[2] = {};
size_t s_surface_capacity[2] = {};
uint32_t s_surface_mask = 0;
double s_quad_distance = 0.0;

PsxOpenxrStats stats_load() {
    uint64_t words[kStatWords];
    for (size_t i = 0; i < kStatWords; ++i) words[i] = s_stats[i].load(std::memory_order_relaxed);
    PsxOpenxrStats out;
    std::memcpy(&out, words, sizeof(out));
    if (!out.stage) out.stage = "not_compiled";
    return out;
}

void stats_store(const PsxOpenxrStats& in) {
    uint64_t words[kStatWords];
    std::memcpy(words, &in, sizeof(words));
    for (size_t i = 0; i < kStatWords; ++i) s_stats[i].store(words[i], std::memory_order_relaxed);
}

void hands_reset() {
    s_hands = PsxOpenxrHands{};
    s_hands.size = sizeof(PsxOpenxrHands);
    s_hands.age_ms = 0xFFFFFFFFu;
    s_hands.sequence = ++s_hands_sequence;
}

bool finite_within(float v, float low, float high) {
    return std::isfinite(v) && v >= low && v <= high;
}

}  // namespace

extern "C" {

int psx_openxr_enable(int on) {
    psx_openxr_shutdown();
    PsxOpenxrStats s{};
    s.stage = "not_compiled";
    stats_store(s);
    return on ? 0 : 1;
}

uint64_t psx_openxr_shutdown(void) {
    for (int i = 0; i < 2; ++i) {
        std::free(s_surface_pixels[i]);
        s_surface_pixels[i] = nullptr;
        s_surface_capacity[i] = 0;
    }
    s_surface_mask = 0;
    PsxOpenxrStats s = stats_load();
    s.enabled = 0;
    stats_store(s);
    s_quad_distance = 0.0;
    std::memset(&s_input, 0, sizeof(s_input));
    hands_reset();
    return s_hands_sequence;
}

uint64_t psx_openxr_recenter(void) {
    hands_reset();
    return s_hands_sequence;
}

int psx_openxr_session_active(void) {
    const PsxOpenxrStats s = stats_load();
    return s.compiled && s.enabled && s.initialized && s.running ? 1 : 0;
}

void psx_openxr_stats(PsxOpenxrStats* out) {
    if (out) *out = stats_load();
}

int psx_openxr_input(PsxOpenxrInput* record) {
    if (!record || record->size != sizeof(PsxOpenxrInput)) return 0;
    const uint64_t sequence = s_input.sequence + 1;
    s_input = PsxOpenxrInput{};
    s_input.size = sizeof(PsxOpenxrInput);
    s_input.sequence = sequence;
    hands_reset();
    *record = s_input;
    return 1;
}

void psx_openxr_input_snapshot(PsxOpenxrInput* out) {
    if (out) *out = s_input;
}

int psx_openxr_hands(PsxOpenxrHands* record) {
    if (!record || record->size != sizeof(PsxOpenxrHands)) return 0;
    *record = s_hands;
    record->size = sizeof(PsxOpenxrHands);
    record->age_ms = 0xFFFFFFFFu;
    return 1;
}

int psx_openxr_surface_valid(const PsxOpenxrSurface* d) {
    if (!d || d->size != sizeof(PsxOpenxrSurface) || d->index > 1) return 0;
    if (d->width < 1 || d->width > 1024 || d->height < 1 || d->height > 1024 || d->flag > 1) return 0;
    for (float p : d->position)
        if (!finite_within(p, -100.0f, 100.0f)) return 0;
    double n2 = 0.0;
    for (float q : d->orientation) {
        if (!std::isfinite(q)) return 0;
        n2 += static_cast<double>(q) * q;
    }
    if (!(std::fabs(n2 - 1.0) <= 0.01)) return 0;
    if (!finite_within(d->scale_x, 0.001f, 2.0f) || !finite_within(d->scale_y, 0.001f, 2.0f)) return 0;
    return d->pixels ? 1 : 0;
}

int psx_openxr_surface(const PsxOpenxrSurface* d) {
    if (!psx_openxr_surface_valid(d)) return 0;
    PsxOpenxrStats s = stats_load();
    if (!s.tracking || !s.frame_open || s_quad_distance > 0.0) return 0;
    const uint32_t i = d->index;
    const size_t bytes = static_cast<size_t>(d->width) * d->height * 4;
    if (s_surface_capacity[i] < bytes) {
        auto* grown = static_cast<uint8_t*>(std::realloc(s_surface_pixels[i], bytes));
        if (!grown) {
            ++s.surface_failures;
            stats_store(s);
            return 0;
        }
        s_surface_pixels[i] = grown;
        s_surface_capacity[i] = bytes;
    }
    std::memcpy(s_surface_pixels[i], d->pixels, bytes);
    s_surfaces[i] = *d;
    s_surfaces[i].pixels = s_surface_pixels[i];
    ++s.surface_uploads;
    stats_store(s);
    s_surface_mask |= 1u << i;
    return 1;
}

int psx_openxr_surface_get(int32_t index, PsxOpenxrSurface* out) {
    if (!out || index < 0 || index > 1 || !(s_surface_mask & (1u << index))) return 0;
    if (!stats_load().frame_open || s_quad_distance > 0.0) return 0;
    *out = s_surfaces[index];
    return 1;
}

int psx_openxr_view(int32_t) {
    return 0;
}
int psx_openxr_begin(int32_t, int32_t, double) {
    return 0;
}
int psx_openxr_quad(double, double, double) {
    return 0;
}
int psx_openxr_end(int32_t, PsxOpenxrEyeCopy) {
    return 0;
}
void psx_openxr_pair_metadata(uint64_t, uint64_t, const int32_t*) {}
void psx_openxr_native_metadata(uint64_t) {}

int psx_openxr_interp_gate(int a, int b, int c, int d) {
    return a && b && c && d ? 1 : 0;
}

}  // extern "C"
