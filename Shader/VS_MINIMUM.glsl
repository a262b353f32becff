#version 450 core
// Positions only (the minimum vertex layout) through the world, view and projection matrices. The
// world position is scaled by the model block's scale vector (a tenth of the pass's scale factor),
// as the model meshes are: the view's translation arrives in tenths of the scene's units, so a
// drawable stands where the mesh stands. Matrices arrive as the transposes of the row-vector
// matrices, so p * M applies M as the row-vector code does.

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
    vec4 world = vec4(POSITION, 1.0) * Model.World;
    world.xyz *= Model.Scale.xyz;
    gl_Position = world * View.Matrix * Projection.Matrix;
}
