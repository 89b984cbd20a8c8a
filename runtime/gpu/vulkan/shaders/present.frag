#version 450
layout(set = 0, binding = 0) uniform sampler2D u_image;
layout(location = 0) in vec2 v_t;
layout(location = 0) out vec4 out_colour;
layout(push_constant) uniform Push {
    vec4 source;  // u min, v min, u max, v max
} pc;
void main() {
    out_colour = vec4(texture(u_image, mix(pc.source.xy, pc.source.zw, v_t)).rgb, 1.0);
}
