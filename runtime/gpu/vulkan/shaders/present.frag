#version 450
layout(set = 0, binding = 0) uniform sampler2D u_image;
layout(location = 0) in vec2 v_t;
layout(location = 0) out vec4 out_colour;
layout(push_constant) uniform Push {
    vec4 source;  // u min, v min, u max, v max
} pc;
// Whether texels are blended: fixed per pipeline, since a software Vulkan
// driver runs both sides of a branch on a push constant for every pixel.
layout(constant_id = 0) const bool kLinear = false;
// The surfaces hold 5-bit steps (k x 8 or k x 255 / 31); the window gets the
// console's expansion (k << 3) | (k >> 2) of each texel, and filtering
// blends expanded texels. The step is floor(v / 8) of the stored byte v,
// worked in floats (exact for every byte): a software Vulkan driver runs this
// for every window pixel, and integer conversions cost it more than the
// fetches.
vec4 expand5(vec4 c) {
    vec4 k = floor(c * 31.875 + 0.0625);
    return (k * 8.0 + floor(k * 0.25)) / 255.0;
}
void main() {
    ivec2 size = textureSize(u_image, 0);
    vec2 t = mix(pc.source.xy, pc.source.zw, v_t) * vec2(size);
    vec3 c;
    if (!kLinear) {
        c = expand5(texelFetch(u_image, clamp(ivec2(floor(t)), ivec2(0), size - 1), 0)).rgb;
    } else {
        // The 2x2 texels around t, one channel per gather, taken at their
        // shared corner; the gathers return (i, j+1), (i+1, j+1), (i+1, j),
        // (i, j). t stays half a texel inside the source, so that the
        // picture's edge texels blend with themselves, not with the image
        // around the source.
        t = clamp(t, pc.source.xy * vec2(size) + 0.5, pc.source.zw * vec2(size) - 0.5);
        t -= 0.5;
        vec2 i = floor(t);
        vec2 f = t - i;
        vec2 corner = (i + 1.0) / vec2(size);
        vec4 r = expand5(textureGather(u_image, corner, 0));
        vec4 g = expand5(textureGather(u_image, corner, 1));
        vec4 b = expand5(textureGather(u_image, corner, 2));
        vec3 top = mix(vec3(r.w, g.w, b.w), vec3(r.z, g.z, b.z), f.x);
        vec3 bottom = mix(vec3(r.x, g.x, b.x), vec3(r.y, g.y, b.y), f.x);
        c = mix(top, bottom, f.y);
    }
    out_colour = vec4(c, 1.0);
}
