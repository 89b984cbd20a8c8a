#version 450
// One triangle covering the viewport; t runs from 0 to 1 over the visible part.
layout(location = 0) out vec2 v_t;
void main() {
    vec2 t = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    gl_Position = vec4(t * 2.0 - 1.0, 0.0, 1.0);
    v_t = t;
}
