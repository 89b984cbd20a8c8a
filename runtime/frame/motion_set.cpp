/*
 * Records positions and rotations of tracked objects for two successive frames and blends between
 * them to give in-between poses. A frame runs as psx_motion_begin, a psx_motion_track per object,
 * psx_motion_prepare, and then psx_motion_apply or psx_motion_blend_at with a t from 0 (previous)
 * to 1 (current). Preparing sorts both captures by address and kind and pairs equal objects whose
 * change stays within the limits. Applying writes blended values back through psx_mod_write_half
 * and psx_mod_write_word, while psx_motion_blend_at only returns them. The two captures swap roles
 * at each begin.
 */
#include "runtime/frame/motion_set.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "runtime/frame/frame_neighbours.h"

// Index current is the newest capture and current ^ 1 the one before. The matches hold positions
// in the sorted buffers, so they are valid only until a buffer is sorted again or reused; begin
// and prepare therefore clear match_count first.
struct MotionSet {
    uint32_t capacity;
    MotionEntry* buf[2];
    uint32_t count[2];
    uint32_t frame[2];
    uint32_t open[2];
    uint32_t sorted[2];
    uint32_t current;
    uint32_t previous_open;
    uint32_t (*matches)[2];  // {previous index, current index}
    uint32_t match_count;
    uint32_t gap;
};

namespace {

// Rotation elements are fixed point with 4096 for 1.0.
constexpr double kOne = 4096.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kRowLengthSlack = 163.84;    // 4 % of 4096
constexpr double kRowDotSlack = 671088.64;    // 4 % of 4096^2
// Lets each element of a scaled or skewed matrix change by up to 1.0 before the pair is refused.
constexpr int32_t kLinearElementSlack = 4096;
constexpr uint32_t kMaxGap = 8;

struct Quat {
    double w, x, y, z;
};

// For the matrix kinds the rotation is in v[0..8] and the translation in v[9..11]. Translation
// alone counts 12 as well, because its rotation is kept too.
uint32_t value_count(uint8_t kind) {
    switch (kind) {
    case kMotionMatrix:
    case kMotionTranslation: return 12;
    case kMotionRotation: return 9;
    case kMotionScalar: return 1;
    default: return 3;
    }
}

int32_t lerp(int32_t a, int32_t b, double t) {
    // Working in double avoids overflow of b - a for far apart values. Halves round away from
    // zero: from 0 to 5 at t = 0.5 gives 3.
    return (int32_t)llround((double)a + ((double)b - (double)a) * t);
}

// A full turn is 4096 units and the result is the short way round, from -2047 to 2048. From 4000
// to 100 is +196, and from 100 to 4000 is -196.
int32_t angle_delta(int32_t from, int32_t to) {
    int32_t d = (to - from) & 0xFFF;
    return d > 2048 ? d - 4096 : d;
}

// True when the three rows have length 4096 and are perpendicular, each within 4 %. Mirrored
// matrices pass as well; make_proper sorts those out.
bool orthonormal(const int32_t* m) {
    for (int r = 0; r < 3; ++r) {
        const int32_t* a = m + 3 * r;
        double len = sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
        if (fabs(len - kOne) > kRowLengthSlack) return false;
        for (int s = r + 1; s < 3; ++s) {
            const int32_t* b = m + 3 * s;
            if (fabs((double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2]) > kRowDotSlack) return false;
        }
    }
    return true;
}

// Negates the third row of an improper matrix; true when it was improper.
bool make_proper(double* m) {
    // A negative determinant means the matrix contains a mirror, which no quaternion can express.
    // Flipping one row leaves a pure rotation, and the caller flips it back after blending.
    double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                 m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det >= 0.0) return false;
    for (int i = 6; i < 9; ++i) m[i] = -m[i];
    return true;
}

