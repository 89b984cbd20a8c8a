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
    "  v_b3d = sz > 0.5 ? 1.0 : 0.0;\n"
    "}\n";

const char* const kGlTexFs =
    "#version 330 core\n"
    "smooth in vec2 v_uv;\n"
    "smooth in vec3 v_col;\n"
    "flat in ivec2 v_tpage; flat in ivec2 v_clut; flat in int v_depth; flat in int v_raw;\n"
    "flat in ivec4 v_limits; flat in int v_semi; flat in int v_twin; flat in int v_filter;\n"
    "in float v_b3d;\n"
    "uniform usampler2D u_vram; uniform usampler2D u_palette; uniform sampler2D u_hd_texture;\n"
    "uniform int u_semipass; uniform int u_semimode; uniform int u_maskset; uniform int u_aniso;\n" GL_PRIM_FS_COMMON
    "out vec4 frag;\n"
    "out vec4 blend_factor;\n"
    "uint word_at(usampler2D t, int x, int y) { return texelFetch(t, ivec2(x & 1023, y & 511), 0).r; }\n"
    "uint texel(ivec2 uv) {\n"
    "  uv &= 255;\n"
    "  int mx = v_twin & 31; int my = (v_twin >> 5) & 31;\n"
    "  int ox = (v_twin >> 10) & 31; int oy = (v_twin >> 15) & 31;\n"
    "  if (mx != 0 || my != 0) {\n"
    "    uv.x = (uv.x & ~(mx * 8)) | ((ox & mx) * 8);\n"
    "    uv.y = (uv.y & ~(my * 8)) | ((oy & my) * 8);\n"
    "  } else {\n"
    "    uv = clamp(uv, v_limits.xy, v_limits.zw);\n"
    "  }\n"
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
    "void main() {\n"
    "  if (u_skip_field >= 0 && (native_pos().y & 1) == u_skip_field) discard;\n"
    "  float s = 0.5 / (u_shift + 0.015625);\n"
    "  vec2 uv = v_uv + (dFdx(v_uv) + dFdy(v_uv)) * s * 0.015625;\n"
    "  uint t = texel(ivec2(floor(uv)));\n"
    "  if (t == 0u) discard;\n"
    "  bool stp = (t & 0x8000u) != 0u;\n"
    "  int mode = (v_semi & 7) - 1;\n"
    "  if (u_bcls != 0) {\n"
    "    bool keep = u_bcls == 1 ? (v_b3d > 0.999 || (stp && (mode == 1 || mode == 3)))\n"
    "                            : !(stp && mode >= 0);\n"
    "    if (!keep) discard;\n"
    "    frag = vec4(0.0); blend_factor = vec4(0.0); return;\n"
    "  }\n"
    "  if (u_semipass == 1 && stp) discard;\n"
    "  if (u_semipass == 2 && !stp) discard;\n"
    "  vec3 c = basis(vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)));\n"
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

const char* const kGlBlitVs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

const char* const kGlBlitHiVs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "uniform float u_shift; uniform float u_xoff; uniform float u_xhalf;\n"
    "void main() {\n"
    "  gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0,\n"
    "                     0.0, 1.0);\n"
    "}\n";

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

const char* const kGlFullVs =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

const char* const kGlPackFs =
    "#version 330 core\n"
    "uniform sampler2D u_hr; uniform int u_scale;\n"
    "out uvec4 word;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_scale, 0);\n"
    "  uvec3 k = uvec3(c.rgb * 255.0 + 0.5) >> 3u;\n"
    "  word = uvec4(k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);\n"
    "}\n";

const char* const kGlStencilFs =
    "#version 330 core\n"
    "uniform sampler2D u_src; uniform ivec2 u_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) - u_off, 0);\n"
    "  if (c.a < 0.5) discard;\n"
    "  frag = vec4(0.0);\n"
    "}\n";
