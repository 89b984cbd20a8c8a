// Aspect cone and angle widening: view-cone and half-angle tests of the game
// know nothing of screen pixels, so they are re-evaluated here with a cone
// widened horizontally by the culling margin (normalised to a 320-pixel
// display). Objects kept visible get a guard band and hysteresis, and extra
// objects are refused when the game's object queues are nearly full.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/gpu/gpu_ws_sites.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_sites_internal.h"
#include "runtime/include/cpu_state.h"

namespace {

// Clearing the top three bits makes the cached, uncached and physical addresses of one instruction
// compare equal: 0x80012340 and 0xA0012340 both become 0x00012340.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr int kQueues = 3;
// Must stay a power of two, because state_slot wraps its probes with kStateSlots - 1 as a bit
// mask.
constexpr uint32_t kStateSlots = 512;
constexpr int kProbes = 8;
constexpr uint32_t kStaleFrames = 120;
constexpr double kHalf320 = 160.0;
constexpr double kPi = 3.14159265358979323846;

// The order is also the layout that gpu_ws_get_aspect_cone_site_debug copies out, so a new outcome
// belongs just before kCounters, which sizes the tables.
enum Counter {
    kCalls,
    kIdentity,
    kVanilla,
    kVisible,
    kGuard,
    kHysteresis,
    kOutside,
    kQueueReject,
    kCounters
};

// One patched cone test: the instruction's physical address and word, the cone's half-angle cosine
// (1024 stands for 1.0) and the CPU registers that hold the object and its offset.
struct ConeSite {
    uint32_t addr, word, cosine;
    uint8_t object_reg, x_reg, z_reg, y_reg, queue_guard;
    uint64_t counters[kCounters];
};
struct ConeParams {
    uint32_t forward_addr;
    uint32_t forward_offsets[3];
    uint32_t type_offset;
    uint32_t hysteresis, reserve;
    uint32_t count_addrs[kQueues], capacities[kQueues], type_masks[kQueues];
};
// Remembers for one pair of site and object whether it was last kept. An object of 0 marks a free
// slot.
struct StateSlot {
    uint32_t site, object, frame;
    uint8_t visible;
};

ConeSite s_sites[kWsSiteCap];
int32_t s_site_n = 0;
ConeParams s_params{};
StateSlot s_state[kStateSlots];
// Set while a positive margin has been in use, so that the state table is wiped once when the
// margin goes away and not on each later call.
bool s_latched = false;
uint64_t s_counters[kCounters];
uint32_t s_highwater[kQueues];

struct AngleSite {
    uint32_t addr, word;
};
AngleSite s_angles[kWsSiteCap];
int32_t s_angle_n = 0;
uint64_t s_angle_calls = 0, s_angle_identity = 0;
uint32_t s_angle_max_vanilla = 0, s_angle_max_widened = 0;

int32_t sx16(uint32_t v) {
    return static_cast<int16_t>(v & 0xFFFFu);
}
// Pixels on the current display normalised to a 320-pixel one, like M320.
int32_t normalise(int32_t px) {
    const int w = ws_disp_w();
    const int64_t h = w >= 64 ? w / 2 : 160;
    // Also taken when the display is narrower than 64 pixels, where 160 is assumed. On a 512-pixel
    // display h is 256, and 20 pixels become (3200 + 128) / 256 = 13.
    if (h == 160) return px;
    return static_cast<int32_t>((static_cast<int64_t>(px) * 160 + h / 2) / h);
}

void count(ConeSite& s, Counter c) {
    ++s_counters[c];
    ++s.counters[c];
}

// Finds or creates the visibility record in an open-addressed table with eight probes. The first
// pass looks at all eight slots for a match before anything is claimed; otherwise a free slot
// early in the chain would create a second record for an object stored further along.
StateSlot& state_slot(uint32_t site, uint32_t object) {
    const uint32_t h = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
    const uint32_t now = ws_frame();
    StateSlot* oldest = nullptr;
    for (int i = 0; i < kProbes; ++i) {
        StateSlot& s = s_state[(h + static_cast<uint32_t>(i)) & (kStateSlots - 1)];
        if (s.site == site && s.object == object && s.object != 0) {
            // Touching the frame keeps an object that is tested regularly from becoming stale and
            // losing its slot.
            s.frame = now;
            return s;
        }
    }
    for (int i = 0; i < kProbes; ++i) {
        StateSlot& s = s_state[(h + static_cast<uint32_t>(i)) & (kStateSlots - 1)];
        // The unsigned subtraction keeps the age right when the frame counter wraps. A claimed
        // slot starts as not visible, so a new object gets no hysteresis.
        if (s.object == 0 || now - s.frame > kStaleFrames) {
            s = {site, object, now, 0};
            return s;
        }
        if (!oldest || s.frame < oldest->frame) oldest = &s;
    }
    *oldest = {site, object, now, 0};
    // With eight live neighbours the least recently used one is evicted; its object merely loses
    // its hysteresis.
    return *oldest;
}

// The object's queue is too full to take an extra object.
bool queue_refuses(uint32_t object) {
    // Without an object there is no type to look up, so the extra object is refused.
    if (object == 0) return true;
    const uint8_t type = ws_read_byte(object + s_params.type_offset);
    // Types index a 32-bit mask, and shifting by 32 or more would be undefined. Such types belong
    // to no queue and are not limited.
    if (type >= 32) return false;
    for (int q = 0; q < kQueues; ++q) {
        if (!(s_params.type_masks[q] & (1u << type))) continue;
        const uint32_t cap = s_params.capacities[q], addr = s_params.count_addrs[q];
        if (cap == 0 || addr == 0) return false;
        const uint32_t n = ws_read_half(addr);
        // The first comparison guards the unsigned subtraction against wrapping. With capacity 40
        // and reserve 4, extra objects are refused from a count of 36 on. The first queue whose
        // mask holds the type decides.
        return cap <= s_params.reserve || n >= cap - s_params.reserve;
    }
    return false;
}

// The return value imitates the game's own test: 0 keeps the object, 1 rejects it. Both helpers
// also record the outcome for the next hysteresis check.
int32_t keep(ConeSite& site, StateSlot& slot, Counter c) {
    slot.visible = 1;
    count(site, c);
    return 0;
}
int32_t reject(ConeSite& site, StateSlot& slot, Counter c) {
    slot.visible = 0;
    count(site, c);
    return 1;
}
// For objects that lie beyond the visible picture and are kept as a precaution; they may not use
// up the last entries of a queue that the game needs for its own.
int32_t keep_extra(ConeSite& site, StateSlot& slot, Counter c, uint32_t object) {
    if (site.queue_guard && queue_refuses(object)) return reject(site, slot, kQueueReject);
    return keep(site, slot, c);
}

int32_t widen_angle(int32_t angle) {
    ++s_angle_calls;
    const int32_t m = psx_ws_x_margin_320();
    if (m < 1) {
        ++s_angle_identity;
        return angle;
    }
    const int32_t w = psx_ws_widen_angle_q12(angle, m);
    s_angle_max_vanilla = std::max(s_angle_max_vanilla, static_cast<uint32_t>(angle));
    s_angle_max_widened = std::max(s_angle_max_widened, static_cast<uint32_t>(w));
    return w;
}

}  // namespace

