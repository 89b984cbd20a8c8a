// The camera fit and placement on synthetic grids moved by known rigid
// motions, the failure reasons and their thresholds, flat-triangle partners
// and the list and hash helpers.
#include "runtime/frame/fg_cam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/frame/fg_scene.h"

namespace {

using namespace fg_test;

// Owns both lists and frees them in the destructor, so a test that leaves early through a failed
// ASSERT does not leak them.
struct Lists {
    FgPrimList older{}, newer{};
    ~Lists() {
        fg_prims_free(&older);
        fg_prims_free(&newer);
    }
};

// Keeps the fit together with the per-vertex states it produced, because placement needs both from
// the same run.
struct Fit {
    FgCamFit fit{};
    std::vector<FgVertexState> states;
    int run(const Lists& l, const FgCamParams* p = nullptr) {
        FgCamParams d;
        fg_cam_defaults(&d);
        // The fit writes one state per corner of each newer triangle, so the array is sized from
        // the newer list and cleared before each run.
        states.assign(3ull * l.newer.len, FgVertexState{});
        return fg_cam_fit(&l.older, &l.newer, p ? p : &d, &fit, states.data());
    }
};

// Older positions `pos`, newer ones after `mo`.
void build(Lists* l, const Mesh& m, const Motion& mo, size_t count = SIZE_MAX) {
    // The same count limits both lists, so triangle i of the older list is always the partner of
    // triangle i of the newer one.
    add_mesh(&l->older, m, m.points, count);
    add_mesh(&l->newer, m, moved(m.points, mo), count);
}

// An accepted fit may have a null reason. The empty string lets it be streamed into a message or
// compared with EXPECT_STREQ.
const char* reason(const Fit& f) {
    return f.fit.reason ? f.fit.reason : "";
}

TEST(FgCamTest, HashAndListGrowth) {
    const uint32_t zero = 0;
    uint32_t h = 2166136261u;
    // XOR with a zero byte changes nothing, so each of the four bytes leaves only the
    // multiplication.
    for (int i = 0; i < 4; ++i) h *= 16777619u;  // FNV-1a over four zero bytes
    EXPECT_EQ(fg_hash(2166136261u, &zero, 1), h);
    const uint32_t w = 0x04030201;  // lowest byte first
    uint32_t g = 7;
    for (uint32_t b = 1; b <= 4; ++b) g = (g ^ b) * 16777619u;
    EXPECT_EQ(fg_hash(7, &w, 1), g);

    FgPrimList l{};
    FgPrim p{};
    ASSERT_EQ(fg_prims_add(&l, &p), 1);
    // The first add allocates 1024 places and capacity doubles when they are full. The 1025th add
    // therefore grows it to 2048 and lands at index 1024, which the marked cmd confirms.
    EXPECT_EQ(l.cap, 1024u);
    while (l.len < 1024) fg_prims_add(&l, &p);
    EXPECT_EQ(l.cap, 1024u);
    p.cmd = 77;
    ASSERT_EQ(fg_prims_add(&l, &p), 1);
    EXPECT_EQ(l.cap, 2048u);
    EXPECT_EQ(l.p[1024].cmd, 77u);
    // Reset empties the list but keeps its storage for the next frame. Only free gives the storage
    // back and clears the capacity.
    fg_prims_reset(&l);
    EXPECT_EQ(l.len, 0u);
    EXPECT_EQ(l.cap, 2048u);
    fg_prims_free(&l);
    EXPECT_EQ(l.p, nullptr);
    EXPECT_EQ(l.cap, 0u);
}

TEST(FgCamTest, RecoversASeededRigidMotion) {
    const Mesh m = grid_mesh(12, 10, 100, 42);
    // The axis has to be of unit length, since the expected quaternion below is the axis scaled by
    // the sine of half the angle.
    const double n = std::sqrt(0.3 * 0.3 + 0.9 * 0.9 + 0.2 * 0.2);
    const Motion mo{{0.3 / n, 0.9 / n, 0.2 / n}, 0.12, {4, -3, 6}};
    Lists l;
    build(&l, m, mo);
    Fit f;
    ASSERT_EQ(f.run(l), 1) << reason(f);
    ASSERT_EQ(f.fit.view_count, 1u);
    const FgViewFit& v = f.fit.views[0];
    EXPECT_EQ(v.ok, 1);
    // The counts are of distinct mesh points, not triangle corners. A corner shared by several
    // triangles is fitted once, while the state counts at the end of this part go by corner, three
    // per triangle.
    EXPECT_EQ(v.points, m.points.size());
    EXPECT_EQ(v.pairs, m.points.size());
    EXPECT_EQ(v.inliers, m.points.size());
    const double s = std::sin(mo.angle / 2);
    EXPECT_NEAR(v.q[0], std::cos(mo.angle / 2), 1e-3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.q[k + 1], mo.axis[k] * s, 1e-3);
    // The tolerance scales with the scene: a thousandth of the depth of 100, so 0.1 units.
    EXPECT_NEAR(v.t[0], 4, 1e-3 * 100);
    EXPECT_NEAR(v.t[1], -3, 1e-3 * 100);
    EXPECT_NEAR(v.t[2], 6, 1e-3 * 100);
    EXPECT_EQ(f.fit.counts[FG_VS_CAMERA], 3 * l.newer.len);

    // Halfway, every vertex sits where the half motion (about the same axis)
    // projects it, and the view transforms agree with that.
    Motion half = mo;
    half.angle /= 2;
    std::vector<float> xs(3 * l.newer.len), ys(3 * l.newer.len);
    fg_cam_place(&l.newer, &f.fit, f.states.data(), 0.5f, xs.data(), ys.data(), nullptr);
    const FgPrim& p = l.newer.p[37];
    const Vec3 o = m.points[m.tris[3 * 37]];
    // The turn is about the origin of view space, so the half motion is half the angle first and
    // then half the translation. Halving the distance between the two end positions would cut
    // across the arc.
    const Vec3 r = apply({{mo.axis[0], mo.axis[1], mo.axis[2]}, mo.angle / 2, {0, 0, 0}}, o);
    const Vec3 want{r.x + mo.t.x / 2, r.y + mo.t.y / 2, r.z + mo.t.z / 2};
    EXPECT_NEAR(xs[3 * 37], want.x * kDist / want.z + 160, 0.05);
    EXPECT_NEAR(ys[3 * 37], want.y * kDist / want.z + 120, 0.05);
    float mat[9], off[3], mo_[9], oo[3];
    // One transform starts from newer positions and the other from older ones. Both must bring the
    // same vertex to the same halfway point, or geometry from the two frames would not line up.
    ASSERT_EQ(fg_view_affine(&f.fit, 0, 0.5f, mat, off), 1);
    ASSERT_EQ(fg_view_affine_older(&f.fit, 0, 0.5f, mo_, oo), 1);
    const double nv[3] = {p.vs[0], p.vs[1], p.vs[2]}, ov[3] = {o.x, o.y, o.z};
    const double wv[3] = {want.x, want.y, want.z};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(mat[3 * k] * nv[0] + mat[3 * k + 1] * nv[1] + mat[3 * k + 2] * nv[2] + off[k], wv[k], 1e-2);
        EXPECT_NEAR(mo_[3 * k] * ov[0] + mo_[3 * k + 1] * ov[1] + mo_[3 * k + 2] * ov[2] + oo[k], wv[k], 1e-2);
    }
    // An index outside the fitted views, on either side, and a null fit are refused with 0.
    EXPECT_EQ(fg_view_affine(&f.fit, 1, 0.5f, mat, off), 0);
    EXPECT_EQ(fg_view_affine(nullptr, 0, 0.5f, mat, off), 0);
    EXPECT_EQ(fg_view_affine_older(&f.fit, -1, 0.5f, mat, off), 0);
}

