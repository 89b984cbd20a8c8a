#version 450
layout(set = 0, binding = 0) uniform sampler2D u_image;
layout(location = 0) in vec2 v_t;
layout(location = 0) out vec4 out_colour;
layout(push_constant) uniform Push {
    vec4 source;  // u min, v min, u max, v max
    int linear;
} pc;
// The surfaces hold 5-bit steps (k x 8 or k x 255 / 31); the window gets the
// console's expansion (k << 3) | (k >> 2) of each texel, and filtering
// blends expanded texels.
vec3 expand5(vec3 c) {
    uvec3 k = uvec3(c * 255.0 + 0.5) >> 3u;
    return vec3((k << 3u) | (k >> 2u)) / 255.0;
}
vec3 fetch5(ivec2 p, ivec2 size) {
    return expand5(texelFetch(u_image, clamp(p, ivec2(0), size - 1), 0).rgb);
}
void main() {
    ivec2 size = textureSize(u_image, 0);
    vec2 t = mix(pc.source.xy, pc.source.zw, v_t) * vec2(size);
    vec3 c;
    if (pc.linear == 0) {
        c = fetch5(ivec2(floor(t)), size);
    } else {
        t -= 0.5;
        ivec2 i = ivec2(floor(t));
        vec2 f = t - floor(t);
        vec3 top = mix(fetch5(i, size), fetch5(i + ivec2(1, 0), size), f.x);
        vec3 bottom = mix(fetch5(i + ivec2(0, 1), size), fetch5(i + ivec2(1, 1), size), f.x);
        c = mix(top, bottom, f.y);
    }
    out_colour = vec4(c, 1.0);
}
