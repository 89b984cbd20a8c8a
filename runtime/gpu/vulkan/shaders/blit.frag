#version 450
// Copies source pixels into VRAM; alpha carries the mask bit.
layout(set = 0, binding = 0) uniform sampler2D u_source;
layout(location = 0) out vec4 out_colour;
layout(push_constant) uniform Push {
    float bias;
    int pass;
    int set_mask;
    int divisor;
    ivec2 source_offset;
    layout(offset = 32) ivec4 rect;
} pc;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) / pc.divisor + pc.source_offset;
    vec4 s = texelFetch(u_source, p, 0);
    bool mask = s.a >= 0.5;
    if (pc.pass == 1 && mask) discard;
    if (pc.pass == 2 && !mask) discard;
    out_colour = vec4(s.rgb, (mask || pc.set_mask != 0) ? 1.0 : 0.0);
}
