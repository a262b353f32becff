#version 450 core
// Position, normal and texture coordinate (the simple vertex layout) through the world, view and
// projection matrices, the world position scaled by the model block's scale vector as in VS_MINIMUM,
// so that the drawable shares the model meshes' scale. Matrices arrive as the transposes of the row-vector matrices, which GLSL's
// column-major reading turns back into them, so p * M applies M as the row-vector code does.
// Blocks carry instance names: the stages of one program share one namespace for bare members.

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
in vec3 NORMAL;
in vec2 TEXCOORD;

out vec3 vNormal;
out vec2 vTexCoord;

void main() {
    vec4 world = vec4(POSITION, 1.0) * Model.World;
    world.xyz *= Model.Scale.xyz;
    gl_Position = world * View.Matrix * Projection.Matrix;
    vNormal = NORMAL * mat3(Model.World);
    vTexCoord = TEXCOORD;
}