Quat to_quat(const double* m) {
    Quat q;
    double trace = m[0] + m[4] + m[8];
    // Each branch divides by a term built from the largest available component, so s does not come
    // near zero. A half turn about x has diagonal 1, -1, -1 and trace -1; the next branch then
    // gives s = 4 and x = 1.
    if (trace > 0.0) {
        double s = sqrt(trace + 1.0) * 2.0;
        q = {0.25 * s, (m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s};
    } else if (m[0] > m[4] && m[0] > m[8]) {
        double s = sqrt(1.0 + m[0] - m[4] - m[8]) * 2.0;
        q = {(m[7] - m[5]) / s, 0.25 * s, (m[1] + m[3]) / s, (m[2] + m[6]) / s};
    } else if (m[4] > m[8]) {
        double s = sqrt(1.0 + m[4] - m[0] - m[8]) * 2.0;
        q = {(m[2] - m[6]) / s, (m[1] + m[3]) / s, 0.25 * s, (m[5] + m[7]) / s};
    } else {
        double s = sqrt(1.0 + m[8] - m[0] - m[4]) * 2.0;
        q = {(m[3] - m[1]) / s, (m[2] + m[6]) / s, (m[5] + m[7]) / s, 0.25 * s};
    }
    // The input rows are only roughly of unit length, so the quaternion is scaled to length 1,
    // which quat_dot and from_quat depend on.
    double n = sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n > 0.0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
    return q;
}

int32_t to_element(double v) {
    // Clamped to the signed 16-bit range of a stored element, so an excess value saturates and
    // does not change sign when narrowed.
    double scaled = v * kOne;
    if (scaled < -32768.0) scaled = -32768.0;
    if (scaled > 32767.0) scaled = 32767.0;
    return (int32_t)llround(scaled);
}

void from_quat(const Quat& q, int32_t* out) {
    double m[9] = {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w),     2 * (q.x * q.z + q.y * q.w),
                   2 * (q.x * q.y + q.z * q.w),     1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w),
                   2 * (q.x * q.z - q.y * q.w),     2 * (q.y * q.z + q.x * q.w),     1 - 2 * (q.x * q.x + q.y * q.y)};
    for (int i = 0; i < 9; ++i) out[i] = to_element(m[i]);
}

void to_unit(const int32_t* m, double* out) {
    for (int i = 0; i < 9; ++i) out[i] = m[i] / kOne;
}

bool elements_close(const int32_t* a, const int32_t* b) {
    for (int i = 0; i < 9; ++i)
        if (abs(a[i] - b[i]) > kLinearElementSlack) return false;
    return true;
}

double quat_dot(const Quat& a, const Quat& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

// Blends nine rotation elements (a at t = 0, b at t = 1); on failure out = b.
bool blend_rotation(const int32_t* a, const int32_t* b, double t, double limit, int32_t* out) {
    // No limit given means half a turn, which any two rotations of equal handedness meet, since
    // the short way is never longer.
    if (limit <= 0.0) limit = kPi;
    if (orthonormal(a) && orthonormal(b)) {
        double ma[9], mb[9];
        to_unit(a, ma);
        to_unit(b, mb);
        bool ia = make_proper(ma), ib = make_proper(mb);
        if (ia == ib) {
            Quat qa = to_quat(ma), qb = to_quat(mb);
            double dot = quat_dot(qa, qb);
            // q and -q are the same rotation. Flipping one when the dot product is negative makes
            // the blend take the short way.
            if (dot < 0.0) {
                qb = {-qb.w, -qb.x, -qb.y, -qb.z};
                dot = -dot;
            }
            // Rounding can push the dot product of equal rotations just above 1, where acos would
            // return NaN. The angle is half the turn between the rotations, hence the factor 2 in
            // the next test.
            double angle = acos(dot < 1.0 ? dot : 1.0);
            if (2.0 * angle <= limit) {
                double wa = 1.0 - t, wb = t;
                // Spherical weights keep the turning speed even: for a 90 degree turn at t = 0.5
                // both are about 0.541. Near zero the sines would give 0 / 0, so the linear
                // weights stay.
                if (angle > 1e-6) {
                    wa = sin((1.0 - t) * angle) / sin(angle);
                    wb = sin(t * angle) / sin(angle);
                }
                from_quat({wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z},
                          out);
                // Both inputs were mirrored, so the result gets its third row flipped back.
                if (ia)
                    for (int i = 6; i < 9; ++i) out[i] = -out[i];
                return true;
            }
        }
    } else if (elements_close(a, b)) {
        // Matrices with scale or skew have no single quaternion, so they are blended element by
        // element when close enough.
        for (int i = 0; i < 9; ++i) out[i] = lerp(a[i], b[i], t);
        return true;
    }
    // Reached for a pair of opposite handedness, too large a turn or elements too far apart: the
    // pose jumps to b.
    for (int i = 0; i < 9; ++i) out[i] = b[i];
    return false;
}

bool rotation_pair_passes(const int32_t* a, const int32_t* b, double limit) {
    if (!orthonormal(a) || !orthonormal(b)) return elements_close(a, b);
    double ma[9], mb[9];
    to_unit(a, ma);
    to_unit(b, mb);
    bool ia = make_proper(ma), ib = make_proper(mb);
    // No turn leads from a mirrored matrix to an unmirrored one, so only a limit of a full turn or
    // more lets the pair through; blending then falls back to the current rotation.
    if (ia != ib) return limit >= kTwoPi;
    // The absolute value picks the short way, as the sign flip in blend_rotation does, so both
    // measure the same angle.
    double dot = fabs(quat_dot(to_quat(ma), to_quat(mb)));
    return 2.0 * acos(dot < 1.0 ? dot : 1.0) <= limit;
}

double distance(const int32_t* a, const int32_t* b, uint32_t n) {
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        double d = (double)b[i] - (double)a[i];
        sum += d * d;
    }
    return sqrt(sum);
}

