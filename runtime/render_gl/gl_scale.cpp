/*
 * Both choosers start from the request, cap it at kScaleCeiling and step down by one until surface
 * size and byte cost fit, stopping at 1 even if that is still too large. A zero budget, or a
 * max_dim of zero or less, switches that check off. The parsers fall back to a default on unusable
 * text.
 */
#include "runtime/render_gl/gl_scale.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kDefaultBudget = 2048ull * kMiB;
constexpr uint64_t kBudgetDigitsCap = 16777216ull;
constexpr int32_t kScaleCeiling = 32;

bool over_limit(int64_t size, int32_t max_dim) {
    return max_dim > 0 && size > max_dim;
}
bool over_budget(uint64_t bytes, uint64_t budget) {
    return budget != 0 && bytes > budget;
}
}  // namespace

GlScaleChoice gl_choose_scale(int32_t requested, int32_t max_dim, uint64_t budget) {
    GlScaleChoice c{requested, 0};
    if (c.scale > kScaleCeiling) {
        c.scale = kScaleCeiling;
        c.clamp_reason |= 4;
    }
    if (c.scale < 1) c.scale = 1;
    // Bits gather over the steps, so one choice can carry several reasons. With max_dim 4096 and
    // no budget, a request of 8 drops to 4 with reason 1; under 2 GiB alone, 32 drops to 22, since
    // 22 * 22 * 4 MiB is 1936 MiB.
    while (c.scale > 1) {
        const bool tex = over_limit(int64_t{1024} * c.scale, max_dim);
        const bool mem = over_budget(uint64_t(c.scale) * uint64_t(c.scale) * 4 * kMiB, budget);
        if (tex) c.clamp_reason |= 1;
        if (mem) c.clamp_reason |= 2;
        if (!tex && !mem) break;
        --c.scale;
    }
    return c;
}

GlWindowChoice gl_choose_window(int32_t requested, int32_t full_scale, int32_t max_dim, uint64_t budget,
                                int32_t hires_window) {
    GlWindowChoice w{0, 1};
    if (hires_window < 0 || requested <= 1) return w;
    int32_t h = requested < kScaleCeiling ? requested : kScaleCeiling;
    while (h > 1 && (over_limit(int64_t{512} * h, max_dim) || over_limit(int64_t{320} * h, max_dim) ||
                     over_budget(uint64_t(h) * uint64_t(h) * 1310720ull, budget)))
        --h;
    w.window_scale = h;
    // Unforced, the window is entered only if it beats the full-surface scale; forcing still needs
    // h above 1.
    w.enter = h > 1 && (hires_window > 0 || h > full_scale);
    return w;
}

void gl_clamp_reason_words(int32_t reason, char* out, int out_size) {
    std::snprintf(out, static_cast<size_t>(out_size), "%s%s%s", (reason & 1) ? "texture limit " : "",
                  (reason & 2) ? "memory budget " : "", (reason & 4) ? "ceiling " : "");
}

uint64_t gl_parse_budget_mb(const char* text) {
    if (!text || !*text) return kDefaultBudget;
    uint64_t value = 0;
    const char* p = text;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return kDefaultBudget;
        value = value * 10 + uint64_t(*p - '0');
        // Stopping here keeps the next multiply and the conversion to bytes far inside 64 bits.
        if (value > kBudgetDigitsCap) {
            ++p;
            break;
        }
    }
    if (*p) return kDefaultBudget;
    return value * kMiB;
}

int32_t gl_apply_max_dim_env(int32_t gpu_max, const char* text) {
    if (!text || !*text) return gpu_max;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || v <= 0 || v > 0x7FFFFFFF) return gpu_max;
    // A gpu_max of zero or less sets no limit, so the text's value stands alone.
    if (gpu_max <= 0 || v < gpu_max) return static_cast<int32_t>(v);
    return gpu_max;
}

int32_t gl_parse_hires_window(const char* text) {
    if (!text || !*text) return 0;
    if (text[0] == '0') return -1;
    if (text[0] == '1') return 1;
    return 0;
}
