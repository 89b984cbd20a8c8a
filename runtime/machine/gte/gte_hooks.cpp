/*
 * Adjusts the projection of vertices for widescreen, field of view, a movable render camera and
 * post effects, and notes which source vertices landed on each screen position. camera_step_begin
 * makes one decision that camera_step_translation, camera_step_replace and pose_project then share
 * for the vertex. The setters of the C interface fill s_hooks, which these steps read; a ratio
 * with equal numerator and denominator means that scaling is off. Projection parameters leave
 * through s_postfx instead, a record guarded by a sequence counter so that another thread can read
 * it.
 */
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/gte/projection_scale.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <numeric>
#include <stdexcept>

#include "config/toml_access.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/gte/pgxp.h"

namespace Quelvaron::GTE {
namespace {

constexpr int kDomeSites = 32;
constexpr int kProbeSlots = 48;
constexpr uint32_t kFgSide = 2048;
constexpr uint32_t kFgRingSize = 131072;
constexpr uint32_t kFgRingMask = kFgRingSize - 1;
constexpr uint32_t kFgMaxAge = 4;

struct ProbeSlot {
    uint32_t site;
    uint32_t count;
    int32_t sz;
};

// Two cell fields hold record ids, with 0 for none. newest is not strictly the latest: among
// records with nearly the same camera position, the one with the smallest hash stays.
struct FgCell {
    uint32_t newest;
    uint32_t second;
    uint32_t stamp;  // frame stamp * 2 | ambiguous
};

// Slots are reused, so the record carries its own id: ids 5 and 131077 share slot 5, and a reader
// compares ids to notice that its record is gone.
struct FgRecord {
    uint32_t id;
    uint32_t hash;
    uint32_t address;
    int32_t camera[3];
    int32_t h;
};

struct HookState {
    int64_t ws_xnum = 1, ws_xden = 1;
    int64_t h_num = 1, h_den = 1;
    int dome_on = 0;
    int64_t dome_num = 1, dome_den = 1;
    uint32_t dome_sites[kDomeSites] = {};
    int dome_sites_n = 0;
    int far_threshold = 900;
    int suppress = 0;
    int sz_min = 0x7FFFFFFF, sz_max = 0, sz_n = 0, sz_far = 0;
    int probe_on = 0;
    int probe_threshold = 4000;
    ProbeSlot probe[kProbeSlots] = {};
    GteRenderPose pose = {};
    bool render_rotate = false;
    int32_t render_view[3] = {};
    bool warned = false;
    FgCell* fg_table = nullptr;
    FgRecord* fg_ring = nullptr;
    uint32_t fg_id = 0;
};

// Read by the present thread: a sequence counter brackets every publication.
struct PostfxRecord {
    // Bit 0 is the on switch and the higher bits count its changes, so a value names one
    // particular period of being on.
    std::atomic<uint32_t> state{0};
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> pub_state{0};
    std::atomic<uint32_t> pub_h{0};
    std::atomic<int32_t> pub_ofx{0};
    std::atomic<int32_t> pub_ofy{0};
    uint32_t last_state = 0, last_h = 0;
    int32_t last_ofx = 0, last_ofy = 0;
};

HookState s_hooks;
PostfxRecord s_postfx;

// A MIPS call returns to the instruction after its delay slot, 8 bytes past the jump. The mask
// drops the segment bits, so a return address of 0x80012348 is compared as 0x00012340, the form in
// which the sites are stored.
bool at_dome_site() {
    const uint32_t site = (caller_ra() - 8) & 0x1FFFFFFFu;
    for (int i = 0; i < s_hooks.dome_sites_n; ++i)
        if (s_hooks.dome_sites[i] == site) return true;
    return false;
}

void note_sz(uint16_t sz3) {
    if (replay_sandbox_open()) return;
    if (sz3 < s_hooks.sz_min) s_hooks.sz_min = sz3;
    if (sz3 > s_hooks.sz_max) s_hooks.sz_max = sz3;
    s_hooks.sz_n++;
}

void note_far() {
    if (!replay_sandbox_open()) s_hooks.sz_far++;
}

bool dome_ratio_active() {
    return s_hooks.dome_on && s_hooks.dome_num != s_hooks.dome_den;
}

// Leaves num and den alone unless it scales, so the caller must have set them to 1 first. Only
// vertices at or beyond far_threshold are widened; nearer ones just enter the depth statistics.
int64_t dome_rule(int64_t p, uint16_t sz3, bool native43, int64_t* num, int64_t* den) {
    if (!dome_ratio_active() || native43) return p;
    note_sz(sz3);
    if (sz3 < s_hooks.far_threshold) return p;
    note_far();
    *num = s_hooks.dome_num;
    *den = s_hooks.dome_den;
    return p * s_hooks.dome_num / s_hooks.dome_den;
}

uint32_t fnv1a(const uint8_t* bytes, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

void put_le32(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Bytes are laid out one by one so the hash does not depend on host byte order. Zero is turned
// into 1, so no record carries hash 0.
uint32_t source_hash(uint32_t address, const int16_t v[3]) {
    uint8_t bytes[16];
    put_le32(bytes, address);
    for (int i = 0; i < 3; ++i) put_le32(bytes + 4 + 4 * i, static_cast<uint16_t>(v[i]));
    const uint32_t h = fnv1a(bytes, sizeof(bytes));
    return h ? h : 1;
}

// Also the guard for hash_of, which reads the slot unchecked. Camera positions count as equal when
// no axis differs by more than 2; the subtraction is widened because two int32_t values can differ
// by more than an int32_t holds.
bool record_matches(uint32_t id, const int32_t camera[3]) {
    if (id == 0) return false;
    const FgRecord& r = s_hooks.fg_ring[id & kFgRingMask];
    if (r.id != id) return false;
    for (int i = 0; i < 3; ++i)
        if (llabs(static_cast<long long>(r.camera[i]) - camera[i]) > 2) return false;
    return true;
}

uint32_t hash_of(uint32_t id) {
    return s_hooks.fg_ring[id & kFgRingMask].hash;
}

void fg_free() {
    free(s_hooks.fg_table);
    free(s_hooks.fg_ring);
    s_hooks.fg_table = nullptr;
    s_hooks.fg_ring = nullptr;
}

bool is_identity(const int32_t r[9]) {
    for (int i = 0; i < 9; ++i)
        if (r[i] != ((i % 4 == 0) ? 4096 : 0)) return false;
    return true;
}

double number_of(const QuelvaronV4::TomlValue& v) {
    if (QuelvaronV4::toml_is_integer(v)) return static_cast<double>(QuelvaronV4::toml_as_int(v));
    if (QuelvaronV4::toml_is_floating(v)) return QuelvaronV4::toml_as_float(v);
    throw std::runtime_error("must be a number");
}

}  // namespace

// A zero h passes through, while a scaled result is held to 1..0xFFFF so that a small scale cannot
// turn it into zero. An h of 320 at 3/2 becomes 480. During netplay the scale is ignored and the
// warning is printed once.
uint32_t effective_h(uint32_t h) {
    if (s_hooks.h_num == s_hooks.h_den || h == 0) return h;
    if (psx_netplay_active()) {
        if (!s_hooks.warned) fprintf(stderr, "quelvaron: fov_scale ignored while netplay is active\n");
        s_hooks.warned = true;
        return h;
    }
    const int64_t v = static_cast<int64_t>(h) * s_hooks.h_num / s_hooks.h_den;
    return static_cast<uint32_t>(v < 1 ? 1 : (v > 0xFFFF ? 0xFFFF : v));
}

// Reads the renderer switch once, so the functions that take the result agree on one path even if
// the switch changes meanwhile.
CameraStep camera_step_begin() {
    CameraStep step{false};
    if (s_hooks.pose.projective) step.projective_active = gpu_render_projective_enabled() != 0;
    return step;
}

void camera_step_translation(const CameraStep& step, int64_t tr[3]) {
    // On the rotating paths camera_step_replace adds a translation of its own after rotating; an
    // offset added here would be rotated as well and counted on top.
    if (s_hooks.render_rotate || (step.projective_active && s_hooks.pose.double_rotation)) return;
    for (int i = 0; i < 3; ++i) tr[i] += s_hooks.render_view[i];
}

bool camera_step_replace(const CameraStep& step, int64_t sum[3]) {
    const GteRenderPose& p = s_hooks.pose;
    int64_t out[3];
    if (step.projective_active && p.double_rotation) {
        for (int i = 0; i < 3; ++i)
            out[i] =
                llround(p.rotation_f[i * 3] * static_cast<double>(sum[0]) +
                        p.rotation_f[i * 3 + 1] * static_cast<double>(sum[1]) +
                        p.rotation_f[i * 3 + 2] * static_cast<double>(sum[2]) + 4096.0 * p.translation_f[i]);
    } else if (s_hooks.render_rotate) {
        // sum and rotation both carry 12 fractional bits; the shift removes one set, and the view
        // offset is multiplied by 4096 to match what remains.
        for (int i = 0; i < 3; ++i)
            out[i] = ((p.rotation[i * 3] * sum[0] + p.rotation[i * 3 + 1] * sum[1] +
                       p.rotation[i * 3 + 2] * sum[2]) >>
                      12) +
                     static_cast<int64_t>(s_hooks.render_view[i]) * 4096;
    } else {
        return false;
    }
    memcpy(sum, out, sizeof(out));
    return true;
}

// Returns p scaled and reports the ratio used through num and den. Native 4:3 presentation leaves
// p alone, dome sites skip the widescreen ratio, and suppress exempts far vertices from it; the
// rest get ws_xnum / ws_xden, so on a 16:9 display a p of 400 becomes 300.
int64_t scale_screen_x(int64_t p, uint16_t sz3, int64_t* num, int64_t* den) {
    *num = 1;
    *den = 1;
    const bool widescreen = s_hooks.ws_xnum != s_hooks.ws_xden;
    if (!widescreen) {
        if (!dome_ratio_active()) return p;
        return dome_rule(p, sz3, gpu_ws_present_native_43() != 0, num, den);
    }
    const bool native43 = gpu_ws_present_native_43() != 0;
    if (native43 || at_dome_site()) return dome_rule(p, sz3, native43, num, den);
    if (s_hooks.suppress) {
        note_sz(sz3);
        if (sz3 >= s_hooks.far_threshold) {
            note_far();
            if (!dome_ratio_active()) return p;
            *num = s_hooks.dome_num;
            *den = s_hooks.dome_den;
            return p * s_hooks.dome_num / s_hooks.dome_den;
        }
    }
    *num = s_hooks.ws_xnum;
    *den = s_hooks.ws_xden;
    return p * s_hooks.ws_xnum / s_hooks.ws_xden;
}

void dome_probe_note(uint16_t sz3) {
    if (!s_hooks.probe_on || replay_sandbox_open() || sz3 < s_hooks.probe_threshold) return;
    const uint32_t site = caller_ra();
    ProbeSlot* slot = nullptr;
    for (ProbeSlot& s : s_hooks.probe)
        if (s.count && s.site == site) slot = &s;
    for (int i = 0; i < kProbeSlots && !slot; ++i)
        if (s_hooks.probe[i].count == 0) slot = &s_hooks.probe[i];
    if (!slot) return;
    slot->count++;
    slot->site = site;
    if (sz3 > slot->sz) slot->sz = sz3;
}

bool pose_project(const CameraStep& step, const int64_t sum[3], int32_t ir1, int32_t ir2, uint16_t sz3,
                  uint32_t h_eff, int32_t ofx, int32_t ofy, uint32_t cmd, PoseProjection* out) {
    const GteRenderPose& p = s_hooks.pose;
    if (!p.projective || sz3 == 0) return false;
    const bool sf = (cmd >> 19) & 1u, lm = (cmd >> 10) & 1u;
    const double k = p.h_divisor ? static_cast<double>(h_eff) / p.h_divisor : 1.0;
    // The floating-point path needs a depth of at least 1.0, which is 4096 in sum[2], and the
    // command's shift bit set with lm clear. Otherwise the result comes from the IR values and sz3
    // in integer arithmetic.
    if (step.projective_active && sum[2] > 0xFFF && sf && !lm) {
        out->nx = llround(p.focal_x * static_cast<double>(sum[0]) / static_cast<double>(sum[2]) * k) + ofx +
                  p.offset_x;
        out->ny = llround(p.focal_y * static_cast<double>(sum[1]) / static_cast<double>(sum[2]) * k) + ofy +
                  p.offset_y;
    } else {
        int64_t qx = static_cast<int64_t>(ir1) * p.focal_x / sz3;
        int64_t qy = static_cast<int64_t>(ir2) * p.focal_y / sz3;
        if (p.h_divisor) {
            qx = qx * h_eff / p.h_divisor;
            qy = qy * h_eff / p.h_divisor;
        }
        out->nx = ofx + p.offset_x + qx;
        out->ny = ofy + p.offset_y + qy;
    }
    out->has_projection = step.projective_active && pgxp_projection_tracking();
    if (out->has_projection) {
        // x and y are stored multiplied by w, so dividing gives the screen position back. With no
        // offsets, k = 1, a focal length of 256.0 and sums of 10.0 and 100.0, x is 2560, w is 100
        // and the position is 25.6.
        const double w = static_cast<double>(sum[2]) / 4096.0;
        out->projection[0] =
            static_cast<float>((p.offset_x + ofx) / 65536.0 * w +
                               k * (p.focal_x / 65536.0) * static_cast<double>(sum[0]) / 4096.0);
        out->projection[1] =
            static_cast<float>((p.offset_y + ofy) / 65536.0 * w +
                               k * (p.focal_y / 65536.0) * static_cast<double>(sum[1]) / 4096.0);
        out->projection[2] = static_cast<float>(w);
        out->projection[3] = 1.0f;
    }
    return true;
}

void postfx_publish(uint32_t h, int32_t ofx, int32_t ofy) {
    PostfxRecord& r = s_postfx;
    const uint32_t state = r.state.load();
    if (!(state & 1u) || replay_sandbox_open()) return;
    if (state == r.last_state && h == r.last_h && ofx == r.last_ofx && ofy == r.last_ofy) return;
    // The sequence is odd between the two increments, which tells a reader that the fields are
    // changing. state is part of the comparison above, so switching off and on again forces a new
    // publication even with equal values.
    r.sequence.fetch_add(1);
    r.pub_h.exchange(h);
    r.pub_ofx.exchange(ofx);
    r.pub_ofy.exchange(ofy);
    r.pub_state.exchange(state);
    r.sequence.fetch_add(1);
    r.last_state = state;
    r.last_h = h;
    r.last_ofx = ofx;
    r.last_ofy = ofy;
}

bool fgsrc_active() {
    return s_hooks.fg_table != nullptr;
}

void hooks_test_reset() {
    fg_free();
    s_hooks = HookState{};
    s_postfx.state = 0;
    s_postfx.sequence = 0;
    s_postfx.pub_state = 0;
    s_postfx.pub_h = 0;
    s_postfx.pub_ofx = 0;
    s_postfx.pub_ofy = 0;
    s_postfx.last_state = s_postfx.last_h = 0;
    s_postfx.last_ofx = s_postfx.last_ofy = 0;
}

void fgsrc_note(uint32_t sxy, uint32_t guest_address, const int16_t v[3], const int32_t camera[3],
                uint32_t h_eff) {
    if (!s_hooks.fg_table) return;
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return;
    uint32_t id = ++s_hooks.fg_id;
    if (id == 0) id = s_hooks.fg_id = 1;
    const uint32_t hash = source_hash(guest_address, v);
    s_hooks.fg_ring[id & kFgRingMask] =
        FgRecord{id, hash, guest_address, {camera[0], camera[1], camera[2]}, static_cast<int32_t>(h_eff)};
    FgCell& cell =
        s_hooks.fg_table[static_cast<uint32_t>(sy + 1024) * kFgSide + static_cast<uint32_t>(sx + 1024)];
    // Stamped one ahead so that frame 0 differs from the zeroed table; 31 bits because the stamp
    // shares its word with the ambiguous bit.
    const uint32_t f = static_cast<uint32_t>(s_frame_count + 1) & 0x7FFFFFFFu;
    if ((cell.stamp >> 1) != f) {
        cell = FgCell{id, 0, f * 2};
    } else if (record_matches(cell.newest, camera)) {
        // Taking the smaller hash means that which of two matching vertices arrived first does not
        // matter.
        if (hash < hash_of(cell.newest)) cell.newest = id;
    } else if (cell.second == 0) {
        cell.second = id;
    } else if (record_matches(cell.second, camera)) {
        if (hash < hash_of(cell.second)) cell.second = id;
    } else {
        // A third distinct camera position does not fit, and gte_fg_source_lookup rejects the cell
        // until a later frame restarts it.
        cell.stamp |= 1u;
    }
}

}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

void gte_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) {
        s_hooks.ws_xnum = s_hooks.ws_xden = 1;
        return;
    }
    // The ratio of 4:3 to the display's aspect: 16:9 gives 36 to 48, reduced to 3/4. A 4:3 display
    // gives 1/1, which switches the scaling off.
    const int64_t a = static_cast<int64_t>(den) * 4, b = static_cast<int64_t>(num) * 3;
    const int64_t g = std::gcd(a, b);
    s_hooks.ws_xnum = a / g;
    s_hooks.ws_xden = b / g;
}

