/*
 * Turns the projection hook into a recorder outside a render pass and into a matrix blender inside
 * one. Capture begin moves the last frame's records aside, the hook appends new ones, and capture
 * end pairs the two lists and indexes the new one for lookup. Replay begin, allowed just inside a
 * pass, then lets the hook claim records one by one and write blended matrices into the GTE
 * control registers. One history at a time owns the hook, and its map and used flags serve pairing
 * first and replay afterwards, so the calls have to come in that order.
 */
#include "runtime/frame/projection_replay.h"

#include <string.h>

#include <new>
#include <unordered_map>
#include <vector>

#include "runtime/frame/motion_set.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/gte/gte_neighbours.h"

extern "C" uint32_t g_psx_render_pass_active;

namespace {

constexpr uint64_t kHashBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr uint32_t kOpRtps = 0x01, kOpRtpt = 0x30;
constexpr uint32_t kMaxGap = 8;
constexpr double kReplayAngleLimit = 1.2;  // radians; wider turns keep the current matrix
constexpr uint32_t kRaReg = 31;

// The key narrows the search and the full inputs confirm it. a is the matrix at capture; b is the
// paired matrix of the frame before and counts only while has_b is 1.
struct Projection {
    uint64_t key;
    uint32_t in[6];
    uint32_t ra;
    uint32_t command;
    MotionMatrix a;
    MotionMatrix b;
    uint8_t has_b;
};

}  // namespace

struct ProjectionHistory {
    ProjectionHistory* next;
    uint32_t capacity;
    std::vector<Projection> current;
    std::vector<Projection> previous;
    std::unordered_map<uint64_t, std::vector<uint32_t>> map;
    std::vector<uint8_t> used;
    ProjectionStats stats;
    // previous_valid says that the last finished capture was non-empty and dropped nothing, so the
    // next one may pair with it.
    uint8_t capturing, replaying, previous_valid;
    double t;
};

