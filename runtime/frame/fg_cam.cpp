/*
 * Estimates the rigid camera motion between two captured triangle lists and uses it to place the
 * newer list's vertices at a time t between them. fg_cam_fit groups triangles by view, pairs
 * points by identifier, fits a rotation and translation per view and gives the vertices a state;
 * fg_cam_place turns those states into screen displacements. FgCamFit and the states array carry
 * the result across, so both calls need the same newer list. For the camera, t = 0 is the older
 * pose and t = 1 the newer. Triangles with no guest vertex bypass the fit and are matched in list
 * order by fg_hud_lerp.
 */
#include "runtime/frame/fg_cam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

static_assert(sizeof(FgPrim) == 31 * 4, "the capture fills 31 words");
static_assert(sizeof(FgVertexState) == 16, "16 bytes per vertex");

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// A vertex in view space with its source identifier; d is the projection distance, so the screen
// offset of x is x * d / z. Neither sorting nor equality looks at d.
struct FgPoint {
    uint32_t id;
    float x, y, z;
    float d;
};

struct Pair {
    FgPoint newer;
    double older[3];
    double limit2;  // squared inlier limit in view space at the newer depth
    uint8_t inlier;
};

// Maps an older point o to the newer frame as r * o + t. q is the same rotation as r, as a unit
// quaternion with w first; r is row-major.
struct Model {
    double q[4];
    double r[9];
    double t[3];
};