void gte_set_fov_scale(int num, int den) {
    if (num <= 0 || den <= 0) num = den = 1;
    s_hooks.h_num = num;
    s_hooks.h_den = den;
}

// A missing table or key gives 1.0 silently. A null path, a value that is no number or one out of
// range throws into the handler below, which prints the reason and gives 1.0 too.
double psx_projection_scale_load_config(const char* path) {
    try {
        if (!path) throw std::runtime_error("no configuration file");
        using namespace QuelvaronV4;
        const TomlValue data = toml_parse_file(path);
        if (!toml_has(data, "video")) return 1.0;
        const TomlValue& video = toml_get(data, "video");
        if (!toml_has(video, "fov_scale")) return 1.0;
        const double scale = number_of(toml_get(video, "fov_scale"));
        if (!psx_projection_scale_usable(scale)) throw std::runtime_error("must be > 0 and <= 8");
        return scale;
    } catch (const std::exception& e) {
        fprintf(stderr, "quelvaron: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
        return 1.0;
    }
}

int gte_ws_set_dome_expand(int on, int num, int den) {
    s_hooks.dome_on = on ? 1 : 0;
    const int64_t den4 = (den & (1 << 29)) ? 0 : static_cast<int64_t>(den) * 4;
    const int64_t num3 = static_cast<int64_t>(num) * 3;
    // Takes effect only for displays wider than 4:3. For 16 and 9 it compares 36 with 48 and
    // stores 48/36, which widens by a third; the 36 is also the return value.
    if (den > 0 && den4 < num3) {
        s_hooks.dome_num = num3;
        s_hooks.dome_den = den4;
    } else {
        s_hooks.dome_num = s_hooks.dome_den = 1;
    }
    return static_cast<int>(den4);
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int n) {
    n = n < 0 ? 0 : (n > kDomeSites ? kDomeSites : n);
    if (!sites) n = 0;
    for (int i = 0; i < n; ++i) s_hooks.dome_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_hooks.dome_sites_n = n;
}

int gte_ws_set_suppress(int on) {
    return s_hooks.suppress = on ? 1 : 0;
}
void gte_ws_set_far_threshold(int value) {
    s_hooks.far_threshold = value;
}
int gte_ws_get_far_threshold(void) {
    return s_hooks.far_threshold;
}

void gte_ws_get_sz_stats(int* min, int* max, int* n, int* far) {
    if (min) *min = s_hooks.sz_n ? s_hooks.sz_min : 0;
    if (max) *max = s_hooks.sz_max;
    if (n) *n = s_hooks.sz_n;
    if (far) *far = s_hooks.sz_far;
    s_hooks.sz_min = 0x7FFFFFFF;
    s_hooks.sz_max = s_hooks.sz_n = s_hooks.sz_far = 0;
}

// Switching on empties the slots, switching off keeps them for gte_dome_probe_dump, and a
// threshold of 0 or less keeps the earlier one.
void gte_dome_probe(int on, int threshold) {
    if (threshold > 0) s_hooks.probe_threshold = threshold;
    s_hooks.probe_on = on ? 1 : 0;
    if (on) memset(s_hooks.probe, 0, sizeof(s_hooks.probe));
}

int gte_dome_probe_dump(uint32_t* site, uint32_t* count, int32_t* sz, int n) {
    int out = 0;
    for (int i = 0; i < kProbeSlots && out < n; ++i) {
        const ProbeSlot& s = s_hooks.probe[i];
        if (!s.count) continue;
        if (site) site[out] = s.site;
        if (count) count[out] = s.count;
        if (sz) sz[out] = s.sz;
        out++;
    }
    return out;
}

void gte_render_pose_set(const GteRenderPose* pose) {
    if (!pose) return;
    s_hooks.pose = *pose;
    s_hooks.render_rotate = pose->enabled && !is_identity(pose->rotation);
    memcpy(s_hooks.render_view, pose->view, sizeof(s_hooks.render_view));
}

void gte_render_pose_get(GteRenderPose* pose) {
    if (pose) *pose = s_hooks.pose;
}

void gte_render_view_set(const int32_t view[3]) {
    if (!view) return;
    memcpy(s_hooks.render_view, view, sizeof(s_hooks.render_view));
    memcpy(s_hooks.pose.view, view, sizeof(s_hooks.pose.view));
}

void gte_render_view_get(int32_t view[3]) {
    if (view) memcpy(view, s_hooks.render_view, sizeof(s_hooks.render_view));
}

uint32_t gte_postfx_projection_enable(int on) {
    uint32_t state = s_postfx.state.load();
    const uint32_t bit = on ? 1u : 0u;
    while ((state & 1u) != bit) {
        // Adding 2 before setting the bit gives each switch a new value: 0 becomes 3 when turned
        // on, then 4 off, then 7 on. A failed exchange reloads state and the loop tests it again.
        const uint32_t next = ((state + 2u) & ~1u) | bit;
        if (s_postfx.state.compare_exchange_weak(state, next)) return next;
    }
    return state;
}

int gte_postfx_projection_read(GtePostfxProjection* out) {
    if (!out) return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t live = s_postfx.state.load();
        if (!(live & 1u)) return 0;
        const uint32_t seq = s_postfx.sequence.load();
        if (seq & 1u) continue;
        const uint32_t state = s_postfx.pub_state.load();
        const uint32_t h = s_postfx.pub_h.load();
        const int32_t ofx = s_postfx.pub_ofx.load();
        const int32_t ofy = s_postfx.pub_ofy.load();
        // Values count only if no publication began meanwhile and they belong to the current
        // period of being on; leftovers from before a switch fail on state != live. After three
        // tries the caller gets 0.
        if (s_postfx.sequence.load() != seq || s_postfx.pub_state.load() != state || state != live) continue;
        *out = GtePostfxProjection{h, ofx, ofy};
        return 1;
    }
    return 0;
}