bool pair_passes(const MotionEntry& prev, const MotionEntry& cur, const MotionLimits& limits, uint32_t gap) {
    // The move limit is per frame and grows with the gap: 100 over 3 frames allows 300. The angle
    // limit is not scaled. Zero or less means no move limit, and half a turn for the angle.
    double move = limits.max_move > 0.0 ? limits.max_move * gap : INFINITY;
    double angle = limits.max_angle > 0.0 ? limits.max_angle : kPi;
    switch (cur.kind) {
    case kMotionMatrix:
        return distance(prev.v + 9, cur.v + 9, 3) <= move && rotation_pair_passes(prev.v, cur.v, angle);
    case kMotionRotation: return rotation_pair_passes(prev.v, cur.v, angle);
    case kMotionTranslation: return distance(prev.v + 9, cur.v + 9, 3) <= move;
    case kMotionScalar: return fabs((double)cur.v[0] - (double)prev.v[0]) <= move;
    case kMotionAngles: {
        if (limits.max_angle <= 0.0) return true;
        // Converts radians to angle units: 0.1 is about 65. Each of the three angles is tested on
        // its own.
        double units = limits.max_angle * 4096.0 / kTwoPi;
        for (int i = 0; i < 3; ++i)
            if (abs(angle_delta(prev.v[i], cur.v[i])) > units) return false;
        return true;
    }
    default: return distance(prev.v, cur.v, 3) <= move;
    }
}

void blend_entry(const MotionEntry& prev, const MotionEntry& cur, double t, int32_t* out) {
    switch (cur.kind) {
    case kMotionMatrix:
    case kMotionRotation:
        // The pair has already passed the caller's limit in prepare, so the widest limit is used
        // here and does not refuse it a second time.
        blend_rotation(prev.v, cur.v, t, kTwoPi, out);
        // For the rotation kind these three values are zero in both entries and stay zero. out
        // must therefore have room for 12 values.
        for (int i = 9; i < 12; ++i) out[i] = lerp(prev.v[i], cur.v[i], t);
        return;
    case kMotionTranslation:
        for (int i = 0; i < 9; ++i) out[i] = cur.v[i];
        for (int i = 9; i < 12; ++i) out[i] = lerp(prev.v[i], cur.v[i], t);
        return;
    case kMotionAngles:
        // Follows the short way and wraps back into one turn: from 4000 to 100 at t = 0.5 gives
        // 4098, stored as 2.
        for (int i = 0; i < 3; ++i) out[i] = (int32_t)llround(prev.v[i] + angle_delta(prev.v[i], cur.v[i]) * t) & 0xFFF;
        return;
    default:
        for (uint32_t i = 0; i < value_count(cur.kind); ++i) out[i] = lerp(prev.v[i], cur.v[i], t);
    }
}

