/*
 * Holds the GLSL 3.30 programs that draw into a colour surface laid over a 1024 by 512 grid of
 * 16-bit words, with alpha carrying a word's top bit (STP). Two vertex and fragment pairs
 * rasterise untextured and textured primitives, and adjacent string literals splice the shared
 * helpers into each. The textured stage decodes raw words from u_vram and u_palette, while the
 * remaining programs copy surface texels, pack them back into words or turn alpha into coverage.
 * In a primitive program u_shift serves both stages: it places vertices at pixel centres and gives
 * the fragment stage its scale.
 */
#include "runtime/render_gl/gl_shaders.h"

// Shared by the primitive stages: backdrop stretch, pixel-centre placement
// and the PGXP depth of a vertex.
#define GL_PRIM_VS_COMMON                                                              \
    "uniform float u_shift; uniform float u_xoff; uniform float u_xhalf;\n"            \
    "uniform float u_xscale; uniform float u_xcenter; uniform float u_zbias;\n"        \
    "float stretch_x(float x) {\n"                                                     \
    "  if (u_xscale < 0.0) {\n"                                                        \
    "    float s = -u_xscale; float h = u_xhalf / s;\n"                                \
    "    float l = u_xcenter - h; float r = u_xcenter + h;\n"                          \
    "    if (x < l) return l + (x - l) * s;\n"                                         \
    "    if (x > r) return r + (x - r) * s;\n"                                         \
    "    return x;\n"                                                                  \
    "  }\n"                                                                            \
    "  return (x - u_xcenter) * u_xscale + u_xcenter;\n"                               \
    "}\n"                                                                              \
    "vec2 place(vec2 p) {\n"                                                           \
    "  float ps = u_shift + 0.015625;\n"                                             \
    "  return vec2((stretch_x(p.x) + ps + u_xoff) / u_xhalf - 1.0,\n"                \
    "              (p.y + ps) / 256.0 - 1.0);\n"                                       \
    "}\n"                                                                              \
    "float depth_of(float sz) {\n"                                                     \
    "  if (sz <= 0.5) return 0.0;\n"                                                   \
    "  float b = u_zbias > 0.0 ? 48.0 : 0.0;\n"                                        \
    "  return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);\n"           \
    "}\n"

// Shared by the primitive fragment stages: native position and dithering.
#define GL_PRIM_FS_COMMON                                                              \
    "uniform int u_dither; uniform int u_accurate; uniform int u_skip_field;\n"        \
    "uniform int u_bcls; uniform float u_shift;\n"                                     \
    "const int kDither[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);\n" \
    "ivec2 native_pos() {\n"                                                           \
    "  float s = 0.5 / (u_shift + 0.015625);\n"                                        \
    "  return ivec2(floor(gl_FragCoord.xy / s));\n"                                    \
    "}\n"                                                                              \
    "vec3 basis(vec3 k) { return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0; }\n"    \
    "vec3 dither(vec3 c) {\n"                                                          \
    "  ivec2 p = (u_dither == 2 ? ivec2(gl_FragCoord.xy) : native_pos()) & 3;\n"       \
    "  float m = float(kDither[p.y * 4 + p.x]);\n"                                     \
    "  return basis(clamp(floor((c * 255.0 + m) / 8.0), 0.0, 31.0));\n"                \
    "}\n"

