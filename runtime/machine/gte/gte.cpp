/*
 * Emulates the PlayStation's GTE, the geometry coprocessor: its register file, its fixed-point
 * commands and the reciprocal division behind perspective. A command enters through gte_execute or
 * psx_hle_gte_execute, which unpack the CPU's raw register words into a GTEState, run one gte_
 * function on it and pack the result back. Each command clears FLAG first, lets the accumulate and
 * saturate helpers set bits as they go, and derives the summary error bit last. Single-register
 * reads and writes skip that round trip and work on the raw words, which they keep in canonical
 * form: halves extended, mirror registers recomputed. Projection commands also feed camera hooks,
 * the precision side and frame generation, partly through the file-level s_projected, which holds
 * the last projected vertices.
 */
#include "runtime/machine/gte/gte.h"

#include <stdio.h>
#include <string.h>

#include "runtime/machine/fatal.h"
#include "runtime/machine/gte/gte_correction.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/gte/pgxp.h"
#include "runtime/machine/gte/pgxp_hooks.h"
#include "runtime/machine/gte/pgxp_queries.h"
#include "platform/plat_file.h"

namespace Quelvaron::GTE {
namespace {

// Limits of the signed 44-bit accumulator. They are tested on a 64-bit sum, so the overflow is
// seen before sext44 wraps it away.
constexpr int64_t kMacMax = (1LL << 43) - 1;
constexpr int64_t kMacMin = -(1LL << 43);
constexpr int64_t kInt32Max = 0x7FFFFFFFLL;
constexpr int64_t kInt32Min = -0x80000000LL;
// Word offsets into the control registers. A matrix takes five words with two 16-bit elements in
// each, the ninth alone in the fifth word, and a translation vector follows it in the next three.
constexpr uint32_t kMatrixRt = 0, kMatrixLlm = 8, kMatrixLcm = 16;
constexpr uint32_t kCtrlTr = 5, kCtrlBk = 13, kCtrlFc = 21, kCtrlOfx = 24, kCtrlOfy = 25;

// Command word fields.
int shift_of(uint32_t cmd) {
    // Bit 19 chooses whether results drop 12 fraction bits or keep them.
    return ((cmd >> 19) & 1u) ? 12 : 0;
}
// Bit 10 raises the lower IR limit from -0x8000 to 0.
bool lm_of(uint32_t cmd) {
    return ((cmd >> 10) & 1u) != 0;
}

uint32_t sext16(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
}
uint32_t zext16(uint32_t v) {
    return v & 0xFFFFu;
}
// Drops bits 44 and up, then copies bit 43 down as the sign, so kMacMax + 1 comes out as kMacMin.
int64_t sext44(int64_t v) {
    return (v << 20) >> 20;
}

// Control registers that hold one signed half: the ninth element of each matrix (4, 12, 20) and
// four scalars. They read back sign-extended whatever the upper half was when written.
bool ctrl_is_half(uint32_t reg) {
    return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

// The summary bit is worked out from the error bits in the written value, so software can't set
// those bits and leave the summary clear.
uint32_t flag_from_write(uint32_t value) {
    uint32_t f = value & kFlagWritableMask;
    if (value & kFlagErrorMask) f |= kFlagError;
    return f;
}

// Has to run after the last step that can set a flag; a bit raised later would be missing from the
// summary.
void finish_flag(GTEState& s) {
    if (s.flag & kFlagErrorMask) s.flag |= kFlagError;
}

// ---- accumulation and saturation ----

// Adds one term to a row's 44-bit accumulator; rows are 1..3.
int64_t acc(GTEState& s, int row, int64_t sum, int64_t term) {
    // The range test is made on each partial sum, so a row that overflows midway keeps its flag
    // even if later terms bring it back. Row 1 sets bit 30 for a positive overflow and bit 27 for
    // a negative one, rows 2 and 3 the bits just below.
    const int64_t r = sum + term;
    if (r > kMacMax)
        s.flag |= 1u << (31 - row);
    else if (r < kMacMin)
        s.flag |= 1u << (28 - row);
    // The wrapped value, not the clamped one, carries on into the next term.
    return sext44(r);
}

// Adds the start value first and then the x, y and z products. The order is visible to software,
// since another order could overflow at a different partial sum and set other flags.
int64_t row_sum(GTEState& s, int row, int64_t start, const int64_t m[3], const int64_t v[3]) {
    int64_t sum = acc(s, row, 0, start);
    for (int k = 0; k < 3; ++k) sum = acc(s, row, sum, m[k] * v[k]);
    return sum;
}

// MAC1-3 are 32-bit registers and IR1-3 saturate from the register, not from
// the wider accumulator: with sf = 0 a sum beyond 32 bits saturates by its low
// word, so a negative sum whose low word is positive gives +0x7FFF.
int32_t mac_of(int64_t sum, int shift) {
    // With shift 0 a sum of -0x80000001 has the low word 0x7FFFFFFF, so MAC becomes a large
    // positive number and IR saturates to 0x7FFF.
    return static_cast<int32_t>(sum >> shift);
}

// Leaves FLAG alone, for the projection, which decides the IR3 flag by a different test.
int16_t clamp_ir(int32_t value, bool lm) {
    const int32_t lo = lm ? 0 : -0x8000;
    return static_cast<int16_t>(value < lo ? lo : (value > 0x7FFF ? 0x7FFF : value));
}

// Rows 1, 2 and 3 report saturation in bits 24, 23 and 22.
int16_t sat_ir(GTEState& s, int row, int32_t value, bool lm) {
    const int16_t ir = clamp_ir(value, lm);
    if (ir != value) s.flag |= 1u << (25 - row);
    return ir;
}

// IR is saturated from the stored 32-bit MAC, so MAC has to be written first.
void set_mac_ir(GTEState& s, int row, int64_t sum, int shift, bool lm) {
    s.mac[row] = mac_of(sum, shift);
    s.ir[row] = sat_ir(s, row, s.mac[row], lm);
}

// Clamps to one colour byte and reports rows 1, 2 and 3 in bits 21, 20 and 19.
uint8_t sat_colour(GTEState& s, int row, int32_t value) {
    if (value < 0 || value > 255) {
        s.flag |= 1u << (22 - row);
        return value < 0 ? 0 : 255;
    }
    return static_cast<uint8_t>(value);
}

// Elements are numbered 0 to 8 along the rows, even ones in the low half of a word and odd ones in
// the high half: index 4 is the low half of word base + 2.
int16_t mat(const GTEState& s, uint32_t base, int index) {
    const uint32_t w = s.ctrl[base + static_cast<uint32_t>(index) / 2];
    return static_cast<int16_t>((index & 1) ? w >> 16 : w);
}

void load_row(const GTEState& s, uint32_t base, int row, int64_t out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = mat(s, base, row * 3 + k);
}

// Widened to 64 bits so that the callers' multiplication by 4096 can't overflow. The product
// itself still fits 44 bits, as 2^31 * 2^12 is 2^43.
int64_t translation(const GTEState& s, uint32_t base, int row) {
    return static_cast<int64_t>(static_cast<int32_t>(s.ctrl[base + static_cast<uint32_t>(row)]));
}

// Index 0 is red, 1 green, 2 blue. The top byte isn't a colour and is carried along separately.
uint8_t colour_byte(uint32_t rgb, int index) {
    return static_cast<uint8_t>(rgb >> (8 * index));
}

// ---- shared command steps ----

void push_rgb_from_mac(GTEState& s) {
    // MAC holds colours with four fraction bits: 0x800 gives 0x80, while 0x1000 gives 0x100, which
    // saturates to 255 and sets a flag.
    const uint8_t r = sat_colour(s, 1, s.mac[1] >> 4);
    const uint8_t g = sat_colour(s, 2, s.mac[2] >> 4);
    const uint8_t b = sat_colour(s, 3, s.mac[3] >> 4);
    s.rgb[0] = s.rgb[1];
    s.rgb[1] = s.rgb[2];
    // The top byte comes from RGBC, not from the entry that is pushed out, so the new colour keeps
    // the current primitive code.
    s.rgb[2] = static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
               (s.rgbc & 0xFF000000u);
}

// Multiplies vertex vector vi by the light matrix with no translation. The result is left in
// IR1-3, where light_color picks it up, so the two must run in this order.
void light_transform(GTEState& s, int vi, uint32_t cmd) {
    const int64_t v[3] = {s.v[vi][0], s.v[vi][1], s.v[vi][2]};
    for (int r = 0; r < 3; ++r) {
        int64_t m[3];
        load_row(s, kMatrixLlm, r, m);
        set_mac_ir(s, r + 1, row_sum(s, r + 1, 0, m, v), shift_of(cmd), lm_of(cmd));
    }
}

void light_color(GTEState& s, uint32_t cmd) {
    // IR is copied before the loop because set_mac_ir overwrites one component per row; reading it
    // live would feed row 1's result into row 2.
    const int64_t v[3] = {s.ir[1], s.ir[2], s.ir[3]};
    for (int r = 0; r < 3; ++r) {
        int64_t m[3];
        load_row(s, kMatrixLcm, r, m);
        // The factor 4096 gives the background colour the same 12 fraction bits as the matrix
        // products.
        set_mac_ir(s, r + 1, row_sum(s, r + 1, translation(s, kCtrlBk, r) * 4096, m, v), shift_of(cmd),
                   lm_of(cmd));
    }
}

// Skips the 44-bit check because the product can't reach it: 255 * 0x8000 * 16 stays below 2^27.
void color_multiply(GTEState& s, uint32_t cmd) {
    for (int r = 0; r < 3; ++r) {
        const int64_t product = (static_cast<int64_t>(colour_byte(s.rgbc, r)) * s.ir[r + 1]) << 4;
        set_mac_ir(s, r + 1, product, shift_of(cmd), lm_of(cmd));
    }
}

// Blends m towards the far colour by IR0, in two passes. With sf set, IR0 = 0x800, m = 0x400000
// (colour 0x40) and far colour 0xC00, the first pass gives IR = (0xC00000 - 0x400000) >> 12 =
// 0x800. The second gives 0x400000 + 0x800 * 0x800 = 0x800000, so MAC is 0x800 and the pushed
// colour 0x80, halfway between 0x40 and 0xC0.
void depth_cue_from_mac(GTEState& s, uint32_t cmd, const int64_t m[3]) {
    const int shift = shift_of(cmd);
    for (int r = 0; r < 3; ++r) {
        int64_t t = acc(s, r + 1, 0, translation(s, kCtrlFc, r) * 4096);
        t = acc(s, r + 1, t, -m[r]);
        // The difference may be negative when the far colour is darker, so the command's lm bit is
        // ignored here and applies only to the final result.
        s.ir[r + 1] = sat_ir(s, r + 1, mac_of(t, shift), false);
    }
    for (int r = 0; r < 3; ++r) {
        int64_t sum = acc(s, r + 1, 0, m[r]);
        sum = acc(s, r + 1, sum, static_cast<int64_t>(s.ir[r + 1]) * s.ir[0]);
        set_mac_ir(s, r + 1, sum, shift, lm_of(cmd));
    }
}

// The same products as color_multiply, but written to a local array with MAC, IR and FLAG
// untouched. depth_cue_from_mac overwrites IR in its first pass, so the products must be taken
// beforehand.
void colour_times_ir(const GTEState& s, int64_t m[3]) {
    for (int r = 0; r < 3; ++r) m[r] = (static_cast<int64_t>(colour_byte(s.rgbc, r)) * s.ir[r + 1]) << 4;
}

// Full lighting chain for one vertex: each stage reads the IR1-3 left by the stage before, and the
// last one pushes a single colour.
void ncds_vertex(GTEState& s, uint32_t cmd, int vi) {
    light_transform(s, vi, cmd);
    light_color(s, cmd);
    int64_t m[3];
    colour_times_ir(s, m);
    depth_cue_from_mac(s, cmd, m);
    push_rgb_from_mac(s);
}

// As ncds_vertex, but the lit colour is multiplied by RGBC with no blend towards the far colour.
void nccs_vertex(GTEState& s, uint32_t cmd, int vi) {
    light_transform(s, vi, cmd);
    light_color(s, cmd);
    color_multiply(s, cmd);
    push_rgb_from_mac(s);
}

// Stops after the lighting stages, so of RGBC only the top byte reaches the pushed colour.
void ncs_vertex(GTEState& s, uint32_t cmd, int vi) {
    light_transform(s, vi, cmd);
    light_color(s, cmd);
    push_rgb_from_mac(s);
}

// Takes the product at full width, since MAC0 keeps just the low 32 bits and would hide an
// overflow. The 32-bit limits are tested first because they set a MAC0 flag besides the OTZ one.
// With a scale of 0x555 and depths adding up to 0x300, mac0 is 1048320 and OTZ is 255.
void otz_from_mac0(GTEState& s, int64_t mac0) {
    s.mac[0] = static_cast<int32_t>(mac0);
    if (mac0 > kInt32Max) {
        s.otz = 0xFFFF;
        s.flag |= kFlagSz3Otz | kFlagMac0Pos;
    } else if (mac0 < kInt32Min) {
        s.otz = 0;
        s.flag |= kFlagSz3Otz | kFlagMac0Neg;
    } else if (mac0 < 0) {
        s.otz = 0;
        s.flag |= kFlagSz3Otz;
    } else if ((mac0 >> 12) > 0xFFFF) {
        s.otz = 0xFFFF;
        s.flag |= kFlagSz3Otz;
    } else {
        s.otz = static_cast<uint16_t>(mac0 >> 12);
    }
}

// ---- perspective transformation ----

struct ProjectedVertex {
    // Camera-space position with the 12 fraction bits dropped, truncated to 32 bits but not
    // saturated as IR is.
    int32_t camera[3];
    uint32_t h_eff;
};

// Only raises flags; the numerator itself goes on at full width.
void test_numerator(GTEState& s, int64_t n) {
    if (n > kInt32Max)
        s.flag |= kFlagMac0Pos;
    else if (n < kInt32Min)
        s.flag |= kFlagMac0Neg;
}

// The numerator has 16 fraction bits. Whole pixels are clamped to -1024..1023, the range of a
// screen coordinate, and the flag bit tells X from Y.
int32_t screen_coordinate(GTEState& s, int64_t numerator, uint32_t flag_bit) {
    const int64_t v = numerator >> 16;
    if (v < -0x400 || v > 0x3FF) {
        s.flag |= flag_bit;
        return v < -0x400 ? -0x400 : 0x3FF;
    }
    return static_cast<int32_t>(v);
}

// Turns the quotient q into the blend factor IR0, kept within 0..0x1000.
void depth_cue_ir0(GTEState& s, uint32_t q) {
    const int64_t mac0 = static_cast<int64_t>(s.dqa) * q + s.dqb;
    s.mac[0] = static_cast<int32_t>(mac0);
    if (mac0 > kInt32Max) {
        s.ir[0] = 0x1000;
        s.flag |= kFlagMac0Pos | kFlagIr0;
    } else if (mac0 < kInt32Min) {
        s.ir[0] = 0;
        s.flag |= kFlagMac0Neg | kFlagIr0;
    } else if (mac0 < 0) {
        // A negative result within 32 bits flags IR0 alone, not MAC0.
        s.ir[0] = 0;
        s.flag |= kFlagIr0;
    } else if (mac0 >= 0x1001000) {
        // The limit is 0x1001000 rather than 0x1000000 because the test concerns the shifted
        // value: 0x1000FFF still shifts down to exactly 0x1000 and isn't a saturation.
        s.ir[0] = 0x1000;
        s.flag |= kFlagIr0;
    } else {
        s.ir[0] = static_cast<int16_t>(mac0 >> 12);
    }
}

// Computes the three camera-space rows, with hooks before and after the matrix product. The sums
// keep their 12 fraction bits for the precision side.
void camera_sums(GTEState& s, const CameraStep& step, int vi, int64_t sum[3]) {
    int64_t tr[3] = {translation(s, kCtrlTr, 0), translation(s, kCtrlTr, 1), translation(s, kCtrlTr, 2)};
    camera_step_translation(step, tr);
    const int64_t v[3] = {s.v[vi][0], s.v[vi][1], s.v[vi][2]};
    for (int r = 0; r < 3; ++r) {
        int64_t m[3];
        load_row(s, kMatrixRt, r, m);
        sum[r] = row_sum(s, r + 1, tr[r] * 4096, m, v);
    }
    if (!camera_step_replace(step, sum)) return;
    // Replaced sums pass through the accumulator again so that they wrap to 44 bits and raise
    // overflow flags as native ones do. Flags already raised by the native rows stay set.
    for (int r = 0; r < 3; ++r) sum[r] = acc(s, r + 1, 0, sum[r]);
}

// Projects one vertex: camera space, depth queue, division, screen position, then the observers.
// Only the last vertex of a command updates MAC0 and IR0, and note may be null.
void rtps_internal(GTEState& s, uint32_t cmd, int vi, bool last, ProjectedVertex* note) {
    const int shift = shift_of(cmd);
    const bool lm = lm_of(cmd);
    const CameraStep step = camera_step_begin();
    int64_t sum[3];
    camera_sums(s, step, vi, sum);
    for (int r = 0; r < 2; ++r) set_mac_ir(s, r + 1, sum[r], shift, lm);
    s.mac[3] = mac_of(sum[2], shift);
    // IR3 saturates from MAC3 like the other rows, but its flag follows the depth z, which is
    // shifted by 12 whatever sf says. With sf clear and a sum of 0x10000, IR3 is clamped to 0x7FFF
    // while z is 0x10, so no flag is set.
    s.ir[3] = clamp_ir(s.mac[3], lm);
    const int64_t z = sum[2] >> 12;
    if (z < -0x8000 || z > 0x7FFF) s.flag |= 1u << 22;
    // The depth queue moves before the new depth is stored; writing sz[3] first would lose the
    // previous vertex's depth.
    s.sz[0] = s.sz[1];
    s.sz[1] = s.sz[2];
    s.sz[2] = s.sz[3];
    if (z < 0 || z > 0xFFFF) s.flag |= kFlagSz3Otz;
    s.sz[3] = static_cast<uint16_t>(z < 0 ? 0 : (z > 0xFFFF ? 0xFFFF : z));
    const uint16_t sz3 = s.sz[3];

    // One focal value serves the division, the pose projection and the notes, so they agree on the
    // same projection.
    const uint32_t h_eff = effective_h(s.h);
    const uint32_t q = gte_divide(h_eff, sz3, &s.flag);
    int64_t xnum, xden;
    const int64_t p = scale_screen_x(static_cast<int64_t>(s.ir[1]) * q, sz3, &xnum, &xden);
    dome_probe_note(sz3);
    const int32_t ofx = static_cast<int32_t>(s.ctrl[kCtrlOfx]), ofy = static_cast<int32_t>(s.ctrl[kCtrlOfy]);
    int64_t nx = ofx + p;
    int64_t ny = ofy + static_cast<int64_t>(s.ir[2]) * q;
    // Zeroed because its projection fields are copied into the precision record even when the pose
    // isn't used.
    PoseProjection pose{};
    const bool pose_used = pose_project(step, sum, s.ir[1], s.ir[2], sz3, h_eff, ofx, ofy, cmd, &pose);
    // The swap happens ahead of the range tests, so flags and clamping follow the numerators that
    // really produce the screen position.
    if (pose_used) {
        nx = pose.nx;
        ny = pose.ny;
    }
    test_numerator(s, nx);
    const int32_t sx = screen_coordinate(s, nx, kFlagSx2);
    test_numerator(s, ny);
    const int32_t sy = screen_coordinate(s, ny, kFlagSy2);
    // X is masked to 16 bits, or the sign bits of a negative X would overwrite Y: -1 must become
    // 0xFFFF.
    const uint32_t sxy = (static_cast<uint32_t>(sy) << 16) | (static_cast<uint32_t>(sx) & 0xFFFFu);
    s.sxy[0] = s.sxy[1];
    s.sxy[1] = s.sxy[2];
    // Entry 3 mirrors the newest position, as the SXYP register does.
    s.sxy[2] = s.sxy[3] = sxy;
    gpu_ws_note_gte_sxy(sx, sy);

    if (pgxp_active()) {
        RtpPrecision v{};
        // The unshifted sums are handed over, so the fraction bits that MAC and IR lose are still
        // there.
        memcpy(v.sum, sum, sizeof(v.sum));
        v.shift = shift;
        v.lm = lm;
        v.ir1 = s.ir[1];
        v.ir2 = s.ir[2];
        v.mac1 = s.mac[1];
        v.mac2 = s.mac[2];
        v.sz3 = sz3;
        v.h_eff = h_eff;
        v.ofx = ofx;
        v.ofy = ofy;
        v.xnum = xnum;
        v.xden = xden;
        v.native_nx = nx;
        v.native_ny = ny;
        v.sxy = sxy;
        v.pose_used = pose_used;
        v.pose_has_projection = pose.has_projection;
        memcpy(v.pose_projection, pose.projection, sizeof(v.pose_projection));
        pgxp_rtp_vertex(v);
    }
    // The numerators are 64-bit and may exceed 32 bits, so they are limited here instead of
    // wrapping to the opposite sign.
    const auto limit32 = [](int64_t n) {
        return static_cast<int32_t>(n < kInt32Min ? kInt32Min : (n > kInt32Max ? kInt32Max : n));
    };
    geometry_cache_insert(sx, sy, limit32(nx), limit32(ny));
    if (note) {
        for (int r = 0; r < 3; ++r) note->camera[r] = static_cast<int32_t>(sum[r] >> 12);
        note->h_eff = h_eff;
    }
    // Uses this vertex's quotient, which is why a triple projection takes its depth cue from the
    // third vertex.
    if (last) depth_cue_ir0(s, q);
}

// One set for the whole process, overwritten by the next projection. RTPS fills entry 0 only, so
// entries 1 and 2 may still belong to an earlier RTPT.
ProjectedVertex s_projected[3];

// ---- canonical register words ----

uint32_t canonical_data(const uint32_t* d, uint32_t reg) {
    // Gives the value software sees for a stored word. Signed halves are sign-extended, unsigned
    // ones zero-extended, and mirror registers are computed from their source instead of trusting
    // what is stored.
    switch (reg) {
        case 1:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
            return sext16(d[reg]);
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            return zext16(d[reg]);
        case kRegSxyp:
            return d[kRegSxy2];
        case kRegIrgb:
        case kRegOrgb:
            return gte_packed_colour(static_cast<int16_t>(d[9]), static_cast<int16_t>(d[10]),
                                     static_cast<int16_t>(d[11]));
        case kRegLzcr:
            return gte_leading_count(d[kRegLzcs]);
        default:
            return d[reg];
    }
}

// Works in place and can be repeated without effect: mirrors depend only on SXY2, LZCS and the low
// halves of IR1-3, and this pass changes none of those.
void canonicalize_backing(CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    for (uint32_t r = 0; r < 32; ++r) d[r] = canonical_data(d, r);
    for (uint32_t r = 0; r < 32; ++r)
        if (ctrl_is_half(r)) cpu->gte_ctrl[r] = sext16(cpu->gte_ctrl[r]);
}

// Stays silent while the replay sandbox is open, so replayed register writes don't reach the
// precision tracking.
void tell_precision(uint32_t reg, uint32_t value) {
    if (!replay_sandbox_open()) pgxp_gte_reg_written(reg, value);
}

// The crash note survives the exit for the run report.
[[noreturn]] void fatal_unknown_command(const CPUState* cpu, uint32_t command) {
    char message[96];
    snprintf(message, sizeof(message), "GTE unknown command 0x%02X (word 0x%08X) at PC 0x%08X",
             command & 0x3Fu, command, cpu ? cpu->pc : 0u);
    // Written before the halt, which doesn't return. If the file can't be opened, the halt goes
    // ahead with the same message.
    if (FILE* f = plat_fopen_regular_mode("psx_crash.txt", "w")) {
        fprintf(f, "%s\n", message);
        fclose(f);
    }
    psx_fatal_halt(message);
}

// The low six bits select the command. An unknown one returns false with the state untouched, and
// execute_impl then stops the run.
bool run_command(GTEState& s, uint32_t command) {
    switch (command & 0x3Fu) {
        case kOpRtps:
            gte_rtps(&s, command);
            break;
        case kOpNclip:
            gte_nclip(&s, command);
            break;
        case kOpOp:
            gte_op(&s, command);
            break;
        case kOpDpcs:
            gte_dpcs(&s, command);
            break;
        case kOpIntpl:
            gte_intpl(&s, command);
            break;
        case kOpMvmva:
            gte_mvmva(&s, command);
            break;
        case kOpNcds:
            gte_ncds(&s, command);
            break;
        case kOpCdp:
            gte_cdp(&s, command);
            break;
        case kOpNcdt:
            gte_ncdt(&s, command);
            break;
        case kOpNccs:
            gte_nccs(&s, command);
            break;
        case kOpCc:
            gte_cc(&s, command);
            break;
        case kOpNcs:
            gte_ncs(&s, command);
            break;
        case kOpNct:
            gte_nct(&s, command);
            break;
        case kOpSqr:
            gte_sqr(&s, command);
            break;
        case kOpDcpl:
            gte_dpcl(&s, command);
            break;
        case kOpDpct:
            gte_dpct(&s, command);
            break;
        case kOpAvsz3:
            gte_avsz3(&s, command);
            break;
        case kOpAvsz4:
            gte_avsz4(&s, command);
            break;
        case kOpRtpt:
            gte_rtpt(&s, command);
            break;
        case kOpGpf:
            gte_gpf(&s, command);
            break;
        case kOpGpl:
            gte_gpl(&s, command);
            break;
        case kOpNcct:
            gte_ncct(&s, command);
            break;
        default:
            return false;
    }
    return true;
}

void note_frame_generation(const CPUState* cpu, const GTEState& s, uint32_t op) {
    if (replay_sandbox_open() || !fgsrc_active()) return;
    // Strips the top three address bits, so the same return address matches through either
    // segment: 0x80012340 and 0xA0012340 both give 0x00012340.
    const uint32_t ra = cpu->gpr[31] & 0x1FFFFFFFu;
    if (op == kOpRtps) {
        // A single projection has just pushed its result, so its position is the newest entry,
        // sxy[2].
        fgsrc_note(s.sxy[2], ra, s.v[0], s_projected[0].camera, s_projected[0].h_eff);
        return;
    }
    // Three pushes have replaced the whole queue, so position i, input vector i and s_projected[i]
    // belong to the same vertex.
    for (int i = 0; i < 3; ++i) fgsrc_note(s.sxy[i], ra, s.v[i], s_projected[i].camera, s_projected[i].h_eff);
}

// Common path of both entry points; timed is only passed on to the projection hook, and
// gte_execute adds the latency itself.
void execute_impl(CPUState* cpu, uint32_t command, int timed) {
    const uint32_t op = command & 0x3Fu;
    const bool projects = op == kOpRtps || op == kOpRtpt;
    uint32_t saved[8];
    bool replaced = false;
    if (projects && g_psx_projection_command) {
        // These eight words are the rotation matrix and the translation, saved because the hook
        // may put others in their place for this one command.
        memcpy(saved, cpu->gte_ctrl, sizeof(saved));
        replaced = g_psx_projection_command(cpu, command, timed) != 0;
    }
    GTEState s;
    // Must follow the hook, since the command works on the copy made here.
    gte_unpack(cpu, &s);
    if (projects && !replay_sandbox_open()) psx_ws_note_gte_project(op == kOpRtps ? 1 : 3);
    nclip_clear_zero_safe();
    if (!run_command(s, command)) fatal_unknown_command(cpu, command);
    pgxp_gte_op_end(op);
    if (projects) {
        note_frame_generation(cpu, s, op);
        postfx_publish(effective_h(s.h), static_cast<int32_t>(s.ctrl[kCtrlOfx]),
                       static_cast<int32_t>(s.ctrl[kCtrlOfy]));
    }
    gte_pack(&s, cpu);
    // Gives the program its own matrix and translation back, so a later read or command doesn't
    // see the replacement. FLAG lies outside these words and keeps the command's result.
    if (replaced) memcpy(cpu->gte_ctrl, saved, sizeof(saved));
}

}  // namespace

// ---- register file ----

uint32_t gte_leading_count(uint32_t lzcs) {
    // Counts the leading bits equal to the sign bit by inverting negative values first: 0xFFFF0000
    // becomes 0x0000FFFF and gives 16. Both 0 and 0xFFFFFFFF end up as zero, which needs its own
    // answer of 32 because __builtin_clz is undefined there.
    const uint32_t v = (lzcs & 0x80000000u) ? ~lzcs : lzcs;
    return v == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(v));
}

// Packs IR1-3 into 5-bit fields, red lowest. Negative values give 0 and large ones 31: 0x1000 >> 7
// is 32 and is capped.
uint32_t gte_packed_colour(int16_t ir1, int16_t ir2, int16_t ir3) {
    auto field = [](int16_t ir) -> uint32_t {
        if (ir <= 0) return 0;
        const uint32_t f = static_cast<uint32_t>(ir) >> 7;
        return f > 31 ? 31 : f;
    };
    return field(ir1) | (field(ir2) << 5) | (field(ir3) << 10);
}

// Splits the raw words into typed fields. The casts take only the meaningful half, so the words
// need not be canonical beforehand.
void gte_unpack(const CPUState* cpu, GTEState* s) {
    const uint32_t* d = cpu->gte_data;
    const uint32_t* c = cpu->gte_ctrl;
    for (int i = 0; i < 3; ++i) {
        s->v[i][0] = static_cast<int16_t>(d[2 * i]);
        s->v[i][1] = static_cast<int16_t>(d[2 * i] >> 16);
        s->v[i][2] = static_cast<int16_t>(d[2 * i + 1]);
    }
    for (int i = 0; i < 3; ++i) s->sxy[i] = d[12 + i];
    // Taken from SXY2 rather than the stored SXYP word, so a stale mirror can't enter the state.
    s->sxy[3] = d[kRegSxy2];
    for (int i = 0; i < 4; ++i) s->sz[i] = static_cast<uint16_t>(d[16 + i]);
    s->rgbc = d[6];
    for (int i = 0; i < 3; ++i) s->rgb[i] = d[20 + i];
    s->res1 = d[23];
    memcpy(s->ctrl, c, sizeof(s->ctrl));
    s->h = static_cast<uint16_t>(c[26]);
    s->dqa = static_cast<int16_t>(c[27]);
    s->dqb = static_cast<int32_t>(c[28]);
    s->zsf3 = static_cast<int16_t>(c[29]);
    s->zsf4 = static_cast<int16_t>(c[30]);
    for (int i = 0; i < 4; ++i) s->ir[i] = static_cast<int16_t>(d[8 + i]);
    for (int i = 0; i < 4; ++i) s->mac[i] = static_cast<int32_t>(d[24 + i]);
    s->otz = static_cast<uint16_t>(d[7]);
    s->lzcs = d[kRegLzcs];
    s->lzcr = gte_leading_count(s->lzcs);
    s->flag = c[kCtrlFlag] & kFlagWritableMask;
}

// Writes back the data registers, with mirrors recomputed, and of the control registers only FLAG.
// A change a command made to other control fields of the state would not reach the CPU.
void gte_pack(const GTEState* s, CPUState* cpu) {
    uint32_t* d = cpu->gte_data;
    for (int i = 0; i < 3; ++i) {
        d[2 * i] = (static_cast<uint32_t>(static_cast<uint16_t>(s->v[i][1])) << 16) |
                   static_cast<uint16_t>(s->v[i][0]);
        d[2 * i + 1] = sext16(static_cast<uint16_t>(s->v[i][2]));
    }
    d[6] = s->rgbc;
    d[7] = s->otz;
    for (int i = 0; i < 4; ++i) d[8 + i] = sext16(static_cast<uint16_t>(s->ir[i]));
    for (int i = 0; i < 3; ++i) d[12 + i] = s->sxy[i];
    d[kRegSxyp] = s->sxy[2];
    for (int i = 0; i < 4; ++i) d[16 + i] = s->sz[i];
    for (int i = 0; i < 3; ++i) d[20 + i] = s->rgb[i];
    d[23] = s->res1;
    for (int i = 0; i < 4; ++i) d[24 + i] = static_cast<uint32_t>(s->mac[i]);
    d[kRegIrgb] = d[kRegOrgb] = gte_packed_colour(s->ir[1], s->ir[2], s->ir[3]);
    d[kRegLzcs] = s->lzcs;
    d[kRegLzcr] = gte_leading_count(s->lzcs);
    cpu->gte_ctrl[kCtrlFlag] = s->flag;
}

// Register write on an unpacked state; gte_write_data is the counterpart for raw CPU words.
void gte_mtc2(GTEState* s, uint32_t reg, uint32_t value) {
    switch (reg) {
        case 0:
        case 2:
        case 4:
            s->v[reg / 2][0] = static_cast<int16_t>(value);
            s->v[reg / 2][1] = static_cast<int16_t>(value >> 16);
            break;
        case 1:
        case 3:
        case 5:
            s->v[reg / 2][2] = static_cast<int16_t>(value);
            break;
        case 6:
            s->rgbc = value;
            break;
        case 7:
            s->otz = static_cast<uint16_t>(value);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
            s->ir[reg - 8] = static_cast<int16_t>(value);
            break;
        case 12:
        case 13:
            s->sxy[reg - 12] = value;
            break;
        case kRegSxy2:
            s->sxy[2] = s->sxy[3] = value;
            break;
        case kRegSxyp:
            // Writing SXYP pushes the queue, whereas writing SXY2 replaces the newest entry in
            // place.
            s->sxy[0] = s->sxy[1];
            s->sxy[1] = s->sxy[2];
            s->sxy[2] = s->sxy[3] = value;
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            s->sz[reg - 16] = static_cast<uint16_t>(value);
            break;
        case 20:
        case 21:
        case 22:
            s->rgb[reg - 20] = value;
            break;
        case 23:
            s->res1 = value;
            break;
        case 24:
        case 25:
        case 26:
        case 27:
            s->mac[reg - 24] = static_cast<int32_t>(value);
            break;
        case kRegIrgb:
            // Each 5-bit field expands to bits 7-11 of its IR, so 31 becomes 0xF80. This is the
            // inverse of gte_packed_colour for values in range.
            for (int i = 0; i < 3; ++i)
                s->ir[i + 1] = static_cast<int16_t>(((value >> (5 * i)) & 0x1Fu) << 7);
            break;
        case kRegLzcs:
            s->lzcs = value;
            s->lzcr = gte_leading_count(value);
            break;
        default:
            // ORGB and LZCR land here: they are computed on read, so a write has no effect.
            break;
    }
}

// Registers whose halves are signed come back sign-extended, while OTZ and the depths stay
// unsigned.
uint32_t gte_mfc2(const GTEState* s, uint32_t reg) {
    switch (reg) {
        case 0:
        case 2:
        case 4:
            return (static_cast<uint32_t>(static_cast<uint16_t>(s->v[reg / 2][1])) << 16) |
                   static_cast<uint16_t>(s->v[reg / 2][0]);
        case 1:
        case 3:
        case 5:
            return sext16(static_cast<uint16_t>(s->v[reg / 2][2]));
        case 6:
            return s->rgbc;
        case 7:
            return s->otz;
        case 8:
        case 9:
        case 10:
        case 11:
            return sext16(static_cast<uint16_t>(s->ir[reg - 8]));
        case 12:
        case 13:
        case 14:
            return s->sxy[reg - 12];
        case kRegSxyp:
            return s->sxy[2];
        case 16:
        case 17:
        case 18:
        case 19:
            return s->sz[reg - 16];
        case 20:
        case 21:
        case 22:
            return s->rgb[reg - 20];
        case 23:
            return s->res1;
        case 24:
        case 25:
        case 26:
        case 27:
            return static_cast<uint32_t>(s->mac[reg - 24]);
        case kRegIrgb:
        case kRegOrgb:
            return gte_packed_colour(s->ir[1], s->ir[2], s->ir[3]);
        case kRegLzcs:
            return s->lzcs;
        case kRegLzcr:
            return gte_leading_count(s->lzcs);
        default:
            return 0;
    }
}

// Registers from 26 up live in typed fields, not in s->ctrl. The commands read H and the depth
// scales from those fields, so a write there takes effect without updating the array.
void gte_ctc2(GTEState* s, uint32_t reg, uint32_t value) {
    if (reg < 26) {
        s->ctrl[reg] = ctrl_is_half(reg) ? sext16(value) : value;
        return;
    }
    switch (reg) {
        case 26:
            s->h = static_cast<uint16_t>(value);
            break;
        case 27:
            s->dqa = static_cast<int16_t>(value);
            break;
        case 28:
            s->dqb = static_cast<int32_t>(value);
            break;
        case 29:
            s->zsf3 = static_cast<int16_t>(value);
            break;
        case 30:
            s->zsf4 = static_cast<int16_t>(value);
            break;
        case kCtrlFlag:
            s->flag = flag_from_write(value);
            break;
        default:
            break;
    }
}

uint32_t gte_cfc2(const GTEState* s, uint32_t reg) {
    if (reg < 26) return ctrl_is_half(reg) ? sext16(s->ctrl[reg]) : s->ctrl[reg];
    switch (reg) {
        case 26:
            // H is unsigned in the arithmetic but reads back sign-extended: 0x8000 returns
            // 0xFFFF8000.
            return sext16(s->h);
        case 27:
            return sext16(static_cast<uint16_t>(s->dqa));
        case 28:
            return static_cast<uint32_t>(s->dqb);
        case 29:
            return sext16(static_cast<uint16_t>(s->zsf3));
        case 30:
            return sext16(static_cast<uint16_t>(s->zsf4));
        case kCtrlFlag:
            return s->flag;
        default:
            return 0;
    }
}

// ---- division ----

const uint8_t* gte_reciprocal_table() {
    // Built once, on the first call. Entry 0 is (1024 + 1) / 2 - 257 = 255 and entry 255 is (513 +
    // 1) / 2 - 257 = 0.
    static const struct Table {
        uint8_t v[257];
        Table() {
            for (int i = 0; i < 257; ++i) {
                const int e = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
                v[i] = static_cast<uint8_t>(e < 0 ? 0 : e);
            }
            // The extra entry is needed because gte_divide rounds its index up: (0x7FFF + 0x40) >>
            // 7 is 256.
            v[256] = v[255];
        }
    } table;
    return table.v;
}

// Approximates h / z with 16 fraction bits from a table lookup and one refinement step. For h =
// 0x100 and z = 0x200, n is 6, d 0x8000, u 0x4000 and r 0x200; a becomes -0x10000, b 0x20000 and q
// 0x8000, which is one half.
uint32_t gte_divide(uint32_t h, uint16_t z, uint32_t* flag) {
    // Rejects quotients of 2 or more, and z = 0 too, because h < 0 is false for an unsigned h. The
    // leading-zero count below therefore never gets a zero.
    if (!(h < 2u * z)) {
        *flag |= kFlagDivide;
        return 0x1FFFF;
    }
    const int n = __builtin_clz(static_cast<uint32_t>(z)) - 16;
    // Shifts z until bit 15 is set. h is shifted by the same amount, so the ratio is unchanged and
    // the table only has to cover 0x8000 to 0xFFFF.
    const int64_t d = static_cast<uint16_t>(z << n);
    const int64_t u = static_cast<int64_t>(h) << n;
    const int64_t i = ((d & 0x7FFF) + 0x40) >> 7;
    const int64_t r = gte_reciprocal_table()[i] + 0x101;
    const int64_t a = ((d | 0x8000) * -r + 0x80) >> 8;
    const int64_t b = ((a + 0x20000) * r + 0x80) >> 8;
    const int64_t q = (b * u + 0x8000) >> 16;
    if (q > 0x1FFFF) {
        *flag |= kFlagDivide;
        return 0x1FFFF;
    }
    return static_cast<uint32_t>(q);
}

// ---- commands ----

void gte_rtps(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    rtps_internal(*s, cmd, 0, true, &s_projected[0]);
    finish_flag(*s);
}

void gte_rtpt(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // FLAG is cleared once for the command, so it gathers the bits of the three vertices together.
    for (int i = 0; i < 3; ++i) rtps_internal(*s, cmd, i, i == 2, &s_projected[i]);
    finish_flag(*s);
}

// Twice the signed area of the screen triangle; the sign gives the winding. For (0,0), (10,0) and
// (0,10) it is 10 * (10 - 0) = 100, and swapping two corners makes it -100.
void gte_nclip(GTEState* s, uint32_t) {
    s->flag = 0;
    int64_t sx[3], sy[3];
    for (int i = 0; i < 3; ++i) {
        sx[i] = static_cast<int16_t>(s->sxy[i]);
        sy[i] = static_cast<int16_t>(s->sxy[i] >> 16);
    }
    const int64_t mac0 = sx[0] * (sy[1] - sy[2]) + sx[1] * (sy[2] - sy[0]) + sx[2] * (sy[0] - sy[1]);
    if (mac0 > kInt32Max)
        s->flag = kFlagMac0Pos;
    else if (mac0 < kInt32Min)
        s->flag = kFlagMac0Neg;
    s->mac[0] = static_cast<int32_t>(mac0);
    // Runs after the integer result is in MAC0 and before the summary bit is derived, as it is
    // given the whole state.
    nclip_precise(*s, effective_h(s->h));
    finish_flag(*s);
}

// Cross product of the rotation matrix's diagonal with IR1-3. The sums are complete before the
// first set_mac_ir, which would otherwise change an operand.
void gte_op(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    const int64_t d1 = mat(*s, kMatrixRt, 0), d2 = mat(*s, kMatrixRt, 4), d3 = mat(*s, kMatrixRt, 8);
    const int64_t ir1 = s->ir[1], ir2 = s->ir[2], ir3 = s->ir[3];
    const int64_t sums[3] = {ir3 * d2 - ir2 * d3, ir1 * d3 - ir3 * d1, ir2 * d1 - ir1 * d2};
    for (int r = 0; r < 3; ++r) set_mac_ir(*s, r + 1, acc(*s, r + 1, 0, sums[r]), shift_of(cmd), lm_of(cmd));
    finish_flag(*s);
}

void gte_dpcs(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    int64_t m[3];
    // A byte shifted by 16 has the scale depth_cue_from_mac expects: with sf set and IR0 = 0, the
    // later shifts by 12 and 4 return the original colour.
    for (int r = 0; r < 3; ++r) m[r] = static_cast<int64_t>(colour_byte(s->rgbc, r)) << 16;
    depth_cue_from_mac(*s, cmd, m);
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_intpl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // Shifting by 12 puts IR on the same scale as the far colour times 4096. The copy matters
    // because the blend's first pass overwrites IR.
    const int64_t m[3] = {static_cast<int64_t>(s->ir[1]) << 12, static_cast<int64_t>(s->ir[2]) << 12,
                          static_cast<int64_t>(s->ir[3]) << 12};
    depth_cue_from_mac(*s, cmd, m);
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_mvmva(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // Selectors for matrix, vector and translation. The value 3 has a meaning in each: the
    // leftover matrix, IR1-3 as the vector, and no translation.
    const uint32_t mx = (cmd >> 17) & 3u, vx = (cmd >> 15) & 3u, cv = (cmd >> 13) & 3u;
    const int shift = shift_of(cmd);
    const bool lm = lm_of(cmd);
    int64_t m[9];
    if (mx < 3) {
        const uint32_t base = mx * 8;
        for (int i = 0; i < 9; ++i) m[i] = mat(*s, base, i);
    } else {
        // No fourth matrix exists: the console reads these leftovers.
        const int64_t r = colour_byte(s->rgbc, 0);
        const int64_t rt13 = mat(*s, kMatrixRt, 2), rt22 = mat(*s, kMatrixRt, 4);
        const int64_t garbage[9] = {-(r << 4), r << 4, s->ir[0], rt13, rt13, rt13, rt22, rt22, rt22};
        memcpy(m, garbage, sizeof(m));
    }
    int64_t v[3];
    // Copied up front, since IR1-3 may be the input and is overwritten row by row below.
    for (int k = 0; k < 3; ++k) v[k] = vx < 3 ? s->v[vx][k] : s->ir[k + 1];
    int64_t t[3] = {0, 0, 0};
    if (cv < 3) {
        const uint32_t base = cv == 0 ? kCtrlTr : (cv == 1 ? kCtrlBk : kCtrlFc);
        for (int r = 0; r < 3; ++r) t[r] = translation(*s, base, r) * 4096;
    }
    for (int r = 0; r < 3; ++r) {
        const int64_t* row = &m[r * 3];
        int64_t sum;
        if (cv == 2) {
            // The far-colour path drops its first column: only the flags of
            // that partial sum survive.
            const int64_t partial = acc(*s, r + 1, acc(*s, r + 1, 0, t[r]), row[0] * v[0]);
            // The return value is dropped on purpose; the call is there for the IR flag, and it
            // ignores the lm bit.
            sat_ir(*s, r + 1, mac_of(partial, shift), false);
            // Starts again from zero, so the translation is missing from the result along with the
            // first column.
            sum = acc(*s, r + 1, acc(*s, r + 1, 0, row[1] * v[1]), row[2] * v[2]);
        } else {
            sum = row_sum(*s, r + 1, t[r], row, v);
        }
        set_mac_ir(*s, r + 1, sum, shift, lm);
    }
    finish_flag(*s);
    // Registers and FLAG are complete at this point; a replay skips only the precision record.
    if (replay_sandbox_open()) return;
    PGXPMvmva rec{};
    rec.matrix = mx;
    rec.vector = vx;
    rec.translation = cv;
    rec.shift = static_cast<uint32_t>(shift);
    for (int i = 0; i < 9; ++i) rec.m[i] = static_cast<int32_t>(m[i]);
    for (int k = 0; k < 3; ++k) {
        rec.v[k] = static_cast<int32_t>(v[k]);
        rec.t[k] = t[k];
        rec.mac[k] = s->mac[k + 1];
        rec.ir[k] = s->ir[k + 1];
    }
    rec.flag = s->flag;
    rec.lm = lm;
    pgxp_gte_mvmva(&rec);
}

void gte_ncds(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    ncds_vertex(*s, cmd, 0);
    finish_flag(*s);
}

void gte_cdp(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // Starts from the IR1-3 already loaded, with no normal to transform, and otherwise follows the
    // same path as ncds_vertex.
    light_color(*s, cmd);
    int64_t m[3];
    colour_times_ir(*s, m);
    depth_cue_from_mac(*s, cmd, m);
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_ncdt(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // Each pass pushes one colour, so the three results fill the colour queue in vertex order.
    for (int i = 0; i < 3; ++i) ncds_vertex(*s, cmd, i);
    finish_flag(*s);
}

void gte_nccs(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    nccs_vertex(*s, cmd, 0);
    finish_flag(*s);
}

void gte_cc(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // Like gte_nccs without the light matrix step: the light vector is expected in IR1-3.
    light_color(*s, cmd);
    color_multiply(*s, cmd);
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_ncs(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    ncs_vertex(*s, cmd, 0);
    finish_flag(*s);
}

void gte_nct(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    for (int i = 0; i < 3; ++i) ncs_vertex(*s, cmd, i);
    finish_flag(*s);
}

// Each component depends only on itself, so IR can be overwritten inside the loop.
void gte_sqr(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    for (int r = 1; r <= 3; ++r)
        set_mac_ir(*s, r, static_cast<int64_t>(s->ir[r]) * s->ir[r], shift_of(cmd), lm_of(cmd));
    finish_flag(*s);
}

void gte_dpcl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    int64_t m[3];
    // Takes the IR1-3 products before the blend reuses those registers.
    colour_times_ir(*s, m);
    depth_cue_from_mac(*s, cmd, m);
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_dpct(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    for (int n = 0; n < 3; ++n) {
        int64_t m[3];
        // Reads the oldest entry each time. The push at the end of the pass moves the queue, so
        // three passes take the three original colours in turn and leave their blended versions in
        // the same order.
        for (int r = 0; r < 3; ++r) m[r] = static_cast<int64_t>(colour_byte(s->rgb[0], r)) << 16;
        depth_cue_from_mac(*s, cmd, m);
        push_rgb_from_mac(*s);
    }
    finish_flag(*s);
}

void gte_avsz3(GTEState* s, uint32_t) {
    s->flag = 0;
    // Uses the three newest depths, the ones an RTPT has just written; sz[0] is the depth before
    // them and counts only in gte_avsz4.
    otz_from_mac0(*s, static_cast<int64_t>(s->zsf3) * (static_cast<int64_t>(s->sz[1]) + s->sz[2] + s->sz[3]));
    finish_flag(*s);
}

void gte_avsz4(GTEState* s, uint32_t) {
    s->flag = 0;
    otz_from_mac0(*s, static_cast<int64_t>(s->zsf4) *
                          (static_cast<int64_t>(s->sz[0]) + s->sz[1] + s->sz[2] + s->sz[3]));
    finish_flag(*s);
}

void gte_gpf(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // IR0 is the common factor and isn't written here, so it holds for the three rows.
    for (int r = 1; r <= 3; ++r)
        set_mac_ir(*s, r, static_cast<int64_t>(s->ir[r]) * s->ir[0], shift_of(cmd), lm_of(cmd));
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_gpl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    for (int r = 1; r <= 3; ++r) {
        // Only the product is shifted, because MAC already has the output scale; hence the shift
        // of 0 below. With MAC1 = 0x100, IR1 = 0x200, IR0 = 0x800 and sf set, the sum is 0x100 +
        // 0x100 = 0x200.
        const int64_t sum = s->mac[r] + ((static_cast<int64_t>(s->ir[r]) * s->ir[0]) >> shift_of(cmd));
        set_mac_ir(*s, r, sum, 0, lm_of(cmd));
    }
    push_rgb_from_mac(*s);
    finish_flag(*s);
}

void gte_ncct(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    for (int i = 0; i < 3; ++i) nccs_vertex(*s, cmd, i);
    finish_flag(*s);
}

}  // namespace Quelvaron::GTE

using namespace Quelvaron::GTE;

extern "C" {

// The latency is set after the command has run, from the command word alone.
void gte_execute(CPUState* cpu, uint32_t command) {
    execute_impl(cpu, command, 1);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

// Same results as gte_execute but sets no latency, and tells the projection hook that the command
// is untimed.
void psx_hle_gte_execute(CPUState* cpu, uint32_t command) {
    execute_impl(cpu, command, 0);
}

// Canonicalises on the way out, so the result is right even if the stored words aren't in
// canonical form. A null CPU or a register above 31 reads as 0.
uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    if (!cpu || reg > 31) return 0;
    return canonical_data(cpu->gte_data, reg);
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    if (!cpu || reg > 31) return 0;
    return ctrl_is_half(reg) ? sext16(cpu->gte_ctrl[reg]) : cpu->gte_ctrl[reg];
}

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    if (!cpu || reg > 31) return;
    nclip_clear_zero_safe();
    // Brings the whole file into canonical form first, so a write that moves the queue or derives
    // a mirror starts from consistent words.
    canonicalize_backing(cpu);
    uint32_t* d = cpu->gte_data;
    switch (reg) {
        case 1:
        case 3:
        case 5:
        case 8:
            d[reg] = sext16(value);
            break;
        case 9:
        case 10:
        case 11:
            d[reg] = sext16(value);
            // IRGB and ORGB are views of IR1-3 and must follow them. IR0 isn't part of that
            // colour, so its case above skips this.
            d[kRegIrgb] = d[kRegOrgb] = canonical_data(d, kRegIrgb);
            break;
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            d[reg] = zext16(value);
            break;
        case 12:
        case 13:
            d[reg] = value;
            // Writes to the screen position registers are reported so that the precision side
            // learns that software replaced a projected value.
            tell_precision(reg, value);
            break;
        case kRegSxy2:
            d[kRegSxy2] = d[kRegSxyp] = value;
            tell_precision(reg, value);
            break;
        case kRegSxyp:
            // Moves oldest first; the other order would copy the new value through the queue.
            d[12] = d[13];
            d[13] = d[kRegSxy2];
            d[kRegSxy2] = d[kRegSxyp] = value;
            tell_precision(reg, value);
            break;
        case kRegIrgb:
            for (int i = 0; i < 3; ++i) d[9 + i] = ((value >> (5 * i)) & 0x1Fu) << 7;
            // Stores directly what packing would give, as each field shifted left and then right
            // by 7 returns unchanged.
            d[kRegIrgb] = d[kRegOrgb] = value & 0x7FFFu;
            break;
        case kRegOrgb:
            // The written value is ignored and the mirror rebuilt from IR1-3.
            d[kRegIrgb] = d[kRegOrgb] = canonical_data(d, kRegIrgb);
            break;
        case kRegLzcs:
            d[kRegLzcs] = value;
            d[kRegLzcr] = gte_leading_count(value);
            break;
        case kRegLzcr:
            // LZCR is treated as read-only too: the count is recomputed from LZCS.
            d[kRegLzcr] = gte_leading_count(d[kRegLzcs]);
            break;
        default:
            d[reg] = value;
            break;
    }
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    if (!cpu || reg > 31) return;
    nclip_clear_zero_safe();
    canonicalize_backing(cpu);
    // Halves are extended at write time; FLAG gets its mask and summary bit, and other registers
    // keep the full word.
    if (ctrl_is_half(reg))
        cpu->gte_ctrl[reg] = sext16(value);
    else if (reg == kCtrlFlag)
        cpu->gte_ctrl[reg] = flag_from_write(value);
    else
        cpu->gte_ctrl[reg] = value;
}

// Normalises a complete register file in one go and then invalidates the precision timeline, which
// single register writes don't do.
void gte_canonicalize_cpu_state(CPUState* cpu) {
    if (!cpu) return;
    canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}

}  // extern "C"