void read_values(uint8_t kind, uint32_t address, int32_t* v) {
    switch (kind) {
    case kMotionMatrix:
    case kMotionTranslation:
        // The translation words start at offset 20, since nine halfwords take 18 bytes and the
        // words are aligned to four.
        for (int i = 0; i < 3; ++i) v[9 + i] = (int32_t)psx_mod_read_word(address + 20 + 4 * i);
        [[fallthrough]];
    case kMotionRotation:
        for (int i = 0; i < 9; ++i) v[i] = (int16_t)psx_mod_read_half(address + 2 * i);
        return;
    case kMotionVector32:
        for (int i = 0; i < 3; ++i) v[i] = (int32_t)psx_mod_read_word(address + 4 * i);
        return;
    case kMotionVector16:
        for (int i = 0; i < 3; ++i) v[i] = (int16_t)psx_mod_read_half(address + 2 * i);
        return;
    case kMotionAngles:
        // Only the low 12 bits are the angle, so bits from whole turns do not make equal angles
        // look different.
        for (int i = 0; i < 3; ++i) v[i] = psx_mod_read_half(address + 2 * i) & 0xFFF;
        return;
    default: v[0] = (int32_t)psx_mod_read_word(address);
    }
}

// Mirrors read_values, except that the translation kind writes only its three words and leaves the
// rotation in memory as it is.
void write_values(uint8_t kind, uint32_t address, const int32_t* v) {
    switch (kind) {
    case kMotionMatrix:
    case kMotionRotation:
        for (int i = 0; i < 9; ++i) psx_mod_write_half(address + 2 * i, (uint16_t)v[i]);
        if (kind == kMotionRotation) return;
        [[fallthrough]];
    case kMotionTranslation:
        for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 20 + 4 * i, (uint32_t)v[9 + i]);
        return;
    case kMotionVector32:
        for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 4 * i, (uint32_t)v[i]);
        return;
    case kMotionVector16:
    case kMotionAngles: {
        uint32_t mask = kind == kMotionAngles ? 0xFFFu : 0xFFFFu;
        for (int i = 0; i < 3; ++i) psx_mod_write_half(address + 2 * i, (uint16_t)(v[i] & mask));
        return;
    }
    default: psx_mod_write_word(address, (uint32_t)v[0]);
    }
}

bool entry_less(const MotionEntry& a, const MotionEntry& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.kind != b.kind) return a.kind < b.kind;
    // Repeated records of one object end up side by side with the highest sequence last, which is
    // the one sort_capture keeps. std::sort does not keep equal elements in order, so the sequence
    // is needed.
    return a.sequence < b.sequence;
}

bool same_object(const MotionEntry& a, const MotionEntry& b) {
    return a.address == b.address && a.kind == b.kind;
}

void sort_capture(MotionSet* set, uint32_t b) {
    if (set->sorted[b]) return;
    MotionEntry* e = set->buf[b];
    uint32_t n = set->count[b];
    std::sort(e, e + n, entry_less);
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Compacts in place: records A, A, B become A, B and the count drops to 2. out never
        // passes i, so no unread entry is overwritten.
        if (out > 0 && same_object(e[out - 1], e[i]))
            e[out - 1] = e[i];  // the later record of one object wins
        else
            e[out++] = e[i];
    }
    set->count[b] = out;
    set->sorted[b] = 1;
}

bool current_open(const MotionSet* set) {
    return set && set->open[set->current];
}

void fill_out(uint8_t kind, const int32_t* v, void* out) {
    // These kinds need out to point to a MotionMatrix; the others need room for value_count
    // int32_t values.
    if (kind == kMotionMatrix || kind == kMotionTranslation || kind == kMotionRotation) {
        MotionMatrix* m = (MotionMatrix*)out;
        for (int i = 0; i < 9; ++i) m->r[i] = (int16_t)v[i];
        for (int i = 0; i < 3; ++i) m->t[i] = v[9 + i];
        return;
    }
    int32_t* o = (int32_t*)out;
    for (uint32_t i = 0; i < value_count(kind); ++i) o[i] = v[i];
}

}  // namespace

extern "C" {

MotionSet* psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    MotionSet* set = (MotionSet*)calloc(1, sizeof(MotionSet));
    if (!set) return nullptr;
    set->capacity = capacity;
    set->buf[0] = (MotionEntry*)calloc(capacity, sizeof(MotionEntry));
    set->buf[1] = (MotionEntry*)calloc(capacity, sizeof(MotionEntry));
    set->matches = (uint32_t(*)[2])calloc(capacity, sizeof(uint32_t[2]));
    // calloc left every pointer null or valid, so destroy can free a partly built set. One match
    // per current entry is the most there can be, so capacity is enough for matches too.
    if (!set->buf[0] || !set->buf[1] || !set->matches) {
        psx_motion_set_destroy(set);
        return nullptr;
    }
    return set;
}