// Floats as unsigned keys in ascending order: -0 sorts as +0 and every
// unordered value after every ordered one.
uint32_t float_key(float f) {
    if (std::isnan(f)) return 0xFFFFFFFFu;
    if (f == 0) f = 0;
    uint32_t b;
    std::memcpy(&b, &f, 4);
    // Flipping a negative's bits makes larger magnitudes sort lower, and setting the top bit lifts
    // positives above them: -1.0 (0xBF800000) becomes 0x407FFFFF and 1.0 (0x3F800000) becomes
    // 0xBF800000.
    return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

// Must order points exactly as the packed keys of Keyed do: gather sorts by those keys, and
// mark_view later runs a binary search over the result with this function.
int src_cmp(const FgPoint& a, const FgPoint& b) {
    if (a.id != b.id) return a.id < b.id ? -1 : 1;
    const uint32_t ka[3] = {float_key(a.x), float_key(a.y), float_key(a.z)};
    const uint32_t kb[3] = {float_key(b.x), float_key(b.y), float_key(b.z)};
    for (int k = 0; k < 3; ++k)
        if (ka[k] != kb[k]) return ka[k] < kb[k] ? -1 : 1;
    return 0;
}

// Float equality treats -0 and +0 as equal, which agrees with float_key giving both the same key.
bool same_point(const FgPoint& a, const FgPoint& b) {
    return a.id == b.id && a.x == b.x && a.y == b.y && a.z == b.z;
}

// Packs the four sort fields into two integers, so that the sort compares at most two words and
// float_key runs once per field instead of at every comparison.
struct Keyed {
    uint64_t k0, k1;  // identifier and x, then y and z: the order of src_cmp
    FgPoint p;
};

// Every vertex of the view that came from a guest vertex, sorted by
// identifier, then x, y, z, one per distinct (identifier, position).
void gather(const FgPrimList* list, uint32_t view, std::vector<Keyed>& scratch, std::vector<FgPoint>& out) {
    scratch.clear();
    scratch.reserve(3ull * list->len);
    for (uint32_t i = 0; i < list->len; ++i) {
        const FgPrim& p = list->p[i];
        if (p.view != view) continue;
        for (int v = 0; v < 3; ++v) {
            // A source of 0 marks a vertex with no guest origin; it cannot be identified in the
            // other frame.
            if (!p.src[v]) continue;
            const FgPoint q{p.src[v], p.vs[3 * v], p.vs[3 * v + 1], p.vs[3 * v + 2], p.dist[v]};
            scratch.push_back({static_cast<uint64_t>(q.id) << 32 | float_key(q.x),
                               static_cast<uint64_t>(float_key(q.y)) << 32 | float_key(q.z), q});
        }
    }
    std::sort(scratch.begin(), scratch.end(),
              [](const Keyed& a, const Keyed& b) { return a.k0 != b.k0 ? a.k0 < b.k0 : a.k1 < b.k1; });
    out.clear();
    out.reserve(scratch.size());
    // Duplicates are neighbours after the sort, so comparing with the last point kept is enough. A
    // vertex shared by many triangles then counts once in the fit.
    for (const Keyed& k : scratch)
        if (out.empty() || !same_point(out.back(), k.p)) out.push_back(k.p);
}

void mat_vec(const double m[9], const double v[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

bool is_inlier(const Model& m, const Pair& p) {
    const double* r = m.r;
    const double* o = p.older;
    const double ex = r[0] * o[0] + r[1] * o[1] + r[2] * o[2] + m.t[0] - p.newer.x;
    const double ey = r[3] * o[0] + r[4] * o[1] + r[5] * o[2] + m.t[1] - p.newer.y;
    const double ez = r[6] * o[0] + r[7] * o[1] + r[8] * o[2] + m.t[2] - p.newer.z;
    // The comparison is strict and false for an unordered error, so a pair with a NaN coordinate
    // is an outlier.
    return p.limit2 > ex * ex + ey * ey + ez * ez;
}

// The inlier tolerance in pixels carried back into view space at the newer
// point's depth.
double inlier_limit2(const FgPoint& newer, const FgCamParams& params) {
    // One pixel at depth z spans z / d view units: with inlier_px 1, z 1000 and d 500 the limit is
    // 2 units, stored as 4. Both floors of 1 keep the limit above zero near the eye and the
    // division defined.
    const double limit = params.inlier_px * std::max(std::fabs(static_cast<double>(newer.z)), 1.0) /
                         std::max(static_cast<double>(newer.d), 1.0);
    return limit * limit;
}

// Eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix by
// cyclic Jacobi rotations.
void jacobi_top(double a[4][4], double vec[4]) {
    // The columns of v gather the product of all rotations, so they end up as the eigenvectors
    // while the diagonal of a turns into the eigenvalues. The caller's matrix is overwritten.
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
        if (off < 1e-30) break;
        for (int p = 0; p < 3; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                // A vanishing element needs no rotation, and dividing by it below could give an
                // infinite or undefined theta.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // Takes the smaller root for the tangent, which keeps each rotation within 45
                // degrees, the choice under which Jacobi sweeps converge.
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // The column update here and the row update after it together form J^T * a * J.
                // The second must read what the first wrote, and the old pair is saved each time
                // because both new values need both old ones.
                for (int k = 0; k < 4; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (a[i][i] > a[best][best]) best = i;
    for (int i = 0; i < 4; ++i) vec[i] = v[i][best];
}

// Horn's closed-form absolute orientation of the chosen pairs: the rigid
// motion carrying their older positions onto their newer ones.
template <typename Pick>
bool horn(const Pair* pairs, uint32_t count, Pick pick, Model* out) {
    double ma[3] = {0, 0, 0}, mb[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        const Pair& p = pairs[pick(i)];
        const double b[3] = {p.newer.x, p.newer.y, p.newer.z};
        for (int k = 0; k < 3; ++k) {
            ma[k] += p.older[k];
            mb[k] += b[k];
        }
    }
    for (int k = 0; k < 3; ++k) {
        ma[k] /= count;
        mb[k] /= count;
    }
    // Covariance of the centred positions, older along rows and newer along columns. Taking out
    // the centroids first leaves a pure rotation to solve for.
    double s[3][3] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const Pair& p = pairs[pick(i)];
        const double a[3] = {p.older[0] - ma[0], p.older[1] - ma[1], p.older[2] - ma[2]};
        const double b[3] = {p.newer.x - mb[0], p.newer.y - mb[1], p.newer.z - mb[2]};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s[r][c] += a[r] * b[c];
    }
    const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
                 szx = s[2][0], szy = s[2][1], szz = s[2][2];
    // The unit quaternion that maximises q^T * n * q is the best rotation, hence the search for
    // the top eigenvector. If the centred points all coincide, n is zero and jacobi_top returns
    // (1, 0, 0, 0), leaving a pure translation.
    double n[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                      {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                      {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                      {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
    double q[4];
    jacobi_top(n, q);
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(len > 0)) return false;
    // q and -q are the same rotation; keeping w non-negative picks the form whose angle is at most
    // 180 degrees.
    const double sign = q[0] < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 4; ++k) out->q[k] = sign * q[k] / len;
    q_to_m(out->q, out->r);
    double rm[3];
    mat_vec(out->r, ma, rm);
    // The translation is what remains once the rotated older centroid is laid on the newer one.
    for (int k = 0; k < 3; ++k) out->t[k] = mb[k] - rm[k];
    return true;
}

// Trial models are counted with mark false; only the final model writes the inlier flags, which
// mark_view then reads.
uint32_t count_inliers(const Model& m, std::vector<Pair>& pairs, bool mark) {
    uint32_t n = 0;
    for (Pair& p : pairs) {
        const bool in = is_inlier(m, p);
        if (mark) p.inlier = in;
        n += in;
    }
    return n;
}

double view_distance(const FgPoint& a, const FgPoint& b) {
    const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                 dz = static_cast<double>(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Each newer point with its nearest older point of the same identifier,
// when that one is clearly nearer than the runner-up.
void pair_points(const std::vector<FgPoint>& a, const std::vector<FgPoint>& b, const FgCamParams& params,
                 std::vector<Pair>& pairs) {
    pairs.clear();
    for (const FgPoint& pb : b) {
        // The older points are sorted by identifier first, so this finds the start of the run
        // sharing pb's identifier and the loop walks just that run.
        auto it = std::lower_bound(a.begin(), a.end(), pb.id, [](const FgPoint& p, uint32_t id) { return p.id < id; });
        double d1 = INFINITY, d2 = INFINITY;
        const FgPoint* best = nullptr;
        for (; it != a.end() && it->id == pb.id; ++it) {
            const double d = view_distance(*it, pb);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                best = &*it;
            } else if (d < d2) {
                d2 = d;
            }
        }
        // A lone candidate leaves d2 infinite and is taken at any distance. Otherwise the nearest
        // must be at most half as far as the runner-up: distances 3 and 7 pair up (3 <= 3.5), 3
        // and 5 do not. One identifier can occur at several positions, and an ambiguous match
        // would mislead the fit.
        if (!best || !(std::isinf(d2) || d1 <= 0.5 * d2)) continue;
        // Pairs are appended in the order of b, so they stay sorted by newer point; the binary
        // search in mark_view depends on it.
        pairs.push_back({pb, {best->x, best->y, best->z}, inlier_limit2(pb, params), 0});
    }
}

// Approximates the median with a 64-bin histogram instead of a sort and returns the centre of the
// bin where half the points are reached. Depths from 100 to 740 give bins 10 wide, so a median in
// the first bin reads as 105. An empty list gives 0.
double median_depth(const std::vector<FgPoint>& pts) {
    if (pts.empty()) return 0;
    double lo = pts[0].z, hi = pts[0].z;
    for (const FgPoint& p : pts) {
        lo = std::min(lo, static_cast<double>(p.z));
        hi = std::max(hi, static_cast<double>(p.z));
    }
    const double range = hi - lo;
    if (!(range > 0)) return lo;
    uint32_t bins[64] = {};
    for (const FgPoint& p : pts) {
        // Scaling by just under 64 keeps the deepest point in bin 63 rather than one past the end.
        const int b = static_cast<int>((p.z - lo) / range * 63.999);
        bins[std::clamp(b, 0, 63)] += 1;
    }
    uint64_t run = 0;
    for (int b = 0; b < 64; ++b) {
        run += bins[b];
        if (2 * run >= pts.size()) return lo + (b + 0.5) * range / 64;
    }
    return hi;
}

// Buffers reused from view to view. pairs also hands the result of fit_view to mark_view, so a
// view must be marked before the next one is fitted.
struct ViewWork {
    std::vector<Keyed> scratch;
    std::vector<FgPoint> older, newer;
    std::vector<Pair> pairs;
};

// The rigid motion of one view; false with a reason when it does not hold.
bool fit_view(const FgPrimList* older, const FgPrimList* newer, const FgCamParams& params, FgViewFit* vf,
              ViewWork& w) {
    gather(older, vf->view, w.scratch, w.older);
    gather(newer, vf->view, w.scratch, w.newer);
    vf->points = static_cast<uint32_t>(w.newer.size());
    pair_points(w.older, w.newer, params, w.pairs);
    const uint32_t n = static_cast<uint32_t>(w.pairs.size());
    vf->pairs = n;
    // The zero test stands apart because min_count may be zero or less, and the sampler below
    // takes a remainder by n. Clamping min_count at 0 stops a negative value from turning into a
    // huge unsigned one.
    if (n == 0 || n < static_cast<uint32_t>(std::max(params.min_count, 0))) {
        vf->reason = "few pairs";
        return false;
    }
    // The seed depends on the pair count alone, so equal input gives the same samples and the same
    // fit on every run.
    uint32_t s = n ^ 2654435769u;
    auto next = [&]() {
        s = s * 1664525u + 1013904223u;
        // Drops the low bits, which repeat with short periods in a generator of this kind.
        return (s >> 8) % n;
    };
    Model best{};
    uint32_t best_count = 0;
    for (int it = 0; it < params.iterations; ++it) {
        const uint32_t idx[3] = {next(), next(), next()};
        // A repeated index uses up its iteration. With only one or two pairs every sample repeats,
        // best_count stays 0 and the view is rejected below.
        if (idx[0] == idx[1] || idx[0] == idx[2] || idx[1] == idx[2]) continue;
        Model m;
        if (!horn(w.pairs.data(), 3, [&](uint32_t i) { return idx[i]; }, &m)) continue;
        const uint32_t c = count_inliers(m, w.pairs, false);
        if (c > best_count) {
            best_count = c;
            best = m;
        }
    }
    if (best_count <= 2) {
        vf->reason = "no consistent camera";
        return false;
    }
    std::vector<uint32_t> in;
    // Refits on all inliers of the best sample, then once more on the inliers of that refit. A
    // three-point model carries the noise of its points, and averaging over many pairs reduces it.
    // When two or fewer inliers remain the previous model stands.
    for (int round = 0; round < 2; ++round) {
        in.clear();
        for (uint32_t i = 0; i < n; ++i)
            if (is_inlier(best, w.pairs[i])) in.push_back(i);
        Model m;
        if (in.size() > 2 && horn(w.pairs.data(), static_cast<uint32_t>(in.size()), [&](uint32_t i) { return in[i]; }, &m))
            best = m;
    }
    // Counted again because the refits changed the model. The fit's numbers are stored before the
    // acceptance tests, so a rejected view may still hold a rotation and translation; only ok says
    // that it was accepted.
    vf->inliers = count_inliers(best, w.pairs, true);
    std::memcpy(vf->q, best.q, sizeof vf->q);
    std::memcpy(vf->t, best.t, sizeof vf->t);
    const double median = median_depth(w.newer);
    // The tests are written as negated comparisons so that an unordered value counts as a failure.
    if (!(static_cast<float>(vf->inliers) >= static_cast<float>(n) * params.min_inlier_ratio) ||
        vf->inliers < static_cast<uint32_t>(std::max(params.min_count, 0))) {
        vf->reason = "few inliers";
        return false;
    }
    // Twice the arc cosine of |w| is the rotation angle in radians; the clamp absorbs rounding
    // that could push |w| above 1.
    if (!(2 * std::acos(std::min(std::fabs(best.q[0]), 1.0)) <= params.max_turn)) {
        vf->reason = "camera turned too far";
        return false;
    }
    const double move = std::sqrt(best.t[0] * best.t[0] + best.t[1] * best.t[1] + best.t[2] * best.t[2]);
    // Travel is judged against the scene's typical depth, as the same step matters less when
    // everything is far away. A median of zero or less gives no scale, and the test is skipped.
    if (median > 0 && !(move <= median * params.max_move_ratio)) {
        vf->reason = "camera moved too far";
        return false;
    }
    vf->ok = 1;
    return true;
}

bool has_source(const FgPrim& p) {
    return p.src[0] || p.src[1] || p.src[2];
}

bool tracked(uint8_t s) {
    return s == FG_VS_CAMERA || s == FG_VS_OBJECT;
}

// Camera and object states for the vertices of a fitted view.
void mark_view(const FgPrimList* newer, const FgCamParams& params, uint32_t view, int8_t vi, ViewWork& w,
               FgVertexState* states) {
    for (uint32_t i = 0; i < newer->len; ++i) {
        const FgPrim& p = newer->p[i];
        if (p.view != view) continue;
        for (int v = 0; v < 3; ++v) {
            if (!p.src[v]) continue;
            FgVertexState& st = states[3 * i + v];
            st.state = FG_VS_CAMERA;
            st.view = vi;
            const FgPoint key{p.src[v], p.vs[3 * v], p.vs[3 * v + 1], p.vs[3 * v + 2], 0};
            auto it = std::lower_bound(w.pairs.begin(), w.pairs.end(), key,
                                       [](const Pair& a, const FgPoint& k) { return src_cmp(a.newer, k) < 0; });
            if (it == w.pairs.end() || !same_point(it->newer, key)) continue;
            st.matched = 1;
            if (it->inlier) continue;
            const double dx = it->older[0] - key.x, dy = it->older[1] - key.y, dz = it->older[2] - key.z;
            // The allowance grows with depth plus one unit: at depth 1000 with object_motion_tol
            // 0.25 an object may have moved just under 251 units.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) < std::fabs(key.z) * params.object_motion_tol + 1) {
                st.state = FG_VS_OBJECT;
                for (int k = 0; k < 3; ++k) st.older[k] = static_cast<float>(it->older[k]);
            }
        }
    }
}

// Two passes over complete states, so all views must be marked first. A neighbour has no motion of
// its own and is moved later from nearby tracked vertices.
void mark_neighbours(const FgPrimList* newer, FgVertexState* states) {
    for (uint32_t i = 0; i < newer->len; ++i) {
        FgVertexState* st = states + 3 * i;
        if (st[0].state != FG_VS_OBJECT && st[1].state != FG_VS_OBJECT && st[2].state != FG_VS_OBJECT) continue;
        // An unmatched vertex beside an object vertex more likely belongs to the object than to
        // the background, so it no longer follows the camera. Matched ones keep their state.
        for (int v = 0; v < 3; ++v)
            if (st[v].state == FG_VS_CAMERA && !st[v].matched) st[v].state = FG_VS_NEIGHBOUR;
    }
    for (uint32_t i = 0; i < newer->len; ++i) {
        FgVertexState* st = states + 3 * i;
        const int n = tracked(st[0].state) + tracked(st[1].state) + tracked(st[2].state);
        // Only triangles mixing tracked and untracked corners matter here: left alone, their
        // sourceless corners would stay put while the others move, stretching the triangle.
        if (n == 0 || n == 3) continue;
        const int8_t view = st[2].view >= 0 ? st[2].view : st[1].view >= 0 ? st[1].view : st[0].view;
        for (int v = 0; v < 3; ++v) {
            if (st[v].state != FG_VS_UNCHANGED || newer->p[i].src[v]) continue;
            st[v].state = FG_VS_NEIGHBOUR;
            st[v].view = view;
        }
    }
}

// Fills what fg_cam_fit reports; false and a reason when it fails.
bool fit_all(const FgPrimList* older, const FgPrimList* newer, const FgCamParams& params, FgCamFit* fit,
             FgVertexState* states) {
    uint32_t prims[4] = {};
    for (uint32_t i = 0; i < newer->len; ++i) {
        const FgPrim& p = newer->p[i];
        if (!has_source(p)) continue;
        uint32_t v = 0;
        while (v < fit->view_count && fit->views[v].view != p.view) ++v;
        // The search ran off the end, so this is a new view. Four is the limit, and the per-view
        // arrays here and in Placer are sized to it. The area comes from the first sourced
        // triangle seen in the view.
        if (v == fit->view_count) {
            if (v == 4) {
                fit->reason = "too many views";
                return false;
            }
            fit->view_count += 1;
            fit->views[v].view = p.view;
            std::memcpy(fit->views[v].area, p.area, sizeof p.area);
        }
        prims[v] += 1;
    }
    if (fit->view_count == 0) {
        fit->reason = "no projections";
        return false;
    }
    ViewWork w;
    bool failed = false, any = false;
    for (uint32_t v = 0; v < fit->view_count; ++v) {
        FgViewFit& vf = fit->views[v];
        if (fit_view(older, newer, params, &vf, w)) {
            mark_view(newer, params, vf.view, static_cast<int8_t>(v), w, states);
            any = true;
        } else if (prims[v] >= static_cast<uint32_t>(std::max(params.min_count, 0))) {
            // Only a view with at least min_count sourced triangles can fail the whole fit; a
            // smaller one is left unchanged. The first such reason is the one reported.
            failed = true;
            if (!fit->reason) fit->reason = vf.reason;
        }
    }
    // With allow_partial set, one fitted view is enough, and the vertices of failed views keep
    // their captured positions.
    if (failed && !(params.allow_partial && any)) return false;
    mark_neighbours(newer, states);
    return true;
}

void reset_states(FgVertexState* states, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) states[i] = FgVertexState{FG_VS_UNCHANGED, -1, 0, 0, {0, 0, 0}};
}

// Turns about the axis of q by the fraction t of its angle. For a 90 degree turn and t = 0.5, h is
// 0.3927 and the new w is 0.9239, a 45 degree turn.
void partial_rotation(const double q[4], double t, double m[9]) {
    const double w = q[0];
    const double theta = 2 * std::acos(std::min(std::fabs(w), 1.0));
    const double s = std::sqrt(std::max(1 - w * w, 0.0));
    // Near the identity the axis is a division by almost zero, so no rotation is used.
    if (!(s > 1e-9)) {
        const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(m, id, sizeof id);
        return;
    }
    // Since theta is taken from |w|, a negative w needs its axis reversed to describe the same
    // turn.
    const double sign = w >= 0 ? 1.0 : -1.0, h = theta * t / 2, sh = std::sin(h);
    const double qt[4] = {std::cos(h), sign * q[1] / s * sh, sign * q[2] / s * sh, sign * q[3] / s * sh};
    q_to_m(qt, m);
}

// For a rotation the transpose is the inverse, so this undoes b and then applies a.
void mat_mul_t(const double a[9], const double b[9], double out[9]) {  // a * b^T
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[3 * c] + a[3 * r + 1] * b[3 * c + 1] + a[3 * r + 2] * b[3 * c + 2];
}

// Open-addressed sums of displacements by a pair of integer keys.
class KeySums {
public:
    bool init(uint64_t n) {
        // A power of two lets find wrap with a mask, and at least twice n slots keeps half the
        // table free, so probing always meets an empty slot. For n = 3000 the size is 8192. The
        // keys passed to add and mean together must not exceed n distinct pairs.
        uint64_t size = 16;
        while (size < 2 * n) size <<= 1;
        try {
            slots_.assign(size, Slot{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void add(int32_t kx, int32_t ky, float dx, float dy) {
        Slot& s = find(kx, ky);
        s.dx += dx;
        s.dy += dy;
        s.n += 1;
    }
    bool mean(int32_t kx, int32_t ky, float* dx, float* dy) {
        // Looking up an unknown key claims a slot for it too, with a count of 0. mean then returns
        // false and leaves the outputs as they were.
        Slot& s = find(kx, ky);
        if (!s.n) return false;
        *dx = static_cast<float>(s.dx / s.n);
        *dy = static_cast<float>(s.dy / s.n);
        return true;
    }

private:
    struct Slot {
        int32_t kx = 0, ky = 0;
        uint32_t n = 0;
        int32_t used = 0;
        double dx = 0, dy = 0;
    };
    Slot& find(int32_t kx, int32_t ky) {
        const uint64_t mask = slots_.size() - 1;
        // The products are unsigned, so negative keys and overflow wrap in a defined way.
        uint64_t h = (static_cast<uint32_t>(kx) * 73856093u ^ static_cast<uint32_t>(ky) * 19349663u) & mask;
        while (slots_[h].used && (slots_[h].kx != kx || slots_[h].ky != ky)) h = (h + 1) & mask;
        Slot& s = slots_[h];
        if (!s.used) {
            s.used = 1;
            s.kx = kx;
            s.ky = ky;
        }
        return s;
    }
    std::vector<Slot> slots_;
};

// Rounds to sixteenths of a pixel, so corners that differ by float noise share a key: 10.03 gives
// 160 and 10.05 gives 161. The limits keep huge values inside the int32_t range.
int32_t sub16(float v) {
    const double r = std::nearbyint(static_cast<double>(v) * 16);
    return r > 2e9 ? 2000000000 : r < -2e9 ? -2000000000 : static_cast<int32_t>(r);
}

// Holds a displacement in pixels for every vertex, numbered 3 * triangle + corner: vertex 7 is
// corner 1 of triangle 2. Each step refines what the earlier ones wrote, in the order set by
// fg_cam_place.
struct Placer {
    const FgPrimList* newer;
    FgCamFit* fit;
    const FgVertexState* states;
    std::vector<float> dx, dy;
    std::vector<uint8_t> snapped;

    const FgPrim& prim(uint64_t v) const { return newer->p[v / 3]; }
    float sx(uint64_t v) const { return prim(v).sx[v % 3]; }
    float sy(uint64_t v) const { return prim(v).sy[v % 3]; }

    void tracked_motion(float t) {
        double rt[4][9], comb[4][9], tt[4][3];
        for (uint32_t i = 0; i < fit->view_count; ++i) {
            double r[9];
            q_to_m(fit->views[i].q, r);
            partial_rotation(fit->views[i].q, t, rt[i]);
            // Takes a newer point back to the older pose and then forward by the partial turn, so
            // tracked vertices need only their newer position.
            mat_mul_t(rt[i], r, comb[i]);
            for (int k = 0; k < 3; ++k) tt[i][k] = t * fit->views[i].t[k];
        }
        const uint64_t nv = 3ull * newer->len;
        for (uint64_t v = 0; v < nv; ++v) {
            const FgVertexState& st = states[v];
            if (!tracked(st.state) || st.view < 0 || st.view >= static_cast<int8_t>(fit->view_count)) continue;
            const FgPrim& p = prim(v);
            const int c = static_cast<int>(v % 3);
            const double n[3] = {p.vs[3 * c], p.vs[3 * c + 1], p.vs[3 * c + 2]};
            // Points at or behind the eye cannot be projected, so they keep a zero displacement.
            if (!(n[2] >= 1)) continue;
            double q[3];
            if (st.state == FG_VS_OBJECT) {
                for (int k = 0; k < 3; ++k) q[k] = st.older[k] + (n[k] - st.older[k]) * t;
            } else {
                const double* T = fit->views[st.view].t;
                const double rel[3] = {n[0] - T[0], n[1] - T[1], n[2] - T[2]};
                mat_vec(comb[st.view], rel, q);
                for (int k = 0; k < 3; ++k) q[k] += tt[st.view][k];
            }
            // Limits how near a point may come, since dividing by a tiny depth would fling it
            // across the screen. Newer depth 1000 gives a floor of 250, depth 40 a floor of 16.
            const double floor_z = std::max(0.25 * n[2], 16.0);
            if (q[2] < floor_z) {
                q[2] = floor_z;
                fit->clamped += 1;
            }
            // After the floor every ordered depth is at least 16, so this stops only a NaN.
            if (!(q[2] >= 1)) continue;
            const double d = p.dist[c];
            // Only the difference of two projections is stored, so the screen centre cancels out.
            // With d 300 and x 100, going from depth 600 to 500 moves the point from 50 to 60, a
            // displacement of 10.
            dx[v] = static_cast<float>(q[0] * d / q[2] - n[0] * d / n[2]);
            dy[v] = static_cast<float>(q[1] * d / q[2] - n[1] * d / n[2]);
        }
    }

    // Neighbour vertices lying on an edge between two tracked vertices take
    // the displacement interpolated along it.
    void snap_to_edges() {
        // Cells are 16 pixels wide and cover -1024 up to 2064 on each axis; anything outside falls
        // into the border cells, so no index leaves the table.
        constexpr int kLo = -64, kHi = 128, kSpan = kHi - kLo + 1;
        auto cell = [](float v) {
            const double c = std::floor(static_cast<double>(v) / 16);
            return static_cast<int>(std::clamp(std::isnan(c) ? 0.0 : c, double(kLo), double(kHi))) - kLo;
        };
        const uint64_t nv = 3ull * newer->len;
        std::vector<uint32_t> start(static_cast<size_t>(kSpan) * kSpan + 1, 0);
        std::vector<uint32_t> items;
        uint64_t count = 0;
        for (uint64_t v = 0; v < nv; ++v)
            if (states[v].state == FG_VS_NEIGHBOUR) {
                // Counting sort: each count is stored one place late, so after the running sum the
                // items of cell c lie from start[c] up to start[c + 1].
                start[cell(sy(v)) * kSpan + cell(sx(v)) + 1] += 1;
                ++count;
            }
        if (!count) return;
        for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        items.resize(count);
        // A separate write cursor per cell, because start itself is still needed for the lookups
        // below.
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint64_t v = 0; v < nv; ++v)
            if (states[v].state == FG_VS_NEIGHBOUR) items[fill[cell(sy(v)) * kSpan + cell(sx(v))]++] = static_cast<uint32_t>(v);
        // An edge must pass within 0.75 pixel, and each hit lowers the bar for its vertex, so the
        // nearest edge wins whatever the triangle order.
        std::vector<float> best(nv, 0.75f);
        for (uint32_t i = 0; i < newer->len; ++i) {
            for (int e = 0; e < 3; ++e) {
                const uint64_t a = 3ull * i + e, b = 3ull * i + (e + 1) % 3;
                if (!tracked(states[a].state) || !tracked(states[b].state)) continue;
                const double ax = sx(a), ay = sy(a), ex = sx(b) - ax, ey = sy(b) - ay;
                const double len2 = ex * ex + ey * ey;
                if (!(len2 >= 1)) continue;
                const int cx0 = cell(std::min(sx(a), sx(b))), cx1 = cell(std::max(sx(a), sx(b)));
                const int cy0 = cell(std::min(sy(a), sy(b))), cy1 = cell(std::max(sy(a), sy(b)));
                // Bounds the work for edges that cross a very large part of the grid.
                if (static_cast<int64_t>(cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 4096) continue;
                for (int cy = cy0; cy <= cy1; ++cy)
                    for (int cx = cx0; cx <= cx1; ++cx)
                        for (uint32_t k = start[cy * kSpan + cx]; k < start[cy * kSpan + cx + 1]; ++k) {
                            const uint32_t v = items[k];
                            const double px = sx(v) - ax, py = sy(v) - ay;
                            const double u = (px * ex + py * ey) / len2;
                            if (!(u > 0 && u < 1)) continue;
                            const double dist = std::fabs(px * ey - py * ex) / std::sqrt(len2);
                            if (!(dist < best[v])) continue;
                            best[v] = static_cast<float>(dist);
                            // For an edge from (0, 0) to (100, 0), a vertex at (25, 0.5) has u =
                            // 0.25 and distance 0.5; if the ends move by 0 and 8 it moves by 2.
                            // Only neighbours are written and only tracked ends are read, so no
                            // result feeds another.
                            dx[v] = static_cast<float>(dx[a] + (dx[b] - dx[a]) * u);
                            dy[v] = static_cast<float>(dy[a] + (dy[b] - dy[a]) * u);
                            snapped[v] = 1;
                        }
            }
        }
    }

    // The remaining neighbours take the mean motion of their triangles'
    // tracked corners, averaged over every triangle sharing the vertex.
    bool borrow_means() {
        const uint64_t nv = 3ull * newer->len;
        KeySums sums;
        if (!sums.init(nv)) return false;
        // Marks triangles where some tracked corner moves more than a pixel away from their mean.
        // Corner motions of 2 and 6 average 4 and are each 2 off, so the borrowed motion is a
        // guess and gets counted.
        std::vector<uint8_t> wild(newer->len, 0);
        for (uint32_t i = 0; i < newer->len; ++i) {
            double mx = 0, my = 0;
            int n = 0;
            for (int c = 0; c < 3; ++c)
                if (tracked(states[3 * i + c].state)) {
                    mx += dx[3 * i + c];
                    my += dy[3 * i + c];
                    ++n;
                }
            if (!n) continue;
            mx /= n;
            my /= n;
            for (int c = 0; c < 3; ++c)
                if (tracked(states[3 * i + c].state) && std::hypot(dx[3 * i + c] - mx, dy[3 * i + c] - my) > 1) wild[i] = 1;
            for (int c = 0; c < 3; ++c) {
                const uint64_t v = 3ull * i + c;
                if (states[v].state == FG_VS_NEIGHBOUR && !snapped[v])
                    sums.add(sub16(sx(v)), sub16(sy(v)), static_cast<float>(mx), static_cast<float>(my));
            }
        }
        // Starts only once all sums are complete. The key is the screen position, so a vertex can
        // also receive motion from another triangle that touches the same point.
        for (uint64_t v = 0; v < nv; ++v) {
            if (states[v].state != FG_VS_NEIGHBOUR || snapped[v]) continue;
            if (!sums.mean(sub16(sx(v)), sub16(sy(v)), &dx[v], &dy[v])) continue;
            if (wild[v / 3]) fit->guessed += 1;
        }
        return true;
    }

    // Shared corners move together so that no cracks open.
    bool weld() {
        const uint64_t nv = 3ull * newer->len;
        KeySums sums;
        if (!sums.init(nv)) return false;
        // Mixes the view into the high bits so that corners of different views at one position are
        // not averaged together. For x = 100 in view 1 the key is 1600 ^ 16777216 = 16778816.
        auto kx = [&](uint64_t v) { return sub16(sx(v)) ^ (static_cast<int32_t>(states[v].view) << 24); };
        for (uint64_t v = 0; v < nv; ++v)
            if (states[v].state != FG_VS_UNCHANGED) sums.add(kx(v), sub16(sy(v)), dx[v], dy[v]);
        // A separate pass, so each mean is built from displacements that have not been welded yet.
        for (uint64_t v = 0; v < nv; ++v)
            if (states[v].state != FG_VS_UNCHANGED) sums.mean(kx(v), sub16(sy(v)), &dx[v], &dy[v]);
        return true;
    }

    void freeze_small() {
        double largest = 0, area[4] = {};
        for (uint32_t i = 0; i < fit->view_count; ++i) {
            const float* a = fit->views[i].area;
            // Stops views under 15% of the largest area from moving: beside a 320 x 240 view
            // (76800) the limit is 11520, so a 100 x 100 view stands still.
            area[i] = static_cast<double>(a[2] - a[0]) * (a[3] - a[1]);
            largest = std::max(largest, area[i]);
        }
        const uint64_t nv = 3ull * newer->len;
        for (uint64_t v = 0; v < nv; ++v) {
            const int8_t vi = states[v].view;
            if (vi >= 0 && vi < static_cast<int8_t>(fit->view_count) && area[vi] < 0.15 * largest) dx[v] = dy[v] = 0;
        }
    }

    // Reports how far the moved picture has pulled in from each side of a view's area. With the
    // right side at 320, a vertex at 322 moved by -6 ends at 316 and leaves a gap of 4. Vertices
    // inside by more than a pixel do not count.
    void borders(FgViewBorders* out) const {
        const uint64_t nv = 3ull * newer->len;
        for (uint64_t v = 0; v < nv; ++v) {
            const int8_t vi = states[v].view;
            if (vi < 0 || vi >= static_cast<int8_t>(fit->view_count) || !fit->views[vi].ok) continue;
            if (!std::isfinite(dx[v]) || !std::isfinite(dy[v])) continue;
            const float* a = fit->views[vi].area;
            float* b = out->v[vi];
            const float x = sx(v), y = sy(v);
            if (x <= a[0] + 1) b[0] = std::max(b[0], x + dx[v] - a[0]);
            if (y <= a[1] + 1) b[1] = std::max(b[1], y + dy[v] - a[1]);
            if (x >= a[2] - 1) b[2] = std::max(b[2], a[2] - x - dx[v]);
            if (y >= a[3] - 1) b[3] = std::max(b[3], a[3] - y - dy[v]);
        }
    }
};

}  // namespace

extern "C" {

// Keeps the allocation, so refilling the list does not allocate until it outgrows its old
// capacity.
void fg_prims_reset(FgPrimList* list) {
    list->len = 0;
}

void fg_prims_free(FgPrimList* list) {
    std::free(list->p);
    *list = FgPrimList{nullptr, 0, 0};
}

// Copies *prim to the end and returns 0 with the list unchanged if it cannot grow. prim must not
// point into list->p, since growing may move that block.
int fg_prims_add(FgPrimList* list, const FgPrim* prim) {
    if (list->len == list->cap) {
        const uint64_t cap = list->cap ? 2ull * list->cap : 1024;
        if (cap > UINT32_MAX) return 0;
        // The result goes to a temporary because realloc leaves the old block alive on failure,
        // and the list still owns it.
        void* p = std::realloc(list->p, cap * sizeof(FgPrim));
        if (!p) return 0;
        list->p = static_cast<FgPrim*>(p);
        list->cap = static_cast<uint32_t>(cap);
    }
    list->p[list->len++] = *prim;
    return 1;
}

// FNV-1a over the bytes of each word, lowest first, so the result does not depend on the host's
// byte order. Passing one result as the next seed hashes the words as if they were joined.
uint32_t fg_hash(uint32_t seed, const uint32_t* words, uint32_t count) {
    uint32_t h = seed;
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFFu)) * kFnvPrime;
    return h;
}

void fg_cam_defaults(FgCamParams* p) {
    *p = FgCamParams{64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0};
}

// states must have room for three entries per newer triangle. Returns 1 on success; on failure it
// returns 0 with a reason in fit.
int fg_cam_fit(const FgPrimList* older, const FgPrimList* newer, const FgCamParams* params, FgCamFit* fit,
               FgVertexState* states) {
    *fit = FgCamFit{};
    fit->freeze_small_views = params->freeze_small_views;
    fit->prim_count = newer->len;
    reset_states(states, 3ull * newer->len);
    bool ok = false;
    try {
        ok = fit_all(older, newer, *params, fit, states);
    } catch (const std::bad_alloc&) {
        fit->reason = "out of memory";
    }
    if (!ok) {
        // Some views may already have been marked when the fit failed, so the states are cleared
        // again.
        reset_states(states, 3ull * newer->len);
        return 0;
    }
    fit->ok = 1;
    for (uint64_t v = 0; v < 3ull * newer->len; ++v) fit->counts[states[v].state] += 1;
    return 1;
}

void fg_cam_place(const FgPrimList* newer, FgCamFit* fit, const FgVertexState* states, float t, float* out_x,
                  float* out_y, FgViewBorders* borders) {
    if (borders) *borders = FgViewBorders{};
    const uint64_t nv = 3ull * newer->len;
    // The newer positions are written first, so every early return below leaves a complete,
    // unmoved picture.
    for (uint64_t v = 0; v < nv; ++v) {
        out_x[v] = newer->p[v / 3].sx[v % 3];
        out_y[v] = newer->p[v / 3].sy[v % 3];
    }
    // A t of 1 or more is the newer frame itself, and the negated test also catches NaN.
    if (!fit->ok || !(t < 1)) return;
    if (!(t > 0)) t = 0;
    fit->clamped = fit->guessed = 0;
    Placer pl{newer, fit, states, {}, {}, {}};
    try {
        pl.dx.assign(nv, 0);
        pl.dy.assign(nv, 0);
        pl.snapped.assign(nv, 0);
        // The order matters: edges and means read the tracked displacements, borrow_means skips
        // what was snapped, and weld averages the finished values. They reach the output only
        // after all steps succeed, so running out of memory leaves no half-moved picture.
        pl.tracked_motion(t);
        pl.snap_to_edges();
        if (!pl.borrow_means() || !pl.weld()) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    if (fit->freeze_small_views) pl.freeze_small();
    for (uint64_t v = 0; v < nv; ++v) {
        out_x[v] += pl.dx[v];
        out_y[v] += pl.dy[v];
    }
    if (borders) pl.borders(borders);
}

// Expects a unit quaternion with w first and writes a row-major matrix; it does not normalise.
void q_to_m(const double q[4], double m[9]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

// Gives the camera step of tracked_motion as one matrix and offset acting on newer view-space
// points: m * (p - T) + t * T is split into m * p and the constant t * T - m * T. At t = 1 that is
// the identity with no offset. Returns 0 and writes nothing for a null fit or an unknown view.
int fg_view_affine(const FgCamFit* fit, int32_t view, float t, float matrix[9], float offset[3]) {
    if (!fit || view < 0 || static_cast<uint32_t>(view) >= fit->view_count) return 0;
    const FgViewFit& vf = fit->views[view];
    double r[9], rt[9], m[9], mt[3];
    q_to_m(vf.q, r);
    partial_rotation(vf.q, t, rt);
    mat_mul_t(rt, r, m);
    mat_vec(m, vf.t, mt);
    for (int k = 0; k < 9; ++k) matrix[k] = static_cast<float>(m[k]);
    for (int k = 0; k < 3; ++k) offset[k] = static_cast<float>(t * vf.t[k] - mt[k]);
    return 1;
}

// Same pose at t, but for points in older view space, so there is no full motion to undo first: t
// = 0 leaves them in place and t = 1 applies the whole fitted motion.
int fg_view_affine_older(const FgCamFit* fit, int32_t view, float t, float matrix[9], float offset[3]) {
    if (!fit || view < 0 || static_cast<uint32_t>(view) >= fit->view_count) return 0;
    const FgViewFit& vf = fit->views[view];
    double rt[9];
    partial_rotation(vf.q, t, rt);
    for (int k = 0; k < 9; ++k) matrix[k] = static_cast<float>(rt[k]);
    for (int k = 0; k < 3; ++k) offset[k] = static_cast<float>(t * vf.t[k]);
    return 1;
}

// Here t runs from the current frame towards the previous one: current x 100, previous 104 and t
// 0.25 give 101. Unmatched entries of xs and ys are not written, so the caller must fill them
// beforehand.
void fg_hud_lerp(const FgPrimList* current, const FgPrimList* previous, float t, float* xs, float* ys,
                 float tolerance) {
    if (!previous || !(t > 0 && t < 1)) return;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < current->len; ++i) {
        const FgPrim& c = current->p[i];
        if (has_source(c)) continue;
        int tried = 0;
        // The search starts after the last match and looks at no more than 8 sourceless triangles,
        // which assumes both frames draw them in nearly the same order. A miss leaves the cursor
        // where it was, so one new element does not upset those after it.
        uint32_t j = cursor;
        bool found = false;
        for (; j < previous->len && tried < 8; ++j) {
            const FgPrim& p = previous->p[j];
            if (has_source(p)) continue;
            ++tried;
            if (p.key == c.key && p.view == c.view) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        // Moves on even if the distance test below rejects the pair, so no previous triangle is
        // used twice.
        cursor = j + 1;
        const FgPrim& p = previous->p[j];
        bool close = true;
        for (int v = 0; v < 3; ++v)
            close = close && std::fabs(p.sx[v] - c.sx[v]) <= tolerance && std::fabs(p.sy[v] - c.sy[v]) <= tolerance;
        if (!close) continue;
        for (int v = 0; v < 3; ++v) {
            xs[3 * i + v] = c.sx[v] + (p.sx[v] - c.sx[v]) * t;
            ys[3 * i + v] = c.sy[v] + (p.sy[v] - c.sy[v]) * t;
        }
    }
}

// Flags small sourceless triangles that have a match and moved within the tolerance. flags needs
// one byte per current triangle and stays all zero without a previous list or when memory runs
// out.
void fg_hud_match(const FgPrimList* current, const FgPrimList* previous, float tolerance, uint8_t* flags) {
    std::memset(flags, 0, current->len);
    if (!previous) return;
    std::vector<float> xs, ys;
    try {
        xs.resize(3ull * current->len);
        ys.resize(3ull * current->len);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (uint32_t i = 0; i < current->len; ++i)
        for (int v = 0; v < 3; ++v) {
            xs[3 * i + v] = current->p[i].sx[v];
            ys[3 * i + v] = current->p[i].sy[v];
        }
    // Halfway blending serves as a probe: a matched corner that moved 4 pixels lands 2 away from
    // its captured place, while unmatched and still ones compare equal below.
    fg_hud_lerp(current, previous, 0.5f, xs.data(), ys.data(), tolerance);
    for (uint32_t i = 0; i < current->len; ++i) {
        const FgPrim& c = current->p[i];
        const float w = std::max({c.sx[0], c.sx[1], c.sx[2]}) - std::min({c.sx[0], c.sx[1], c.sx[2]});
        const float h = std::max({c.sy[0], c.sy[1], c.sy[2]}) - std::min({c.sy[0], c.sy[1], c.sy[2]});
        // Triangles more than 48 pixels wide or high are never flagged.
        if (!(w <= 48 && h <= 48)) continue;
        for (int v = 0; v < 3; ++v)
            if (xs[3 * i + v] != c.sx[v] || ys[3 * i + v] != c.sy[v]) flags[i] = 1;
    }
}
}