// Vertex alpha packs mask, dither, perspective flag and depth sz. From zero up it is an integer
// code: 395217 is 2 * 197608 + 1, so the mask is 1, and taking off 131072 and 65536 sets dith and
// cp and leaves sz 1000. Below -1.5 the flags are the low three bits of -a, and the bias of 2
// keeps even sz 0 in that range. Values between, such as -1.0, give no flags and depth 1. Position
// is multiplied by w so the later divide cancels: the point stays put while v_pcol interpolates in
// perspective and v_acol linearly on screen.
const char* const kGlGeoVs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n" GL_PRIM_VS_COMMON
    "noperspective out vec3 v_acol;\n"
    "smooth out vec3 v_pcol;\n"
    "flat out int v_mask; flat out int v_dith; flat out int v_cp;\n"
    "out float v_b3d;\n"
    "void main() {\n"
    "  float a = a_col.a; float m = 0.0; float sz = 0.0; int cp = 0; int dith = 0; float z = 0.0;\n"
    "  if (a >= 0.0) {\n"
    "    float code = floor(a * 0.5); m = a - 2.0 * code;\n"
    "    if (code >= 131072.0) { dith = 1; code -= 131072.0; }\n"
    "    if (code >= 65536.0) { cp = 1; code -= 65536.0; }\n"
    "    sz = code; z = depth_of(sz);\n"
    "  } else if (a < -1.5) {\n"
    "    uint b = floatBitsToUint(-a);\n"
    "    m = float(b & 1u); cp = int((b >> 1) & 1u); dith = int((b >> 2) & 1u);\n"
    "    sz = uintBitsToFloat(b & ~7u) - 2.0; z = depth_of(sz);\n"
    "  } else {\n"
    "    z = 1.0;\n"
    "  }\n"
    "  float w = (cp != 0 && sz > 0.5) ? sz / 1024.0 : 1.0;\n"
    "  vec2 p = place(a_pos);\n"
    "  gl_Position = vec4(p * w, (z * 2.0 - 1.0) * w, w);\n"
    "  v_acol = a_col.rgb; v_pcol = a_col.rgb;\n"
    "  v_mask = int(m + 0.5); v_dith = dith; v_cp = cp;\n"
    "  v_b3d = sz > 0.5 ? 1.0 : 0.0;\n"
    "}\n";

// native_pos() recovers the scale from u_shift: 0.109375 gives 0.5 / 0.125 = 4, so a pixel centre
// at 10.5 falls on native pixel 2. This lets u_skip_field drop whole native rows of one parity on
// an enlarged surface. When u_bcls is non-zero only the discard matters, as the colour is zero;
// class 1 keeps fragments whose v_b3d interpolates to 1, which needs a depth on every vertex, or
// keeps them regardless if u_badd is set. Dithering adds -4 to 3 before cutting to five bits: a
// component of 102 gives 12 at -4 and 13 at 3.
const char* const kGlGeoFs =
    "#version 330 core\n"
    "noperspective in vec3 v_acol;\n"
    "smooth in vec3 v_pcol;\n"
    "flat in int v_mask; flat in int v_dith; flat in int v_cp;\n"
    "in float v_b3d;\n"
    "uniform int u_badd;\n" GL_PRIM_FS_COMMON
    "out vec4 frag;\n"
    "void main() {\n"
    "  if (u_skip_field >= 0 && (native_pos().y & 1) == u_skip_field) discard;\n"
    "  if (u_bcls != 0) {\n"
    "    if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;\n"
    "    frag = vec4(0.0); return;\n"
    "  }\n"
    "  vec3 c = v_cp != 0 ? v_pcol : v_acol;\n"
    "  if (v_dith != 0 && u_dither != 0) c = dither(c);\n"
    "  frag = vec4(c, float(v_mask));\n"
    "}\n";

