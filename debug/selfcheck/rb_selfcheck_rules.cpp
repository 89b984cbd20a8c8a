// The self-check's rules that need no machine: its settings, the record
// comparison, the register difference and the pad masher.
#include <cstdio>
#include <cstdlib>

#include "debug/selfcheck/rb_selfcheck.h"

namespace {

// Each entry is a single bit, and the twelve differ from one another and from kMashStart. Start
// can therefore come only from its own, rarer draw in the masher step.
constexpr uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                    0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kMashStart = 0x0008;

// Unsigned decimal; unset or empty takes the default.
uint32_t env_number(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    // Text without leading digits converts to 0, which callers then treat like a typed 0: the
    // clamped settings rise to their minimum.
    return static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
}

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

extern "C" {

void psx_selfcheck_read_settings(PsxSelfcheckSettings* out) {
    const char* on = std::getenv("PSX_RB_SELFCHECK");
    // Only the first character counts: "0" and "01" leave the check off, while "no" turns it on.
    out->enabled = on && *on && *on != '0';
    // The lower bound of 120 equals kSelfcheckMaxSpan, so the interval is never shorter than the
    // span.
    out->interval = clamp(env_number("PSX_RB_SELFCHECK_INTERVAL", 600), 120, 1000000);
    out->span = clamp(env_number("PSX_RB_SELFCHECK_SPAN", 32), 4, kSelfcheckMaxSpan);
    out->fault = env_number("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    const uint32_t prime = env_number("PSX_RB_SELFCHECK_PRIME", 1);
    out->prime = prime > 4 ? 4 : prime;
    out->mash = env_number("PSX_RB_SELFCHECK_MASH", 0) != 0;
    out->mash_rate = clamp(env_number("PSX_RB_SELFCHECK_MASH_RATE", 75), 1, 100);
    const uint32_t seed = env_number("PSX_RB_SELFCHECK_MASH_SEED", 0xC0FFEEu);
    // Zero is the fixed point of the xorshift steps, so a zero seed is replaced before it can
    // reach the masher.
    out->mash_seed = seed ? seed : 1;
}

// `mod` and `core` are recorded but absent from the table below, so a difference in them alone
// returns 0.
int psx_selfcheck_compare(const PsxSelfcheckRecord* a, const PsxSelfcheckRecord* b, char* parts, size_t cap) {
    struct Part {
        const char* name;
        uint32_t PsxSelfcheckRecord::* field;
    };
    static const Part kParts[] = {
        {"cpu", &PsxSelfcheckRecord::cpu},   {"clk", &PsxSelfcheckRecord::clk}, {"tim", &PsxSelfcheckRecord::tim},
        {"ram", &PsxSelfcheckRecord::ram},   {"dirty", &PsxSelfcheckRecord::dirty},
        {"av", &PsxSelfcheckRecord::av},     {"aux", &PsxSelfcheckRecord::aux}, {"cd", &PsxSelfcheckRecord::cd},
        {"spad", &PsxSelfcheckRecord::spad}, {"dma", &PsxSelfcheckRecord::dma},
    };
    static const char* const kSio[4] = {"sioR", "sioP", "sioM", "sioT"};
    int n = 0;
    size_t used = 0;
    if (cap) parts[0] = '\0';
    auto add = [&](const char* name) {
        if (cap && used < cap) {
            const int w = std::snprintf(parts + used, cap - used, "%s%s", n ? "," : "", name);
            used += w > 0 ? static_cast<size_t>(w) : 0;
            // snprintf returns the length it wanted, not what it wrote. With cap 6, "cpu" then
            // ",ram" would give 7, and pulling `used` back to 5 keeps "cpu,r" terminated. The
            // count still rises for names that no longer fit.
            if (used >= cap) used = cap - 1;
        }
        ++n;
    };
    for (const Part& p : kParts) {
        if (a->*p.field != b->*p.field) add(p.name);
    }
    for (int i = 0; i < 4; ++i) {
        if (a->sio[i] != b->sio[i]) add(kSio[i]);
    }
    return n;
}

int psx_selfcheck_gpr_diff(const uint32_t ref[32], const uint32_t now[32], char* text, size_t cap,
                           const char** tail) {
    int n = 0;
    size_t used = 0;
    *tail = "";
    if (cap) text[0] = '\0';
    for (int r = 0; r < 32; ++r) {
        if (ref[r] == now[r]) continue;
        if (n == 12) {
            *tail = " ...";
            break;
        }
        if (used < cap) {
            const int w = std::snprintf(text + used, cap - used, "%sr%d=%08x/%08x", n ? " " : "", r, ref[r], now[r]);
            used += w > 0 ? static_cast<size_t>(w) : 0;
            if (used >= cap) used = cap - 1;
        }
        ++n;
    }
    // Exactly twelve differences also set the tail, so it doesn't prove that a thirteenth exists.
    if (n == 12) *tail = " ...";
    if (n == 0 && cap) std::snprintf(text, cap, "(none)");
    return n;
}

uint32_t psx_selfcheck_draw(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x ? x : 0xA5A5A5A5u;
    return *state;
}

void psx_selfcheck_masher_reset(PsxSelfcheckMasher* m, uint32_t seed) {
    m->rng = seed;
    m->word = 0xFFFF;
    m->hold_left = 0;
    m->latched_boundary = -1;
    m->edges = 0;
}

uint16_t psx_selfcheck_masher_step(PsxSelfcheckMasher* m, int64_t boundary, uint32_t rate) {
    // Asking again within a boundary must not draw, or the word would depend on how often it is
    // read.
    if (boundary == m->latched_boundary) return m->word;
    m->latched_boundary = boundary;
    const uint16_t before = m->word;
    if (m->hold_left > 0) {
        --m->hold_left;
        return m->word;
    }
    if (psx_selfcheck_draw(&m->rng) % 100 < rate) {
        const uint32_t count = psx_selfcheck_draw(&m->rng) % 3 + 1;
        uint16_t bits = 0;
        for (uint32_t i = 0; i < count; ++i) bits |= kMashBits[psx_selfcheck_draw(&m->rng) % 12];
        if (psx_selfcheck_draw(&m->rng) % 100 < 8) bits |= kMashStart;
        // The word is active low, with 0xFFFF meaning nothing pressed. Bits 0x0800 and 0x0200 give
        // 0xF5FF; drawing the same button twice simply presses fewer.
        m->word = static_cast<uint16_t>(~bits);
        // The hold counts further boundaries, so a press lasts two to four in total and a release
        // one to three.
        m->hold_left = psx_selfcheck_draw(&m->rng) % 3 + 1;
    } else {
        m->word = 0xFFFF;
        m->hold_left = psx_selfcheck_draw(&m->rng) % 3;
    }
    if (m->word != before) ++m->edges;
    return m->word;
}

}  // extern "C"