extern "C" {

void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosines,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const uint8_t* queue_guards, int32_t count,
                            const PsxWsAspectConeSettings* settings) {
    std::memset(s_sites, 0, sizeof(s_sites));
    // The table counts as empty while it is being rewritten, and the real count is published after
    // the last entry.
    s_site_n = 0;
    const int32_t n = (addresses && expected) ? std::clamp(count, 0, static_cast<int32_t>(kWsSiteCap)) : 0;
    auto reg = [](const int32_t* list, int32_t i) {
        return static_cast<uint8_t>(list ? (list[i] & 0x1F) : 0);
    };
    for (int32_t i = 0; i < n; ++i) {
        ConeSite& s = s_sites[i];
        s.addr = addresses[i] & kPhysMask;
        s.word = expected[i];
        s.cosine = cosines ? static_cast<uint32_t>(cosines[i]) : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        // Without a list the queue guard is on for all sites.
        s.queue_guard = (!queue_guards || queue_guards[i] != 0) ? 1 : 0;
    }
    s_site_n = n;
    s_params = ConeParams{};
    // By default the forward vector is three consecutive halfwords in the order x, z, y.
    s_params.forward_offsets[0] = 0;
    s_params.forward_offsets[1] = 2;
    s_params.forward_offsets[2] = 4;
    if (settings) {
        s_params.forward_addr = settings->forward_addr;
        std::copy(settings->forward_offsets, settings->forward_offsets + 3, s_params.forward_offsets);
        s_params.type_offset = settings->object_type_offset;
        s_params.hysteresis = settings->hysteresis_pixels;
        s_params.reserve = settings->queue_reserve;
        std::copy(settings->queue_count_addrs, settings->queue_count_addrs + kQueues, s_params.count_addrs);
        std::copy(settings->queue_capacities, settings->queue_capacities + kQueues, s_params.capacities);
        std::copy(settings->queue_type_masks, settings->queue_type_masks + kQueues, s_params.type_masks);
    }
    // Slots refer to the previous sites, so the hysteresis state is dropped together with the
    // statistics.
    std::memset(s_state, 0, sizeof(s_state));
    s_latched = false;
    std::memset(s_counters, 0, sizeof(s_counters));
    std::memset(s_highwater, 0, sizeof(s_highwater));
}

