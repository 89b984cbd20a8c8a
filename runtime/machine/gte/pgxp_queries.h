// The two ends of precision tracking: precise screen positions enter the
// screen-register shadows as RTPS/RTPT project, and leave them when the GPU
// asks for the sub-pixel position, depth or projection of a vertex word, or
// exact NCLIP asks for the three screen registers. Every query applies the
// same agreement window and tolerance against the native value.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz, uint32_t sxy);
void pgxp_gte_set_projection(const float projection[4]);
void pgxp_gte_mark_unclamped(float depth);
// 0: no precise value; 1: precise; 2: unclamped (beyond the native clamp).
int pgxp_project_precise(int64_t sum1, int64_t sum2, int64_t sum3, int shift, int32_t ir1, int32_t ir2,
                         uint16_t sz3, uint32_t h, int32_t ofx, int32_t ofy, int64_t xnum, int64_t xden,
                         int32_t* x, int32_t* y);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);

int pgxp_get_gte_sxy(uint32_t i, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(uint32_t i, uint32_t sxy, int check, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(uint32_t i, uint32_t sxy, float projection[4]);
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* product);

// nx, ny: the GPU's 11-bit sign-extended coordinates of the vertex word.
// 2: from a memory shadow, 1: from the geometry-correction cache, 0: native.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int nx, int ny, int32_t* x, int32_t* y,
                            uint16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word);
int pgxp_load_precise_word(uint32_t address, uint32_t native, int32_t* x, int32_t* y, uint16_t* z);
float pgxp_get_unclamped_depth(uint32_t address, uint32_t native);
int pgxp_load_projection(uint32_t address, uint32_t native, float projection[4]);

#ifdef __cplusplus
}

namespace Quelvaron::GTE {

// Everything RTPS/RTPT know about one projected vertex.
struct RtpPrecision {
    int64_t sum[3];
    int shift;
    bool lm;
    int32_t ir1, ir2;
    int32_t mac1, mac2;
    uint16_t sz3;
    uint32_t h_eff;
    int32_t ofx, ofy;
    int64_t xnum, xden;            // horizontal ratio applied to this vertex
    int64_t native_nx, native_ny;  // 16.16 numerators of step 5
    uint32_t sxy;
    bool pose_used;
    bool pose_has_projection;
    float pose_projection[4];
};
// Pushes the vertex's precise position (and projection) into SXY2.
void pgxp_rtp_vertex(const RtpPrecision& v);

}  // namespace Quelvaron::GTE
#endif
