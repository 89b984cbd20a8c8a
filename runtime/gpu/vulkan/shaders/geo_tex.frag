#version 450
// Samples VRAM in its own 16-bit format: CLUT lookups, texture windows and
// mask bits match the console whatever the internal scale.
layout(set = 0, binding = 0) uniform usampler2D u_vram;

layout(location = 0) noperspective in vec2 v_uv_affine;
layout(location = 1) noperspective in vec4 v_colour;
layout(location = 2) flat in int v_perspective;
layout(location = 3) flat in ivec2 v_page;
layout(location = 4) flat in ivec2 v_clut;
layout(location = 5) flat in ivec2 v_depth_raw;
layout(location = 6) flat in vec4 v_clamp;
layout(location = 7) in vec2 v_uv_perspective;

layout(location = 0) out vec4 out_colour;

layout(push_constant) uniform Push {
    float bias;
    float x_offset;
    float half_width;
    int texel_pass;
    int set_mask;
    layout(offset = 32) ivec4 window;
} pc;
// Whether texels are blended: fixed per pipeline.
layout(constant_id = 0) const bool kFilter = false;

uint vram_at(int x, int y) {
    return texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r;
}

uint texel(int u, int v) {
    u &= 255;
    v &= 255;
    if (pc.window.x != 0 || pc.window.y != 0) {
        u = (u & ~(pc.window.x * 8)) | ((pc.window.z & pc.window.x) * 8);
        v = (v & ~(pc.window.y * 8)) | ((pc.window.w & pc.window.y) * 8);
    } else {
        u = clamp(u, int(v_clamp.x), int(v_clamp.z));
        v = clamp(v, int(v_clamp.y), int(v_clamp.w));
    }
    int depth = v_depth_raw.x;
    if (depth == 0) {
        uint word = vram_at(v_page.x + (u >> 2), v_page.y + v);
        int index = int((word >> uint((u & 3) * 4)) & 15u);
        return vram_at(v_clut.x + index, v_clut.y);
    }
    if (depth == 1) {
        uint word = vram_at(v_page.x + (u >> 1), v_page.y + v);
        int index = int((word >> uint((u & 1) * 8)) & 255u);
        return vram_at(v_clut.x + index, v_clut.y);
    }
    return vram_at(v_page.x + u, v_page.y + v);
}

vec3 texel_colour(uint t) {
    return vec3(float(t & 31u), float((t >> 5) & 31u), float((t >> 10) & 31u)) / 31.0;
}

void main() {
    vec2 uv = v_perspective != 0 ? v_uv_perspective : v_uv_affine;
    vec3 colour;
    uint mask;
    if (!kFilter) {
        uint t = texel(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u) discard;
        colour = texel_colour(t);
        mask = (t >> 15) & 1u;
    } else {
        uv += vec2(pc.bias);
        int iu = int(floor(uv.x));
        int iv = int(floor(uv.y));
        float fu = uv.x - float(iu) - 0.5;
        float fv = uv.y - float(iv) - 0.5;
        int su = fu < 0.0 ? -1 : 1;
        int sv = fv < 0.0 ? -1 : 1;
        float a = abs(fu);
        float b = abs(fv);
        uint t00 = texel(iu, iv);
        if (t00 == 0u) discard;
        uint t10 = texel(iu + su, iv);
        uint t01 = texel(iu, iv + sv);
        uint t11 = texel(iu + su, iv + sv);
        float w00 = (1.0 - a) * (1.0 - b);
        float w10 = t10 == 0u ? 0.0 : a * (1.0 - b);
        float w01 = t01 == 0u ? 0.0 : (1.0 - a) * b;
        float w11 = t11 == 0u ? 0.0 : a * b;
        float total = w00 + w10 + w01 + w11;
        colour = (w00 * texel_colour(t00) + w10 * texel_colour(t10) + w01 * texel_colour(t01) +
                  w11 * texel_colour(t11)) / total;
        float bits = w00 * float((t00 >> 15) & 1u) + w10 * float((t10 >> 15) & 1u) +
                     w01 * float((t01 >> 15) & 1u) + w11 * float((t11 >> 15) & 1u);
        mask = bits / total >= 0.5 ? 1u : 0u;
    }
    if (pc.texel_pass == 1 && mask == 1u) discard;
    if (pc.texel_pass == 2 && mask == 0u) discard;
    if (v_depth_raw.y == 0) colour = clamp(colour * v_colour.rgb * 2.0, 0.0, 1.0);
    float alpha = (mask == 1u || pc.set_mask == 1) ? 1.0 : 0.0;
    out_colour = vec4(colour, alpha);
}
