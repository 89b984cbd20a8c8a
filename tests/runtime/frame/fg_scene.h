// Synthetic scenes for the camera fit: a grid of triangles in view space
// seen by a camera of projection distance 256, with every guest vertex
// identified, before and after a rigid motion.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/frame/fg_cam.h"

namespace fg_test {

constexpr float kDist = 256;

struct Vec3 {
    double x, y, z;
};

struct Motion {
    double axis[3];  // unit axis
    double angle;    // radians
    Vec3 t;
};

inline Vec3 apply(const Motion& m, Vec3 p) {
    const double c = std::cos(m.angle), s = std::sin(m.angle), k = 1 - c;
    const double* a = m.axis;
    const double r[9] = {c + a[0] * a[0] * k,        a[0] * a[1] * k - a[2] * s, a[0] * a[2] * k + a[1] * s,
                         a[1] * a[0] * k + a[2] * s, c + a[1] * a[1] * k,        a[1] * a[2] * k - a[0] * s,
                         a[2] * a[0] * k - a[1] * s, a[2] * a[1] * k + a[0] * s, c + a[2] * a[2] * k};
    return {r[0] * p.x + r[1] * p.y + r[2] * p.z + m.t.x, r[3] * p.x + r[4] * p.y + r[5] * p.z + m.t.y,
            r[6] * p.x + r[7] * p.y + r[8] * p.z + m.t.z};
}

// A grid mesh of `cols` x `rows` cells (two triangles each) around depth z0.
struct Mesh {
    std::vector<Vec3> points;  // identifier = index + 1
    std::vector<uint32_t> tris;
    uint32_t view = 0x1234;
    float area[4] = {0, 0, 320, 240};
};

inline Mesh grid_mesh(int cols, int rows, double z0, uint32_t seed, double span = 100) {
    Mesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dz(-0.1 * z0, 0.1 * z0);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c)
            m.points.push_back({-span + 2 * span * c / cols, -0.8 * span + 1.6 * span * r / rows, z0 + dz(rng)});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const uint32_t a = r * (cols + 1) + c, b = a + 1, d = a + cols + 1, e = d + 1;
            m.tris.insert(m.tris.end(), {a, b, d, b, e, d});
        }
    return m;
}

inline FgPrim make_prim(const Mesh& m, const std::vector<Vec3>& pos, size_t tri, bool with_source = true) {
    FgPrim p{};
    p.cmd = static_cast<uint32_t>(tri);
    p.key = static_cast<uint32_t>(tri * 2654435761u);
    p.view = m.view;
    for (int k = 0; k < 4; ++k) p.area[k] = m.area[k];
    for (int v = 0; v < 3; ++v) {
        const uint32_t i = m.tris[3 * tri + v];
        const Vec3 q = pos[i];
        p.src[v] = with_source ? i + 1 : 0;
        p.sx[v] = static_cast<float>(q.x * kDist / q.z + 160);
        p.sy[v] = static_cast<float>(q.y * kDist / q.z + 120);
        p.vs[3 * v] = static_cast<float>(q.x);
        p.vs[3 * v + 1] = static_cast<float>(q.y);
        p.vs[3 * v + 2] = static_cast<float>(q.z);
        p.dist[v] = kDist;
    }
    return p;
}

// The mesh's triangles at the given vertex positions, appended to `list`.
inline void add_mesh(FgPrimList* list, const Mesh& m, const std::vector<Vec3>& pos, size_t count = SIZE_MAX) {
    for (size_t t = 0; t < m.tris.size() / 3 && t < count; ++t) {
        const FgPrim p = make_prim(m, pos, t);
        fg_prims_add(list, &p);
    }
}

inline std::vector<Vec3> moved(const std::vector<Vec3>& pts, const Motion& mo) {
    std::vector<Vec3> out;
    for (const Vec3& p : pts) out.push_back(apply(mo, p));
    return out;
}

}  // namespace fg_test
