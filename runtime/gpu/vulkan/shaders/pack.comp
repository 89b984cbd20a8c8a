#version 450
// Converts the top-left sample of each scaled block back into a 16-bit VRAM
// pixel of the raw mirror.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform sampler2D u_vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D u_raw;
layout(push_constant) uniform Push {
    int scale;
    int first_x;
    int first_y;
} pc;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.first_x, pc.first_y);
    if (p.x >= 1024 || p.y >= 512) return;
    vec4 c = texelFetch(u_vram, p * pc.scale, 0);
    uint r = uint(c.r * 255.0 + 0.5) >> 3;
    uint g = uint(c.g * 255.0 + 0.5) >> 3;
    uint b = uint(c.b * 255.0 + 0.5) >> 3;
    uint value = r | (g << 5) | (b << 10) | (c.a >= 0.5 ? 32768u : 0u);
    imageStore(u_raw, p, uvec4(value, 0u, 0u, 0u));
}