// Each limit is tried from both sides: a slide of 10 passes and 60 does not, a turn of 0.3 radians
// passes and 0.4 does not.
TEST(FgCamTest, AcceptanceLimits) {
    struct Case {
        double angle;
        Vec3 t;
        const char* want;  // nullptr: accepted
    };
    const Case cases[] = {
        {0, {10, 0, 0}, nullptr},
        {0, {60, 0, 0}, "camera moved too far"},  // median depth 100, half of it is 50
        {0.3, {0, 0, 0}, nullptr},
        {0.4, {0, 0, 0}, "camera turned too far"},
    };
    const Mesh m = grid_mesh(8, 6, 100, 7);
    for (const Case& c : cases) {
        Lists l;
        build(&l, m, Motion{{0, 1, 0}, c.angle, c.t});
        Fit f;
        const int ok = f.run(l);
        EXPECT_EQ(ok, c.want ? 0 : 1) << c.angle << " " << c.t.x << " " << reason(f);
        if (c.want) {
            EXPECT_STREQ(reason(f), c.want);
            // After a refusal the states must look untouched too, so that a caller that ignores
            // the result does not move vertices by a rejected motion.
            EXPECT_EQ(f.fit.counts[0], 0u);  // a failed fit counts nothing
            for (const FgVertexState& s : f.states) EXPECT_EQ(s.state, FG_VS_UNCHANGED);
        }
    }
}

