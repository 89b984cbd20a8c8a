#version 450
// Textured primitives. Texture coordinates are texels within the page; the
// page, palette, depth and clamp rectangle are constant over a primitive.
layout(location = 0) in vec2 in_pos;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in vec2 in_page;
layout(location = 4) in vec2 in_clut;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_raw;
layout(location = 7) in vec4 in_clamp;
layout(location = 8) in float in_q;

layout(location = 0) noperspective out vec2 v_uv_affine;
layout(location = 1) noperspective out vec4 v_colour;
layout(location = 2) flat out int v_perspective;
layout(location = 3) flat out ivec2 v_page;
layout(location = 4) flat out ivec2 v_clut;
layout(location = 5) flat out ivec2 v_depth_raw;
layout(location = 6) flat out vec4 v_clamp;
layout(location = 7) out vec2 v_uv_perspective;

layout(push_constant) uniform Push {
    float bias;
    float x_offset;
    float half_width;
} pc;

void main() {
    vec2 clip = vec2((in_pos.x + pc.bias + pc.x_offset) / pc.half_width - 1.0,
                     (in_pos.y + pc.bias) / 256.0 - 1.0);
    if (in_q > 0.0) {
        float w = 1.0 / in_q;
        gl_Position = vec4(clip * w, 0.0, w);
    } else {
        gl_Position = vec4(clip, 0.0, 1.0);
    }
    v_uv_affine = in_uv;
    v_uv_perspective = in_uv;
    v_colour = in_colour;
    v_perspective = in_q > 0.0 ? 1 : 0;
    v_page = ivec2(in_page + 0.5);
    v_clut = ivec2(in_clut + 0.5);
    v_depth_raw = ivec2(int(in_depth + 0.5), int(in_raw + 0.5));
    v_clamp = floor(in_clamp + 0.5);
}
