#version 450 core
// Positions only (the minimum vertex layout) through the world, view and projection matrices. The
// drawable's scale factor (the fourth component of the model block's scale vector) scales the scene
// about the camera in view space, so a zoomed pass draws the drawable larger without moving the eye.
// Matrices arrive as the transposes of the row-vector matrices, so p * M applies M as the row-vector
// code does.

layout(std140, binding = 0) uniform ViewBuffer {
    mat4 Matrix;
} View;
layout(std140, binding = 1) uniform ProjectionBuffer {
    mat4 Matrix;
} Projection;
layout(std140, binding = 2) uniform ModelBuffer {
    mat4 World;
    vec4 Colour;
    vec4 Scale;
    uint TextureFlag;
} Model;

in vec3 POSITION;

void main() {
    vec4 viewPosition = vec4(POSITION, 1.0) * Model.World * View.Matrix;
    viewPosition.xyz *= Model.Scale.w;
    gl_Position = viewPosition * Projection.Matrix;
}