TEST(FgCamTest, OnlyViewsWithEnoughPrimitivesFailTheFit) {
    // Twelve cells by one, two triangles each, give 24, the smallest count at which a failed view
    // makes the whole fit fail. With 23 the view is still marked as failed, but the fit succeeds.
    const Mesh m = grid_mesh(12, 1, 100, 3);  // 24 triangles
    for (size_t count : {23u, 24u}) {
        Lists l;
        add_mesh(&l.older, m, m.points, count);
        for (size_t t = 0; t < count; ++t) {
            FgPrim p = make_prim(m, m.points, t);
            // The shift moves every identifier out of the range used by the older list, so the
            // view ends up with no pairs at all.
            for (uint32_t& s : p.src) s += 100000;  // identifiers that never pair
            fg_prims_add(&l.newer, &p);
        }
        Fit f;
        EXPECT_EQ(f.run(l), count == 24 ? 0 : 1) << count;
        EXPECT_EQ(f.fit.views[0].ok, 0);
        EXPECT_STREQ(f.fit.views[0].reason, "few pairs");
        EXPECT_STREQ(reason(f), count == 24 ? "few pairs" : "");
    }
}

TEST(FgCamTest, PairsOnlyClearlyNearestCandidates) {
    const Mesh m = grid_mesh(8, 6, 100, 11);
    // The nearest older candidate is 1.0 away, and a pair counts only if the next one is at least
    // twice as far. At 1.9 the point is ambiguous and one pair is lost; at 2.0 it is kept.
    for (double second : {1.9, 2.0}) {
        Lists l;
        std::vector<Vec3> older = m.points;
        older[5].x += 1.0;  // the nearest candidate of identifier 6
        add_mesh(&l.older, m, older);
        // A second older candidate for identifier 6, at `second` from it.
        std::vector<Vec3> far = m.points;
        far[5].x += second;
        FgPrim q = make_prim(m, far, 0);
        // Identifiers are the point index plus one, so point 5 carries 6. This gives the older
        // list a second position under the same identifier.
        q.src[0] = 6;
        q.vs[0] = static_cast<float>(far[5].x);
        q.vs[1] = static_cast<float>(far[5].y);
        q.vs[2] = static_cast<float>(far[5].z);
        fg_prims_add(&l.older, &q);
        add_mesh(&l.newer, m, m.points);
        Fit f;
        ASSERT_EQ(f.run(l), 1) << reason(f);
        EXPECT_EQ(f.fit.views[0].pairs, m.points.size() - (second < 2 ? 1 : 0)) << second;
    }
}

TEST(FgCamTest, PlacementKeepsNewerPositionsAtTheEndOrWithoutAFit) {
    const Mesh m = grid_mesh(8, 6, 100, 5);
    Lists l;
    build(&l, m, Motion{{0, 1, 0}, 0.05, {3, 1, 2}});
    Fit f;
    ASSERT_EQ(f.run(l), 1);
    const size_t n = 3 * l.newer.len;
    std::vector<float> xs(n), ys(n);
    // Compares exactly, without a tolerance: where placement has nothing to move it must copy the
    // newer coordinates, not recompute them with rounding.
    auto at_newer = [&] {
        for (size_t v = 0; v < n; ++v)
            if (xs[v] != l.newer.p[v / 3].sx[v % 3] || ys[v] != l.newer.p[v / 3].sy[v % 3]) return false;
        return true;
    };
    fg_cam_place(&l.newer, &f.fit, f.states.data(), 1.0f, xs.data(), ys.data(), nullptr);
    EXPECT_TRUE(at_newer());
    fg_cam_place(&l.newer, &f.fit, f.states.data(), 0.0f, xs.data(), ys.data(), nullptr);
    EXPECT_FALSE(at_newer());  // t = 0 is the older picture
    const FgPrim& p = l.newer.p[0];
    const Vec3 o = m.points[m.tris[0]];
    EXPECT_NEAR(xs[0], o.x * kDist / o.z + 160, 0.05);
    EXPECT_NEAR(ys[0], o.y * kDist / o.z + 120, 0.05);
    EXPECT_NE(xs[0], p.sx[0]);

    // Only the ok flag differs from the working fit. Views and states are still filled in, so this
    // shows that the flag alone decides.
    FgCamFit failed = f.fit;
    failed.ok = 0;
    fg_cam_place(&l.newer, &failed, f.states.data(), 0.5f, xs.data(), ys.data(), nullptr);
    EXPECT_TRUE(at_newer());
}