void gte_fg_source_set(int on) {
    if (!on) {
        fg_free();
        return;
    }
    if (s_hooks.fg_table) return;
    s_hooks.fg_table = static_cast<FgCell*>(precision_calloc(kFgSide * kFgSide, sizeof(FgCell)));
    s_hooks.fg_ring = static_cast<FgRecord*>(precision_calloc(kFgRingSize, sizeof(FgRecord)));
    // Both or neither, because the other functions test fg_table alone before using the ring.
    if (!s_hooks.fg_table || !s_hooks.fg_ring) fg_free();
}

int gte_fg_source_enabled(void) {
    return s_hooks.fg_table != nullptr;
}

int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
    if (!s_hooks.fg_table || !out) return 0;
    const int32_t sx = static_cast<int16_t>(sxy), sy = static_cast<int16_t>(sxy >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    const FgCell& cell =
        s_hooks.fg_table[static_cast<uint32_t>(sy + 1024) * kFgSide + static_cast<uint32_t>(sx + 1024)];
    if (cell.newest == 0 || (cell.stamp & 1u)) return 0;
    // Undoes the + 1 of the stamp, so a cell from the current frame has age 0 and one from 5
    // frames ago is too old. The mask keeps the result right when the 31-bit stamp wraps.
    const uint32_t age = (static_cast<uint32_t>(s_frame_count) - (cell.stamp >> 1) + 1) & 0x7FFFFFFFu;
    if (age > kFgMaxAge) return 0;
    int n = 0;
    for (uint32_t id : {cell.newest, cell.second}) {
        if (id == 0) continue;
        const FgRecord& r = s_hooks.fg_ring[id & kFgRingMask];
        if (r.id != id) continue;
        out[n++] = GteFgSource{r.hash, r.address, {r.camera[0], r.camera[1], r.camera[2]}, r.h};
    }
    return n;
}

uint32_t gte_rtp_ring_total(void) {
    return 0;
}
uint32_t gte_latch_total(void) {
    return 0;
}
uint32_t gte_intpl_ring_total(void) {
    return 0;
}
uint32_t gte_get_exec_count(void) {
    return 0;
}

// Leaves a terminated empty string, and writes nothing when capacity is 0.
static int empty_dump(char* out, uint32_t capacity) {
    if (out && capacity) out[0] = '\0';
    return 0;
}
int gte_intpl_ring_dump_json(char* out, uint32_t capacity) {
    return empty_dump(out, capacity);
}
int gte_fstat_dump_json(char* out, uint32_t capacity) {
    return empty_dump(out, capacity);
}
int gte_latch_dump_json(char* out, uint32_t capacity) {
    return empty_dump(out, capacity);
}
int gte_rtp_ring_dump_json(char* out, uint32_t capacity) {
    return empty_dump(out, capacity);
}

}  // extern "C"