// Alpha is coded differently from the geometry stage. Below -0.5 it is minus (65536 * cp + sz), so
// -66536 gives cp 1 and sz 1000; above 1.5 its float bits hold cp in bit 1 and sz + 2 above the
// low three; between, sz and depth are 0. With u_zbias 0, sz 1000 gets depth 1 - 512 / 1256, about
// 0.59. A positive a_q overrides the w taken from sz. In place(), a negative u_xscale stretches
// only outside the middle: at -2, with centre and u_xhalf 160, x 70 lies 10 left of the edge at 80
// and moves to 60.
const char* const kGlTexVs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_tpage;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_limits;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "layout(location = 11) in vec4 a_hd_source;\n"
    "layout(location = 12) in float a_hd_mode;\n"
    "layout(location = 13) in float a_filter;\n" GL_PRIM_VS_COMMON
    "smooth out vec2 v_uv;\n"
    "smooth out vec3 v_col;\n"
    "flat out ivec2 v_tpage; flat out ivec2 v_clut; flat out int v_depth; flat out int v_raw;\n"
    "flat out ivec4 v_limits; flat out int v_semi; flat out int v_twin; flat out int v_filter;\n"
    "flat out vec4 v_hd_source; flat out int v_hd_mode;\n"
    "out float v_b3d;\n"
    "void main() {\n"
    "  float a = a_col.a; float sz = 0.0; int cp = 0;\n"
    "  if (a < -0.5) { float code = -a; if (code >= 65536.0) { cp = 1; code -= 65536.0; } sz = code; }\n"
    "  else if (a > 1.5) { uint b = floatBitsToUint(a); cp = int((b >> 1) & 1u);\n"
    "    sz = uintBitsToFloat(b & ~7u) - 2.0; }\n"
    "  float z = depth_of(sz);\n"
    "  float w = a_q > 0.0 ? 1.0 / a_q : ((cp != 0 && sz > 0.5) ? sz / 1024.0 : 1.0);\n"
    "  vec2 p = place(a_pos);\n"
    "  gl_Position = vec4(p * w, (z * 2.0 - 1.0) * w, w);\n"
    "  v_uv = a_uv; v_col = a_col.rgb;\n"
    "  v_tpage = ivec2(round(a_tpage)); v_clut = ivec2(round(a_clut));\n"
    "  v_depth = int(round(a_depth)); v_raw = int(round(a_raw));\n"
    "  v_limits = ivec4(round(a_limits)); v_semi = int(round(a_semi));\n"
    "  v_twin = int(round(a_twin)); v_filter = int(round(a_filter));\n"
    "  v_hd_source = a_hd_source; v_hd_mode = int(round(a_hd_mode));\n"
    "  v_b3d = sz > 0.5 ? 1.0 : 0.0;\n"
    "}\n";