void psx_motion_set_destroy(MotionSet* set) {
    if (!set) return;
    free(set->buf[0]);
    free(set->buf[1]);
    free(set->matches);
    free(set);
}

// Forgets both captures, for a break after which old poses must not be blended. Tracking needs a
// new begin, and matches return only with the second capture after it.
void psx_motion_invalidate(MotionSet* set) {
    if (!set) return;
    set->previous_open = 0;
    set->open[0] = set->open[1] = 0;
    set->count[0] = set->count[1] = 0;
    set->match_count = 0;
    set->gap = 0;
}

void psx_motion_begin(MotionSet* set, uint32_t frame) {
    if (!set) return;
    // Must be read before current is switched. The buffer reused below is the older capture, so
    // the one just finished becomes the previous.
    set->previous_open = set->open[set->current];
    uint32_t b = set->current ^ 1u;
    set->current = b;
    set->count[b] = 0;
    set->frame[b] = frame;
    set->open[b] = 1;
    set->sorted[b] = 0;
    set->match_count = 0;
    set->gap = 0;
}

int psx_motion_track(MotionSet* set, uint8_t kind, uint32_t address, uint32_t key) {
    // Returns 0 for an unknown kind, before the first begin, or when the capture is full; entries
    // are dropped then, and the buffer does not grow.
    if (kind < kMotionMatrix || kind > kMotionRotation || !current_open(set)) return 0;
    uint32_t b = set->current;
    if (set->count[b] >= set->capacity) return 0;
    MotionEntry& e = set->buf[b][set->count[b]];
    e = MotionEntry{};
    e.address = address;
    e.key = key;
    e.sequence = set->count[b];
    e.kind = kind;
    read_values(kind, address, e.v);
    set->count[b]++;
    // The new entry is at the end, out of order, so lookups go back to the linear search until the
    // next prepare.
    set->sorted[b] = 0;
    return 1;
}

int psx_motion_prepare(MotionSet* set, const MotionLimits* limits, MotionPrepareStats* stats) {
    if (stats) *stats = MotionPrepareStats{};
    if (!current_open(set)) return 0;
    uint32_t cur = set->current, prev = cur ^ 1u;
    sort_capture(set, cur);
    set->match_count = 0;
    set->gap = 0;
    uint32_t n = set->count[cur];
    // Frames 10 and 12 give a gap of 2. The subtraction is unsigned, so a frame number that went
    // back slightly becomes a huge gap and is refused, as is the same frame twice.
    uint32_t gap = set->frame[cur] - set->frame[prev];
    if (!set->previous_open || !set->open[prev] || gap < 1 || gap > kMaxGap) {
        if (stats) *stats = {n, 0, 0, n, 0};
        return 0;
    }
    set->gap = gap;
    sort_capture(set, prev);
    // No limits means any move is allowed and turns up to half a circle.
    MotionLimits lim = limits ? *limits : MotionLimits{0.0, 0.0};
    const MotionEntry* pe = set->buf[prev];
    const MotionEntry* ce = set->buf[cur];
    uint32_t p = 0, pn = set->count[prev], rejected = 0, unmatched = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Both captures are sorted alike, so p only moves forward and one pass over each finds all
        // pairs.
        while (p < pn && (pe[p].address < ce[i].address ||
                          (pe[p].address == ce[i].address && pe[p].kind < ce[i].kind)))
            ++p;
        // A different key at the same address means that another object now uses that memory, and
        // blending the two would be wrong.
        if (p >= pn || !same_object(pe[p], ce[i]) || pe[p].key != ce[i].key) {
            ++unmatched;
        } else if (pair_passes(pe[p], ce[i], lim, gap)) {
            // Entries are visited in rising order, so matches are sorted by current index; the
            // binary search in psx_motion_blend_at needs that.
            set->matches[set->match_count][0] = p;
            set->matches[set->match_count][1] = i;
            set->match_count++;
        } else {
            ++rejected;
        }
    }
    if (stats) *stats = {n, set->match_count, rejected, unmatched, gap};
    return (int)set->match_count;
}