TEST(FgCamTest, DepthBelowTheFloorIsClamped) {
    // The geometry recedes from about depth 10 to 18: halfway it lies below 16.
    const Mesh m = grid_mesh(8, 6, 10, 9, 6);
    Lists l;
    build(&l, m, Motion{{0, 1, 0}, 0, {0, 0, 8}});
    FgCamParams p;
    fg_cam_defaults(&p);
    // The slide of 8 is more than half the depth of about 10 and would be refused under the
    // default ratio. Raising it to 1 lets the fit through to the placement under test.
    p.max_move_ratio = 1;
    Fit f;
    ASSERT_EQ(f.run(l, &p), 1) << reason(f);
    std::vector<float> xs(3 * l.newer.len), ys(3 * l.newer.len);
    fg_cam_place(&l.newer, &f.fit, f.states.data(), 0.5f, xs.data(), ys.data(), nullptr);
    EXPECT_GT(f.fit.clamped, 0u);
    fg_cam_place(&l.newer, &f.fit, f.states.data(), 0.99f, xs.data(), ys.data(), nullptr);
    // The counter describes the latest placement only. It returns to 0 here although the call
    // before it clamped some vertices.
    EXPECT_EQ(f.fit.clamped, 0u);  // at 16.9 and deeper: no clamp
}

TEST(FgCamTest, ViewRulesAndMovingObjects) {
    FgCamParams params;
    fg_cam_defaults(&params);
    {
        Lists l;  // flat triangles only
        const Mesh m = grid_mesh(4, 4, 100, 1);
        for (size_t t = 0; t < m.tris.size() / 3; ++t) {
            const FgPrim p = make_prim(m, m.points, t, false);
            fg_prims_add(&l.newer, &p);
        }
        Fit f;
        EXPECT_EQ(f.run(l), 0);
        EXPECT_STREQ(reason(f), "no projections");
    }
    {
        Lists l;
        // Five meshes with five different view numbers are one way past what a fit accepts. The
        // older list stays empty, so the refusal comes before any pairing could matter.
        for (uint32_t v = 0; v < 5; ++v) {
            Mesh m = grid_mesh(2, 2, 100, v);
            m.view = 100 + v;
            add_mesh(&l.newer, m, m.points);
        }
        Fit f;
        EXPECT_EQ(f.run(l), 0);
        EXPECT_STREQ(reason(f), "too many views");
    }
    // A static scene with one triangle whose corners moved on their own by
    // more than a pixel but less than a quarter of their depth.
    const Mesh m = grid_mesh(8, 6, 100, 13);
    std::vector<Vec3> newer = m.points;
    const uint32_t* tri = &m.tris[3 * 20];
    // Moving the shared points moves the corners of the neighbouring triangles as well. The shift
    // of 5 is well below a quarter of the depth, which would be 25.
    for (int v = 0; v < 3; ++v) newer[tri[v]].x += 5;
    Lists l;
    add_mesh(&l.older, m, m.points);
    add_mesh(&l.newer, m, newer);
    Fit f;
    ASSERT_EQ(f.run(l), 1) << reason(f);
    for (int v = 0; v < 3; ++v) {
        const FgVertexState& s = f.states[3 * 20 + v];
        EXPECT_EQ(s.state, FG_VS_OBJECT);
        EXPECT_EQ(s.matched, 1);
        // The state keeps the older position itself, because an object vertex is placed between
        // its own two positions and not by the camera motion.
        EXPECT_FLOAT_EQ(s.older[0], static_cast<float>(m.points[tri[v]].x));
    }
    // Each of the three points is inside the grid and shared by six triangles, which makes 18
    // corners.
    EXPECT_EQ(f.fit.counts[FG_VS_OBJECT], 3u * 6);  // every triangle sharing those corners has them too
    std::vector<float> xs(3 * l.newer.len), ys(3 * l.newer.len);
    fg_cam_place(&l.newer, &f.fit, f.states.data(), 0.5f, xs.data(), ys.data(), nullptr);
    const Vec3 o = m.points[tri[0]];
    // The corner moved by 5, so halfway it lies 2.5 from its older place.
    EXPECT_NEAR(xs[3 * 20], (o.x + 2.5) * kDist / o.z + 160, 1e-3);
    EXPECT_NEAR(xs[3 * 90], l.newer.p[90].sx[0], 1e-3);  // static geometry stays put
}