// A native texel passes through fetch, filter, class test, pass test, tint and blend weight, in
// that order; word 0 is transparent and discarded before filtering. Without a texture window,
// texel() clamps to v_limits, so filter taps cannot bleed in from neighbouring images; with window
// mask 1 and offset 1, uv.x 5 becomes 13. At depth 0, uv.x 6 reads the row's word 1 shifted by 8
// bits. Passes 1 and 2 split opaque from STP texels. With u_semimode 4, blend_factor alpha carries
// the destination's weight, 0 for opaque texels, so both kinds can share a draw. Vertex colour 128
// leaves a texel untinted.
const char* const kGlTexFs =
    "#version 330 core\n"
    "smooth in vec2 v_uv;\n"
    "smooth in vec3 v_col;\n"
    "flat in ivec2 v_tpage; flat in ivec2 v_clut; flat in int v_depth; flat in int v_raw;\n"
    "flat in ivec4 v_limits; flat in int v_semi; flat in int v_twin; flat in int v_filter;\n"
    "flat in vec4 v_hd_source; flat in int v_hd_mode;\n"
    "in float v_b3d;\n"
    "uniform usampler2D u_vram; uniform usampler2D u_palette; uniform sampler2D u_hd_texture;\n"
    "uniform int u_semipass; uniform int u_semimode; uniform int u_maskset; uniform int u_aniso;\n" GL_PRIM_FS_COMMON
    "out vec4 frag;\n"
    "out vec4 blend_factor;\n"
    "uint word_at(usampler2D t, int x, int y) { return texelFetch(t, ivec2(x & 1023, y & 511), 0).r; }\n"
    "bool windowed() { return (v_twin & 1023) != 0; }\n"
    "ivec2 window_uv(ivec2 uv) {\n"
    "  int mx = v_twin & 31; int my = (v_twin >> 5) & 31;\n"
    "  int ox = (v_twin >> 10) & 31; int oy = (v_twin >> 15) & 31;\n"
    "  return ivec2((uv.x & ~(mx * 8)) | ((ox & mx) * 8), (uv.y & ~(my * 8)) | ((oy & my) * 8));\n"
    "}\n"
    "uint texel(ivec2 uv) {\n"
    "  uv &= 255;\n"
    "  uv = windowed() ? window_uv(uv) : clamp(uv, v_limits.xy, v_limits.zw);\n"
    "  if (v_depth == 0) {\n"
    "    uint w = word_at(u_vram, v_tpage.x + uv.x / 4, v_tpage.y + uv.y);\n"
    "    int i = int((w >> uint((uv.x & 3) * 4)) & 15u);\n"
    "    return word_at(u_palette, v_clut.x + i, v_clut.y);\n"
    "  }\n"
    "  if (v_depth == 1) {\n"
    "    uint w = word_at(u_vram, v_tpage.x + uv.x / 2, v_tpage.y + uv.y);\n"
    "    int i = int((w >> uint((uv.x & 1) * 8)) & 255u);\n"
    "    return word_at(u_palette, v_clut.x + i, v_clut.y);\n"
    "  }\n"
    "  return word_at(u_vram, v_tpage.x + uv.x, v_tpage.y + uv.y);\n"
    "}\n"
    "vec3 colour_of(uint t) { return basis(vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u))); }\n"
    "float stp_of(uint t) { return (t & 0x8000u) != 0u ? 1.0 : 0.0; }\n"
    "float seen(uint t) { return t != 0u ? 1.0 : 0.0; }\n"
    // Bilinear over the nearest texel and the three toward the sample point;
    // transparent texels weigh nothing, so edges keep their colour.
    "vec4 bilinear(vec2 q, uint base) {\n"
    "  ivec2 b = ivec2(floor(q));\n"
    "  vec2 f = q - floor(q) - 0.5;\n"
    "  ivec2 d = ivec2(f.x >= 0.0 ? 1 : -1, f.y >= 0.0 ? 1 : -1);\n"
    "  vec2 w = abs(f);\n"
    "  uint t10 = texel(b + ivec2(d.x, 0)); uint t01 = texel(b + ivec2(0, d.y)); uint t11 = texel(b + d);\n"
    "  float w00 = (1.0 - w.x) * (1.0 - w.y);\n"
    "  float w10 = w.x * (1.0 - w.y) * seen(t10);\n"
    "  float w01 = (1.0 - w.x) * w.y * seen(t01);\n"
    "  float w11 = w.x * w.y * seen(t11);\n"
    "  float total = w00 + w10 + w01 + w11;\n"
    "  vec3 c = colour_of(base) * w00 + colour_of(t10) * w10 + colour_of(t01) * w01 + colour_of(t11) * w11;\n"
    "  float stp = stp_of(base) * w00 + stp_of(t10) * w10 + stp_of(t01) * w01 + stp_of(t11) * w11;\n"
    "  return vec4(c / total, stp / total);\n"
    "}\n"
    // Box-filtered bilinear over the pixel's footprint, counting texels of the
    // base texel's STP only.
    "vec3 stable(vec2 q, uint base, vec2 dx, vec2 dy) {\n"
    "  if (length(dx) > 8.0) dx *= 8.0 / length(dx);\n"
    "  if (length(dy) > 8.0) dy *= 8.0 / length(dy);\n"
    "  int nx = clamp(int(ceil(length(dx))), 1, 4); int ny = clamp(int(ceil(length(dy))), 1, 4);\n"
    "  float bs = stp_of(base); vec3 sum = vec3(0.0); float weight = 0.0;\n"
    "  for (int i = 0; i < nx; ++i) for (int j = 0; j < ny; ++j) {\n"
    "    vec2 p = q + dx * ((float(i) + 0.5) / float(nx) - 0.5) + dy * ((float(j) + 0.5) / float(ny) - 0.5) - 0.5;\n"
    "    ivec2 b = ivec2(floor(p)); vec2 f = p - floor(p);\n"
    "    for (int k = 0; k < 4; ++k) {\n"
    "      ivec2 o = ivec2(k & 1, k >> 1);\n"
    "      uint t = texel(b + o);\n"
    "      float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);\n"
    "      if (t != 0u && stp_of(t) == bs) { sum += colour_of(t) * w; weight += w; }\n"
    "    }\n"
    "  }\n"
    "  return weight > 0.00001 ? sum / weight : colour_of(base);\n"
    "}\n"
    "float tdist(uint a, uint b) {\n"
    "  vec3 d = colour_of(a) - colour_of(b);\n"
    "  float y = dot(d, vec3(0.299, 0.587, 0.114));\n"
    "  float u = dot(d, vec3(-0.169, -0.331, 0.5));\n"
    "  float v = dot(d, vec3(0.5, -0.419, -0.081));\n"
    "  return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + ((a == 0u) != (b == 0u) ? 64.0 : 0.0);\n"
    "}\n"
    // Edge-directed upscaling (xBR-style corner blend).
    "vec3 edge_directed(vec2 uv, uint e, vec2 dx, vec2 dy) {\n"
    "  vec2 fw = abs(dx) + abs(dy);\n"
    "  if (max(fw.x, fw.y) >= 0.5) return colour_of(e);\n"
    "  ivec2 p = ivec2(floor(uv)); vec2 f = uv - floor(uv) - 0.5;\n"
    "  ivec2 s = ivec2(f.x >= 0.0 ? 1 : -1, f.y >= 0.0 ? 1 : -1);\n"
    "  vec2 l = abs(f) + 0.5;\n"
    "  uint F = texel(p + ivec2(s.x, 0)); uint H = texel(p + ivec2(0, s.y)); uint I = texel(p + s);\n"
    "  uint B = texel(p + ivec2(0, -s.y)); uint C = texel(p + ivec2(s.x, -s.y));\n"
    "  uint D = texel(p + ivec2(-s.x, 0)); uint G = texel(p + ivec2(-s.x, s.y));\n"
    "  uint F4 = texel(p + ivec2(2 * s.x, 0)); uint I4 = texel(p + ivec2(2 * s.x, s.y));\n"
    "  uint H5 = texel(p + ivec2(0, 2 * s.y)); uint I5 = texel(p + ivec2(s.x, 2 * s.y));\n"
    "  if (e == F || e == H) return colour_of(e);\n"
    "  float we = tdist(e, C) + tdist(e, G) + tdist(I, H5) + tdist(I, F4) + 4.0 * tdist(H, F);\n"
    "  float wi = tdist(H, D) + tdist(H, I5) + tdist(F, I4) + tdist(F, B) + 4.0 * tdist(e, I);\n"
    "  if (!(we < wi)) return colour_of(e);\n"
    "  uint P = tdist(e, F) <= tdist(e, H) ? F : H;\n"
    "  if (P == 0u) return colour_of(e);\n"
    "  return mix(colour_of(e), colour_of(P), clamp((l.x + l.y - 1.5) / max(fw.x + fw.y, 0.001) + 0.5, 0.0, 1.0));\n"
    "}\n"
    // Anisotropic level-of-detail: n box samples along the longer derivative.
    "vec3 lod(vec2 uv, vec3 c0, float stp0, vec2 dx, vec2 dy) {\n"
    "  float lx = length(dx); float ly = length(dy);\n"
    "  float major = max(lx, ly); float minor = max(min(lx, ly), 1.0);\n"
    "  if (major <= 1.0) return c0;\n"
    "  int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));\n"
    "  float box = max(minor, major / float(n));\n"
    "  int k = clamp(int(ceil(box)), 1, 8);\n"
    "  while (k > 1 && n * k * k > 64) --k;\n"
    "  vec2 axis = lx >= ly ? dx : dy;\n"
    "  vec2 bx = (lx < 0.000001 ? vec2(1.0, 0.0) : dx / lx) * box;\n"
    "  vec2 by = (ly < 0.000001 ? vec2(0.0, 1.0) : dy / ly) * box;\n"
    "  vec3 sum = vec3(0.0); float count = 0.0;\n"
    "  for (int t = 0; t < n; ++t) for (int i = 0; i < k; ++i) for (int j = 0; j < k; ++j) {\n"
    "    vec2 p = uv + axis * ((float(t) + 0.5) / float(n) - 0.5) + bx * ((float(i) + 0.5) / float(k) - 0.5)\n"
    "             + by * ((float(j) + 0.5) / float(k) - 0.5);\n"
    "    uint tt = texel(ivec2(floor(p)));\n"
    "    if (tt != 0u && stp_of(tt) == stp0) { sum += colour_of(tt); count += 1.0; }\n"
    "  }\n"
    "  return count > 0.0 ? sum / count : c0;\n"
    "}\n"
    // Replacement images. A texel position maps into the image through its
    // source rectangle (origin and extent in texels); without a window the
    // position is clamped to the primitive's limits, the fraction pinned to
    // the edge it was clamped to.
    "vec2 hd_pos(vec2 uv) {\n"
    "  ivec2 p = ivec2(floor(uv)) & 255; vec2 f = fract(uv);\n"
    "  if (windowed()) {\n"
    "    p = window_uv(p);\n"
    "  } else {\n"
    "    ivec2 c = clamp(p, v_limits.xy, v_limits.zw);\n"
    "    f = mix(f, vec2(0.0), vec2(greaterThan(c, p)));\n"
    "    f = mix(f, vec2(0.999), vec2(lessThan(c, p)));\n"
    "    p = c;\n"
    "  }\n"
    "  return (vec2(p) + f - v_hd_source.xy) / v_hd_source.zw;\n"
    "}\n"
    "vec4 hd_fetch(vec2 t) {\n"
    "  ivec2 n = textureSize(u_hd_texture, 0);\n"
    "  return texelFetch(u_hd_texture, clamp(ivec2(floor(t * vec2(n))), ivec2(0), n - 1), 0);\n"
    "}\n"
    // Filtered read kept half a replacement texel inside the limits.
    "vec4 hd_filtered(vec2 uv, vec2 dx, vec2 dy) {\n"
    "  vec2 n = vec2(textureSize(u_hd_texture, 0)); vec2 o = v_hd_source.xy; vec2 e = v_hd_source.zw;\n"
    "  vec2 lo = (vec2(v_limits.xy) - o) / e + 0.5 / n;\n"
    "  vec2 hi = max((vec2(v_limits.zw) + 1.0 - o) / e - 0.5 / n, lo);\n"
    "  return textureGrad(u_hd_texture, clamp((uv - o) / e, lo, hi), dx / e, dy / e);\n"
    "}\n"
    // Indexed image: red is an index into the draw's live palette. Up to
    // 4 x 4 nearest taps over the pixel's footprint; the opaque ones are
    // averaged, the first gives STP, fewer than half opaque discards.
    "vec3 hd_indexed(vec2 t, vec2 dx, vec2 dy, out bool stp) {\n"
    "  vec2 n = vec2(textureSize(u_hd_texture, 0));\n"
    "  vec2 tx = dx / v_hd_source.zw; vec2 ty = dy / v_hd_source.zw;\n"
    "  vec2 fp = (abs(tx) + abs(ty)) * n;\n"
    "  int k = clamp(int(ceil(max(max(fp.x, fp.y), 1.0))), 1, 4);\n"
    "  vec3 sum = vec3(0.0); int opaque = 0; stp = false;\n"
    "  for (int i = 0; i < k; ++i) for (int j = 0; j < k; ++j) {\n"
    "    vec4 r = hd_fetch(t + tx * ((float(i) + 0.5) / float(k) - 0.5) + ty * ((float(j) + 0.5) / float(k) - 0.5));\n"
    "    if (r.a < 0.5) continue;\n"
    "    uint w = word_at(u_palette, v_clut.x + int(round(r.r * 255.0)), v_clut.y);\n"
    "    if (opaque == 0) stp = (w & 0x8000u) != 0u;\n"
    "    sum += colour_of(w); ++opaque;\n"
    "  }\n"
    "  if (opaque * 2 < k * k) discard;\n"
    "  return sum / float(opaque);\n"
    "}\n"
    // The replacement's colour and STP by its mode (1 colour over the native
    // texel's cutout and STP, 2 cutout at half alpha, 4 alpha below one is
    // semi-transparent, 5 indexed, others semi-transparent up to 242/255).
    "vec3 hd_colour(vec2 uv, vec2 dx, vec2 dy, int sampling, out bool stp) {\n"
    "  vec2 t = hd_pos(uv);\n"
    "  if (v_hd_mode == 5) return hd_indexed(t, dx, dy, stp);\n"
    "  bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(256.0)));\n"
    "  vec4 r = (sampling != 0 && !windowed() && inside) ? hd_filtered(uv, dx, dy) : hd_fetch(t);\n"
    "  float a = r.a * 255.0;\n"
    "  if (v_hd_mode == 1) {\n"
    "    uint own = texel(ivec2(floor(uv)));\n"
    "    if (r.a == 0.0 || own == 0u) discard;\n"
    "    stp = (own & 0x8000u) != 0u;\n"
    "  } else if (v_hd_mode == 2) {\n"
    "    if (a < 127.5) discard;\n"
    "    stp = false;\n"
    "  } else if (v_hd_mode == 4) {\n"
    "    if (r.a == 0.0) discard;\n"
    "    stp = r.a < 1.0;\n"
    "  } else {\n"
    "    stp = a < 242.5;\n"
    "    if (r == vec4(0.0) || (!stp && r.rgb == vec3(0.0))) discard;\n"
    "  }\n"
    "  return r.rgb;\n"
    "}\n"
    "void main() {\n"
    "  if (u_skip_field >= 0 && (native_pos().y & 1) == u_skip_field) discard;\n"
    "  float s = 0.5 / (u_shift + 0.015625);\n"
    "  vec2 uv = v_uv + (dFdx(v_uv) + dFdy(v_uv)) * s * 0.015625;\n"
    "  vec2 dx = dFdx(uv); vec2 dy = dFdy(uv);\n"
    "  int sampling = v_filter & 15;\n"
    "  vec2 q = (sampling == 1 || sampling == 2) ? uv + u_shift : uv;\n"
    "  bool stp; vec3 sampled;\n"
    "  if (v_hd_mode != 0) {\n"
    "    sampled = hd_colour(uv, dx, dy, sampling, stp);\n"
    "  } else {\n"
    "    uint t = texel(ivec2(floor(q)));\n"
    "    if (t == 0u) discard;\n"
    "    stp = (t & 0x8000u) != 0u;\n"
    "    sampled = colour_of(t);\n"
    "    if (sampling == 1) { vec4 b = bilinear(q, t); sampled = b.rgb; stp = b.a >= 0.5; }\n"
    "    else if (sampling == 2) sampled = stable(q, t, dx, dy);\n"
    "    else if (sampling == 3) sampled = edge_directed(uv, t, dx, dy);\n"
    "    if ((v_filter & 16) != 0) sampled = lod(uv, sampled, stp ? 1.0 : 0.0, dx, dy);\n"
    "  }\n"
    "  int mode = (v_semi & 7) - 1;\n"
    "  if (u_bcls != 0) {\n"
    "    bool keep = u_bcls == 1 ? (v_b3d > 0.999 || (stp && (mode == 1 || mode == 3)))\n"
    "                            : !(stp && mode >= 0);\n"
    "    if (!keep) discard;\n"
    "    frag = vec4(0.0); blend_factor = vec4(0.0); return;\n"
    "  }\n"
    "  if (u_semipass == 1 && stp) discard;\n"
    "  if (u_semipass == 2 && !stp) discard;\n"
    "  vec3 c = sampled;\n"
    "  if (v_raw == 0) c = clamp(c * v_col * (255.0 / 128.0), 0.0, 1.0);\n"
    "  if ((v_semi & 8) != 0 && u_dither != 0) c = dither(c);\n"
    "  float dst = 0.0;\n"
    "  if (u_semimode == 4 && mode >= 0 && stp) {\n"
    "    dst = mode == 0 ? 0.5 : 1.0;\n"
    "    if (mode == 0) c *= 0.5;\n"
    "    if (mode == 3) c *= 0.25;\n"
    "  }\n"
    "  frag = vec4(c, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "  blend_factor = vec4(0.0, 0.0, 0.0, dst);\n"
    "}\n";