// Starts from the captured values and not from memory, so it may be called again with another t
// and errors do not add up. Objects without a match are not written.
void psx_motion_apply(MotionSet* set, double t) {
    if (!set) return;
    const MotionEntry* pe = set->buf[set->current ^ 1u];
    const MotionEntry* ce = set->buf[set->current];
    for (uint32_t m = 0; m < set->match_count; ++m) {
        const MotionEntry& c = ce[set->matches[m][1]];
        int32_t v[12] = {};
        blend_entry(pe[set->matches[m][0]], c, t, v);
        write_values(c.kind, c.address, v);
    }
}

// Returns 1 with a blended value, 0 with the current value when the object has no match, and -1
// with out untouched when it was not tracked.
int psx_motion_blend_at(MotionSet* set, uint8_t kind, uint32_t address, double t, void* out) {
    if (!out || !current_open(set)) return -1;
    uint32_t cur = set->current;
    const MotionEntry* ce = set->buf[cur];
    uint32_t n = set->count[cur];
    if (!set->sorted[cur]) {
        // Before prepare the capture is in tracking order, so the search runs backwards to find
        // the latest record of a repeated object.
        for (uint32_t i = n; i-- > 0;) {
            if (ce[i].address == address && ce[i].kind == kind) {
                fill_out(kind, ce[i].v, out);
                return 0;
            }
        }
        return -1;
    }
    MotionEntry probe{};
    probe.address = address;
    probe.kind = kind;
    const MotionEntry* it = std::lower_bound(ce, ce + n, probe, [](const MotionEntry& a, const MotionEntry& b) {
        return a.address != b.address ? a.address < b.address : a.kind < b.kind;
    });
    if (it == ce + n || !same_object(*it, probe)) return -1;
    uint32_t index = (uint32_t)(it - ce);
    // Looks for the pair whose current index is this entry; if there is none, the object was new,
    // changed its key or moved too far.
    const uint32_t(*m)[2] = std::lower_bound(set->matches, set->matches + set->match_count, index,
                                             [](const uint32_t(&pair)[2], uint32_t i) { return pair[1] < i; });
    if (m == set->matches + set->match_count || (*m)[1] != index) {
        fill_out(kind, it->v, out);
        return 0;
    }
    int32_t v[12] = {};
    blend_entry(set->buf[cur ^ 1u][(*m)[0]], *it, t, v);
    fill_out(kind, v, out);
    return 1;
}

int psx_motion_blend_matrix(const MotionMatrix* a, const MotionMatrix* b, double t, double max_angle,
                            MotionMatrix* out) {
    if (!a || !b || !out) return 0;
    int32_t ra[9], rb[9], r[9];
    for (int i = 0; i < 9; ++i) {
        ra[i] = a->r[i];
        rb[i] = b->r[i];
    }
    bool ok = blend_rotation(ra, rb, t, max_angle, r);
    for (int i = 0; i < 9; ++i) out->r[i] = (int16_t)r[i];
    // Rotation and translation fail together: if the rotation cannot be blended the whole of b is
    // returned, so the pose never mixes two frames. Inputs are read before they are overwritten,
    // so out may be a or b.
    for (int i = 0; i < 3; ++i) out->t[i] = ok ? lerp(a->t[i], b->t[i], t) : b->t[i];
    return ok ? 1 : 0;
}

void psx_motion_read_matrix(uint32_t address, MotionMatrix* out) {
    if (!out) return;
    for (int i = 0; i < 9; ++i) out->r[i] = (int16_t)psx_mod_read_half(address + 2 * i);
    for (int i = 0; i < 3; ++i) out->t[i] = (int32_t)psx_mod_read_word(address + 20 + 4 * i);
}

void psx_motion_write_matrix(uint32_t address, const MotionMatrix* matrix, int rotation_too) {
    if (!matrix) return;
    // Without rotation_too only the position changes and the rotation in memory is kept.
    if (rotation_too)
        for (int i = 0; i < 9; ++i) psx_mod_write_half(address + 2 * i, (uint16_t)matrix->r[i]);
    for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 20 + 4 * i, (uint32_t)matrix->t[i]);
}

// A 32-bit FNV-1a hash over the twelve bytes, low byte first, so the result does not depend on the
// host's byte order. The order of the arguments matters, and different inputs can still share a
// value.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = 2166136261u;
    for (uint32_t v : {a, b, c})
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 16777619u;
    return h;
}

}  // extern "C"