// Splits the offset into depth along the forward vector, a vertical and a horizontal part, and
// stretches the horizontal limit alone. The forward vector uses 4096 as 1.0. With forward (0,
// 4096, 0), cosine 724 (about 45 degrees) and depth 1000, the limit is about 1000 vertically and,
// at margin 53, 1000 * 213 / 160 = 1331 horizontally.
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cosine, int32_t margin) {
    // Cosine 0 would divide by zero below, and 1024 would be a cone without any width.
    if (cosine < 1 || cosine > 1023 || margin < 0) return 0;
    const double L = std::hypot(static_cast<double>(fx), static_cast<double>(fz));
    // A forward vector pointing straight up or down has no horizontal axis to widen along, and L
    // is a divisor further down.
    if (L < 1.0) return 0;
    const double depth =
        (static_cast<double>(fx) * x + static_cast<double>(fz) * z + static_cast<double>(fy) * y) / 4096.0;
    if (depth <= 0.0) return 0;
    const double c = (cosine / 1024.0) * (cosine / 1024.0);
    // The tangent of the half-angle, derived from its cosine, times the depth gives the cone's
    // radius at that distance.
    const double t = std::sqrt((1.0 - c) / c) * depth;
    const double vertical =
        (static_cast<double>(fx) * fy * x - L * L * y + static_cast<double>(fy) * fz * z) / (L * 4096.0);
    if (std::fabs(vertical) > t) return 0;
    const double horizontal = (static_cast<double>(fz) * x - static_cast<double>(z) * fx) / L;
    return std::fabs(horizontal) <= t * (margin + kHalf320) / kHalf320 ? 1 : 0;
}

// Decides in stages from cheap to speculative: the game's own keep, the visible widened cone, the
// guard band, then hysteresis. An address that is not a listed site gets the fallback back
// unchanged.
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t fallback, uint32_t object, int32_t x, int32_t z,
                                  int32_t y) {
    const uint32_t p = pc & kPhysMask;
    int32_t i = 0;
    while (i < s_site_n && s_sites[i].addr != p) ++i;
    if (i == s_site_n) return fallback;
    ConeSite& site = s_sites[i];
    count(site, kCalls);
    const int32_t m = psx_ws_x_margin_320();
    if (m <= 0) {
        count(site, kIdentity);
        // Without a margin the old visibility no longer means anything; if it survived, objects
        // could be kept by hysteresis as soon as widening returns.
        if (s_latched) {
            std::memset(s_state, 0, sizeof(s_state));
            s_latched = false;
        }
        return fallback;
    }
    s_latched = true;
    for (int q = 0; q < kQueues; ++q)
        if (s_params.count_addrs[q])
            s_highwater[q] = std::max<uint32_t>(s_highwater[q], ws_read_half(s_params.count_addrs[q]));
    StateSlot& slot = state_slot(site.addr, object);
    // The game's test already passed, so the cone can only add objects and never takes one away.
    // Recording it as visible lets it profit from hysteresis once it leaves.
    if (fallback == 0) return keep(site, slot, kVanilla);
    const int32_t g = normalise(g_ws_sites.guard_pixels);
    // The margin normally contains the guard pixels, so taking them off leaves the part that is
    // really on screen. With margin 61 and guard 8, inner is 53; objects between 53 and 61 are
    // extras and must pass the queue check.
    const int32_t inner = g < m ? m - g : 0;
    const uint32_t f = s_params.forward_addr;
    const int32_t fx = static_cast<int16_t>(ws_read_half(f + s_params.forward_offsets[0]));
    const int32_t fz = static_cast<int16_t>(ws_read_half(f + s_params.forward_offsets[1]));
    const int32_t fy = static_cast<int16_t>(ws_read_half(f + s_params.forward_offsets[2]));
    const int32_t cos = static_cast<int32_t>(site.cosine);
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos, inner)) return keep(site, slot, kVisible);
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos, m))
        return keep_extra(site, slot, kGuard, object);
    // Objects not kept last time must come inside the full margin first. This gap between entering
    // and leaving stops flicker at the edge.
    if (!slot.visible) return reject(site, slot, kOutside);
    // With margin 61 and 16 hysteresis pixels on a 320-pixel display, a kept object stays until it
    // passes 77.
    const int32_t wide = m + normalise(static_cast<int32_t>(s_params.hysteresis));
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, cos, wide))
        return keep_extra(site, slot, kHysteresis, object);
    return reject(site, slot, kOutside);
}