// Takes a_pos in grid units and maps 0 to 1024 across and 0 to 512 up onto the -1 to 1 clip range,
// so x 256 with no shift lands at -0.5. The target's size does not enter: the viewport decides how
// many pixels one unit covers, so the same vertices serve a native surface and an enlarged one. y
// is not flipped, so with an ordinary viewport row 0 is the lowest framebuffer row, and fragment
// shaders can index by gl_FragCoord without turning rows over. u_shift moves both axes and is also
// in grid units.
const char* const kGlBlitVs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Same mapping as kGlBlitVs, but for a target whose width need not be the full grid: u_xoff slides
// the wanted span to start at zero and u_xhalf is half its width, while the height stays at 512
// rows. For the span 320 to 832, u_xoff -320 and u_xhalf 256 put x 576 at 0, the middle. With
// u_xoff 0 and u_xhalf 512 the result equals kGlBlitVs. u_xhalf is a divisor and must not be zero.
// Unlike place(), this applies no stretch, so a stretched rectangle has to arrive with its stretch
// already in a_pos.
const char* const kGlBlitHiVs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift; uniform float u_xoff; uniform float u_xhalf;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0,\n"
    "                     0.0, 1.0);\n"
    "}\n";

// Each target pixel fetches one source texel without filtering, so alpha never mixes the STP flags
// of two texels. The division is an integer one: with u_src_div 4 and no offset, pixels 8 to 11
// all read texel 2, which enlarges a native source fourfold. u_src_off is added afterwards and so
// counts source texels; u_src_div must be at least 1. Passes 1 and 2 split opaque from STP texels,
// and other values copy both. The split tests the source's alpha, before u_maskset forces the
// output to 1, so forcing cannot move a texel into the other pass.
const char* const kGlCopyFs =
    "#version 330 core\n"
    "uniform sampler2D u_src; uniform int u_src_div; uniform ivec2 u_src_off;\n"
    "uniform int u_stp_pass; uniform int u_maskset;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  ivec2 p = ivec2(floor(gl_FragCoord.xy)) / u_src_div + u_src_off;\n"
    "  vec4 c = texelFetch(u_src, p, 0);\n"
    "  bool stp = c.a >= 0.5;\n"
    "  if (u_stp_pass == 1 && stp) discard;\n"
    "  if (u_stp_pass == 2 && !stp) discard;\n"
    "  frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "}\n";