namespace {

ProjectionHistory* s_histories = nullptr;
ProjectionHistory* s_active = nullptr;

int projection_command(CPUState* cpu, uint32_t command, int timed);

void hook_on(ProjectionHistory* h) {
    s_active = h;
    g_psx_projection_command = projection_command;
}

void hook_off() {
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

bool same_matrix(const MotionMatrix& x, const MotionMatrix& y) {
    // Comparing the arrays one by one keeps struct padding out of the result.
    return memcmp(x.r, y.r, sizeof x.r) == 0 && memcmp(x.t, y.t, sizeof x.t) == 0;
}

bool same_inputs(const Projection& x, const Projection& y) {
    return x.ra == y.ra && x.command == y.command && memcmp(x.in, y.in, sizeof x.in) == 0;
}

Projection record_of(const CPUState* cpu, uint32_t command) {
    Projection p{};
    bool rtpt = (command & 0x3Fu) == kOpRtpt;
    p.in[0] = cpu->gte_data[0];
    // Just the low half of this register is the vertex's Z; the upper half must not make equal
    // vertices differ.
    p.in[1] = cpu->gte_data[1] & 0xFFFFu;
    if (rtpt) {
        p.in[2] = cpu->gte_data[2];
        p.in[3] = cpu->gte_data[3] & 0xFFFFu;
        p.in[4] = cpu->gte_data[4];
        p.in[5] = cpu->gte_data[5] & 0xFFFFu;
    }
    // Dropping the segment bits makes 0x80012340 and 0x00012340 the same return address.
    p.ra = cpu->gpr[kRaReg] & 0x1FFFFFFFu;
    p.command = command;
    const uint32_t* c = cpu->gte_ctrl;
    // Each of the first four registers packs two signed 16-bit elements, low half first; the ninth
    // sits alone in c[4].
    int16_t r[9] = {(int16_t)c[0], (int16_t)(c[0] >> 16), (int16_t)c[1], (int16_t)(c[1] >> 16), (int16_t)c[2],
                    (int16_t)(c[2] >> 16),   (int16_t)c[3],         (int16_t)(c[3] >> 16), (int16_t)c[4]};
    memcpy(p.a.r, r, sizeof r);
    for (int i = 0; i < 3; ++i) p.a.t[i] = (int32_t)c[5 + i];
    uint64_t h = (kHashBasis ^ p.ra) * kHashPrime;
    h = (h ^ command) * kHashPrime;
    for (int i = 0; i < (rtpt ? 6 : 2); ++i) h = (h ^ p.in[i]) * kHashPrime;
    p.key = h;
    return p;
}

void write_matrix(CPUState* cpu, const MotionMatrix& m) {
    uint32_t* c = cpu->gte_ctrl;
    // The uint16_t cast stops a negative low element from filling the high half: -1 and 2 give
    // 0x0002FFFF.
    for (int i = 0; i < 4; ++i) c[i] = (uint16_t)m.r[2 * i] | (uint32_t)(uint16_t)m.r[2 * i + 1] << 16;
    c[4] = (uint32_t)(int32_t)m.r[8];
    for (int i = 0; i < 3; ++i) c[5 + i] = (uint32_t)m.t[i];
}

int replay(ProjectionHistory* h, CPUState* cpu, const Projection& p) {
    auto found = h->map.find(p.key);
    if (found == h->map.end()) return 0;
    for (uint32_t index : found->second) {
        Projection& rec = h->current[index];
        if (h->used[index] || !same_inputs(rec, p) || !same_matrix(rec.a, p.a)) continue;
        // Claimed before the test below, so repeated identical commands take successive records,
        // in capture order.
        h->used[index] = 1;
        if (!rec.has_b || same_matrix(rec.b, rec.a)) return 0;
        MotionMatrix out{};
        psx_motion_blend_matrix(&rec.b, &rec.a, h->t, kReplayAngleLimit, &out);
        write_matrix(cpu, out);
        h->stats.replaced++;
        return 1;
    }
    return 0;
}

int projection_command(CPUState* cpu, uint32_t command, int) {
    ProjectionHistory* h = s_active;
    uint32_t op = command & 0x3Fu;
    if (!h || !cpu || (op != kOpRtps && op != kOpRtpt)) return 0;
    // A replay left running past its pass ends itself at the next projection.
    if (h->replaying && !g_psx_render_pass_active) {
        h->replaying = 0;
        hook_off();
        return 0;
    }
    if (h->capturing && !g_psx_render_pass_active) {
        // Staying within the reserved capacity keeps push_back from reallocating.
        if (h->current.size() >= h->capacity) {
            h->stats.dropped++;
        } else {
            h->current.push_back(record_of(cpu, command));
            h->stats.captured++;
        }
        return 0;
    }
    if (h->replaying) return replay(h, cpu, record_of(cpu, command));
    return 0;
}

void build_map(ProjectionHistory* h, const std::vector<Projection>& records) {
    h->map.clear();
    for (uint32_t i = 0; i < records.size(); ++i) h->map[records[i].key].push_back(i);
}

int64_t closest_previous(ProjectionHistory* h, const Projection& cur) {
    auto found = h->map.find(cur.key);
    if (found == h->map.end()) return -1;
    int64_t best = -1;
    double best_distance = 0.0;
    for (uint32_t index : found->second) {
        const Projection& prev = h->previous[index];
        if (h->used[index] || !same_inputs(prev, cur)) continue;
        double d = 0.0;
        // Widening to double first avoids overflow. Offsets of 3 and 4 on two axes add 25.
        for (int i = 0; i < 3; ++i) d += ((double)prev.a.t[i] - cur.a.t[i]) * ((double)prev.a.t[i] - cur.a.t[i]);
        for (int i = 0; i < 9; ++i) {
            // A rotation element off by 16 weighs as much as one unit of translation.
            double e = ((double)prev.a.r[i] - cur.a.r[i]) / 16.0;
            d += e * e;
        }
        if (best < 0 || d < best_distance) {
            best = index;
            best_distance = d;
        }
    }
    return best;
}

// The limit holds per axis, not for the length of the move.
bool translation_within(const MotionMatrix& x, const MotionMatrix& y, double limit) {
    for (int i = 0; i < 3; ++i)
        if ((double)x.t[i] - y.t[i] > limit || (double)y.t[i] - x.t[i] > limit) return false;
    return true;
}

void pair_frame(ProjectionHistory* h, uint32_t frame_gap, double max_move) {
    build_map(h, h->previous);
    h->used.assign(h->previous.size(), 0);
    for (Projection& cur : h->current) {
        int64_t index = closest_previous(h, cur);
        if (index < 0) {
            h->stats.unmatched++;
            continue;
        }
        // Taken even if the pair is rejected below, so no later record can claim it.
        h->used[index] = 1;
        cur.b = h->previous[index].a;
        MotionMatrix scratch{};
        // The allowed move grows with the gap: 2 frames at 50 allow 100 per axis. The trial blend
        // matters for its return value alone.
        if (!translation_within(cur.a, cur.b, frame_gap * max_move) ||
            !psx_motion_blend_matrix(&cur.b, &cur.a, 0.5, kReplayAngleLimit, &scratch)) {
            cur.has_b = 0;
            h->stats.rejected++;
            continue;
        }
        cur.has_b = 1;
        h->stats.paired++;
        if (!same_matrix(cur.b, cur.a)) h->stats.changed++;
    }
}

}  // namespace

extern "C" {

ProjectionHistory* psx_projection_create(uint32_t capacity) {
    if (capacity < 1 || capacity > kProjectionMaxCapacity) return nullptr;
    ProjectionHistory* h = new (std::nothrow) ProjectionHistory();
    if (!h) return nullptr;
    h->capacity = capacity;
    h->t = 1.0;
    h->map.max_load_factor(1.0f);
    try {
        h->current.reserve(capacity);
        h->previous.reserve(capacity);
    } catch (const std::bad_alloc&) {
        delete h;
        return nullptr;
    }
    // Linked last, so a failed reserve needs just the delete.
    h->next = s_histories;
    s_histories = h;
    return h;
}

void psx_projection_invalidate(ProjectionHistory* h) {
    if (!h) return;
    if (s_active == h) hook_off();
    h->current.clear();
    h->previous.clear();
    h->map.clear();
    h->used.clear();
    h->capturing = h->replaying = h->previous_valid = 0;
    h->stats = ProjectionStats{};
}

void psx_projection_destroy(ProjectionHistory* h) {
    if (!h) return;
    // Releases the hook first, so it can't reach freed memory.
    psx_projection_invalidate(h);
    for (ProjectionHistory** link = &s_histories; *link; link = &(*link)->next) {
        if (*link == h) {
            *link = h->next;
            break;
        }
    }
    delete h;
}

void psx_projection_reset_session(void) {
    for (ProjectionHistory* h = s_histories; h; h = h->next) psx_projection_invalidate(h);
    hook_off();
}

void psx_projection_capture_begin(ProjectionHistory* h) {
    if (!h || g_psx_render_pass_active) return;
    // Swapping reuses both reserved buffers.
    h->current.swap(h->previous);
    h->current.clear();
    h->capturing = 1;
    h->replaying = 0;
    h->stats = ProjectionStats{};
    hook_on(h);
}

void psx_projection_capture_end(ProjectionHistory* h, uint32_t frame_gap, double max_move) {
    if (!h) return;
    h->capturing = 0;
    if (s_active == h) hook_off();
    uint32_t records = (uint32_t)h->current.size();
    h->stats.captured = records;
    h->map.clear();
    // A frame with drops is incomplete, so it is neither paired nor offered to the next frame.
    if (h->stats.dropped) {
        h->stats.unmatched = records;
        h->previous_valid = 0;
    } else if (!h->previous_valid || frame_gap < 1 || frame_gap > kMaxGap) {
        h->stats.unmatched = records;
        h->previous_valid = records > 0;
    } else {
        pair_frame(h, frame_gap, max_move);
        h->previous_valid = records > 0;
        h->map.clear();
    }
    // From here the map holds indices into current, which replay looks up.
    build_map(h, h->current);
}

void psx_projection_replay_begin(ProjectionHistory* h, uint32_t fraction) {
    if (!h || !g_psx_render_pass_active) return;
    h->capturing = 0;
    h->replaying = 1;
    // Each replay may claim every record again.
    h->used.assign(h->current.size(), 0);
    h->stats.replaced = 0;
    // 32768 gives 0.5; values above 65536 stop at 1.0.
    h->t = (fraction < 65536u ? fraction : 65536u) / 65536.0;
    hook_on(h);
}

void psx_projection_replay_end(ProjectionHistory* h) {
    if (!h) return;
    h->replaying = 0;
    if (s_active == h) hook_off();
}

void psx_projection_stats(const ProjectionHistory* h, ProjectionStats* out) {
    if (!out) return;
    *out = h ? h->stats : ProjectionStats{};
}

}  // extern "C"