TEST(FgCamTest, NeighboursBorrowMotionAndBordersShowTheGap) {
    // The camera slides so that halfway the geometry lies about 3.2 px right
    // of where it is drawn in the newer frame, opening a gap at the left edge.
    Mesh m = grid_mesh(8, 6, 100, 17);
    // With both corners at one depth they would shift by the same number of pixels, and the
    // weighting along the edge could not be told from a plain average.
    m.points[m.tris[3 * 10 + 1]].z *= 1.3;  // corner 1 of triangle 10 lies deeper than corner 0
    struct Case {
        float along_edge;  // > 0: the flat corner lies on edge 0-1 at this share
        bool snapped;
    };
    for (const Case c : {Case{0, false}, Case{0.25f, true}}) {
        Lists l;
        build(&l, m, Motion{{0, 1, 0}, 0, {-2.5, 0, 0}});
        // Corner 2 of triangle 10 loses its source: a flat corner sharing a
        // triangle with two tracked ones becomes a neighbour.
        FgPrim& p = l.newer.p[10];
        // A source of 0 means that the corner has no tracked point behind it, so it must take its
        // motion from the other two.
        p.src[2] = 0;
        const float cx = (p.sx[0] + p.sx[1] + p.sx[2]) / 3, cy = (p.sy[0] + p.sy[1] + p.sy[2]) / 3;
        if (c.snapped) {
            p.sx[2] = p.sx[0] + (p.sx[1] - p.sx[0]) * c.along_edge;
            p.sy[2] = p.sy[0] + (p.sy[1] - p.sy[0]) * c.along_edge;
        } else {
            // Pulls the corner 30 percent towards the middle of the triangle, clear of the edge
            // between the tracked corners. It then gets the average of their shifts.
            p.sx[2] += 0.3f * (cx - p.sx[2]);
            p.sy[2] += 0.3f * (cy - p.sy[2]);
        }
        const FgPrim flat = p;
        float x0 = 1e9f, x1 = -1e9f;
        for (uint32_t i = 0; i < l.newer.len; ++i)
            for (int v = 0; v < 3; ++v)
                x0 = std::min(x0, l.newer.p[i].sx[v]), x1 = std::max(x1, l.newer.p[i].sx[v]);
        // The area's left and right sides are set to the outermost drawn vertices, so a shift of
        // the geometry to the right opens a gap at the left edge straight away.
        for (uint32_t i = 0; i < l.newer.len; ++i) l.newer.p[i].area[0] = x0, l.newer.p[i].area[2] = x1;
        Fit f;
        ASSERT_EQ(f.run(l), 1) << reason(f);
        EXPECT_EQ(f.states[3 * 10 + 2].state, FG_VS_NEIGHBOUR);
        EXPECT_EQ(f.states[3 * 10 + 2].view, 0);
        std::vector<float> xs(3 * l.newer.len), ys(3 * l.newer.len);
        FgViewBorders b;
        // Fills the borders with a pattern that is not zero, so the zeros checked below must have
        // been written by the placement, including those of views that are not in use.
        std::memset(&b, 0xff, sizeof b);
        fg_cam_place(&l.newer, &f.fit, f.states.data(), 0.5f, xs.data(), ys.data(), &b);
        const float d0 = xs[3 * 10] - flat.sx[0], d1 = xs[3 * 10 + 1] - flat.sx[1];
        // Halfway the geometry is 1.25 units short of the full slide of -2.5, and the projection
        // turns that into pixels by kDist over depth.
        EXPECT_NEAR(d0, 1.25 * kDist / flat.vs[2], 0.05);
        ASSERT_GT(std::fabs(d1 - d0), 0.2f);  // the corners lie at different depths
        // On the edge the corner gets the shift found at its own share of it: at 0.25 that is d0
        // plus a quarter of the difference between d1 and d0.
        const float want = c.snapped ? d0 + (d1 - d0) * c.along_edge : (d0 + d1) / 2;
        EXPECT_NEAR(xs[3 * 10 + 2] - flat.sx[2], want, 0.02) << c.along_edge;
        EXPECT_EQ(f.fit.guessed, 0u);
        EXPECT_GT(b.v[0][0], 2.5f);
        EXPECT_LT(b.v[0][0], 4.5f);
        EXPECT_EQ(b.v[0][2], 0);  // moving towards the right edge leaves no gap there
        for (int e = 0; e < 4; ++e) EXPECT_EQ(b.v[1][e], 0);
    }
}