// Covers the viewport with a single triangle built from gl_VertexID, so it reads no vertex
// attributes. IDs 0, 1 and 2 give p (0,0), (2,0) and (0,2), which become clip positions (-1,-1),
// (3,-1) and (-1,3); the parts beyond 1 are clipped away. The draw must therefore cover three
// vertices starting at ID 0, and the core profile still wants a vertex array object bound. One
// triangle has no diagonal seam, unlike a quad made of two. No coordinates are passed on, so a
// paired fragment shader has to work from gl_FragCoord, and the viewport and scissor choose which
// pixels it visits.
const char* const kGlFullVs =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Reduces each u_scale by u_scale block to one word by reading its lowest corner: at scale 4, word
// (3,5) comes from texel (12,20). Taking one texel rather than an average keeps STP a plain yes or
// no. Adding 0.5 before the shift by 3 rounds to the nearest 8-bit level, so both encodings made
// by basis() return their five-bit value: 20 is stored as 160 or about 164.5, and both shift down
// to 20. Without it, a level of 8 read back as 7.999 would become 0. The output is a uvec4, so the
// target needs an unsigned integer format.
const char* const kGlPackFs =
    "#version 330 core\n"
    "uniform sampler2D u_hr; uniform int u_scale;\n"
    "out uvec4 word;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_scale, 0);\n"
    "  uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;\n"
    "  word = uvec4(k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);\n"
    "}\n";

// Turns the source's STP flag into coverage: texels with alpha below one half are discarded, and a
// discarded fragment updates neither stencil nor depth, so the stencil operation set by the caller
// marks just the STP pixels. The colour written is zero and carries no meaning; colour writes have
// to be masked off if the attached colour is to survive. u_off is the source's origin in target
// pixels and is subtracted, the opposite sign to u_src_off in kGlCopyFs: with u_off.x 90, pixel
// 100 reads texel 10. There is no scale division, so source and target must share one scale, and
// pixels below u_off must not be drawn, as texelFetch outside the image is undefined.
const char* const kGlStencilFs =
    "#version 330 core\n"
    "uniform sampler2D u_src; uniform ivec2 u_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) - u_off, 0);\n"
    "  if (c.a < 0.5) discard;\n"
    "  frag = vec4(0.0);\n"
    "}\n";