// Returns 1 when the instruction is a listed site, even if out or cpu is null, so it can serve as
// a pure query. An insn of 0 matches on the address alone.
int psx_ws_aspect_cone_site(CPUState* cpu, uint32_t pc, uint32_t insn, uint32_t fallback, uint32_t* out) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < s_site_n; ++i) {
        const ConeSite& s = s_sites[i];
        if (s.addr != p || (insn != 0 && s.word != insn)) continue;
        if (out && cpu) {
            const uint32_t* r = cpu->gpr;
            *out = static_cast<uint32_t>(psx_ws_aspect_cone_result(pc, static_cast<int32_t>(fallback),
                                                                   r[s.object_reg], sx16(r[s.x_reg]),
                                                                   sx16(r[s.z_reg]), sx16(r[s.y_reg])));
        }
        return 1;
    }
    return 0;
}

int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint32_t* out) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < s_site_n; ++i) {
        if (s_sites[i].addr != p || !out) continue;
        // The caller's buffer needs 17 words: the address in its 0x80000000 form, then eight
        // 64-bit counters as word pairs.
        out[0] = p | 0x80000000u;
        std::memcpy(out + 1, s_sites[i].counters, sizeof(s_sites[i].counters));
        return 1;
    }
    return 0;
}

void gpu_ws_cone_counters(WsConeCounters* out) {
    if (!out) return;
    *out = WsConeCounters{};
    out->calls = s_counters[kCalls];
    out->identity_43 = s_counters[kIdentity];
    out->vanilla_keep = s_counters[kVanilla];
    out->visible_keep = s_counters[kVisible];
    out->guard_keep = s_counters[kGuard];
    out->hysteresis_keep = s_counters[kHysteresis];
    out->outside_reject = s_counters[kOutside];
    out->queue_reject = s_counters[kQueueReject];
    std::copy(s_highwater, s_highwater + kQueues, out->queue_highwater);
    out->angle_calls = s_angle_calls;
    out->angle_identity_43 = s_angle_identity;
    out->angle_max_vanilla = s_angle_max_vanilla;
    out->angle_max_widened = s_angle_max_widened;
}

// ---- angle widening ----
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int32_t count) {
    s_angle_n = 0;
    const int32_t n = (addresses && expected) ? std::clamp(count, 0, static_cast<int32_t>(kWsSiteCap)) : 0;
    for (int32_t i = 0; i < n; ++i) s_angles[i] = {addresses[i] & kPhysMask, expected[i]};
    s_angle_n = n;
    s_angle_calls = s_angle_identity = 0;
    s_angle_max_vanilla = s_angle_max_widened = 0;
}

// Scales the tangent and not the angle, because screen position grows with the tangent. A full
// turn is 4096, so 512 is 45 degrees; at margin 53 the tangent becomes 1.33125 and the result is
// 604.
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin) {
    if (margin < 1 || angle == 0) return angle;
    // 1024 would be 90 degrees, where the tangent has no finite value, so 1023 is the ceiling both
    // here and in the final clamp.
    if (static_cast<uint32_t>(angle) > 1023u) return 1023;
    const double theta = angle * 2.0 * kPi / 4096.0;
    const double widened = std::atan(std::tan(theta) * (margin + kHalf320) / kHalf320);
    const long r = std::lround(widened * 4096.0 / (2.0 * kPi));
    return static_cast<int32_t>(std::clamp(r, 1L, 1023L));
}

int psx_ws_angle_site(uint32_t pc, uint32_t insn, uint32_t* out) {
    const uint32_t p = pc & kPhysMask;
    for (int32_t i = 0; i < s_angle_n; ++i) {
        if (s_angles[i].addr != p || s_angles[i].word != insn) continue;
        // The angle is the instruction's own 16-bit immediate, which is why the word must match
        // exactly and 0 is no wildcard here.
        if (out) *out = static_cast<uint32_t>(widen_angle(sx16(insn)));
        return 1;
    }
    return 0;
}
int32_t psx_ws_angle_widen(int32_t angle) {
    return widen_angle(angle);
}

}  // extern "C"

bool ws_cone_sites_any() {
    return s_site_n > 0 || s_angle_n > 0;
}