TEST(FgCamTest, FlatPartnersMoveTowardsThePreviousFrame) {
    const Mesh m = grid_mesh(3, 1, 100, 2);
    // Builds triangles without tracked sources, scaled around the screen centre and moved near
    // (10, 10). Shift is in pixels and applies to x only.
    auto flat_list = [&](FgPrimList* l, float shift, float scale) {
        for (size_t t = 0; t < m.tris.size() / 3; ++t) {
            FgPrim p = make_prim(m, m.points, t, false);
            for (int v = 0; v < 3; ++v) {
                p.sx[v] = 10 + (p.sx[v] - 160) * scale + shift;
                p.sy[v] = 10 + (p.sy[v] - 120) * scale;
            }
            fg_prims_add(l, &p);
        }
    };
    FgPrimList cur{}, prev{}, far{};
    flat_list(&cur, 0, 0.1f);   // small: about 20 px wide
    flat_list(&prev, 10, 0.1f);
    flat_list(&far, 30, 0.1f);  // beyond the tolerance of 24
    const size_t n = 3 * cur.len;
    std::vector<float> xs(n), ys(n);
    for (size_t v = 0; v < n; ++v) xs[v] = cur.p[v / 3].sx[v % 3], ys[v] = cur.p[v / 3].sy[v % 3];
    fg_hud_lerp(&cur, &prev, 0.5f, xs.data(), ys.data(), 24);
    // The partner lies 10 pixels to the right, so at 0.5 each corner goes half of that way, 5
    // pixels.
    for (size_t v = 0; v < n; ++v) EXPECT_FLOAT_EQ(xs[v], cur.p[v / 3].sx[v % 3] + 5);
    std::vector<float> ks(xs);
    fg_hud_lerp(&cur, &prev, 1.0f, ks.data(), ys.data(), 24);  // only inside (0, 1)
    EXPECT_EQ(ks, xs);
    // Puts the current positions back, since the first call changed them in place and the next
    // check needs an unmoved start.
    for (size_t v = 0; v < n; ++v) xs[v] = cur.p[v / 3].sx[v % 3];
    fg_hud_lerp(&cur, &far, 0.5f, xs.data(), ys.data(), 24);
    for (size_t v = 0; v < n; ++v) EXPECT_EQ(xs[v], cur.p[v / 3].sx[v % 3]);

    // The 9 is neither of the two answers, so a flag that was not written would be noticed.
    std::vector<uint8_t> flags(cur.len, 9);
    fg_hud_match(&cur, &prev, 24, flags.data());
    for (uint8_t f : flags) EXPECT_EQ(f, 1);
    fg_hud_match(&cur, nullptr, 24, flags.data());
    for (uint8_t f : flags) EXPECT_EQ(f, 0);
    // The shift is the same 10 pixels that matched above, so size is the only thing that can turn
    // these triangles down. They come from the same mesh, so flags still has one entry for each.
    FgPrimList big{}, bigprev{};
    flat_list(&big, 0, 1.0f);  // about 200 px wide: not a small element
    flat_list(&bigprev, 10, 1.0f);
    fg_hud_match(&big, &bigprev, 24, flags.data());
    for (uint8_t f : flags) EXPECT_EQ(f, 0);
    for (FgPrimList* l : {&cur, &prev, &far, &big, &bigprev}) fg_prims_free(l);
}

}  // namespace
