#version 450 core
// Position, normal and texture coordinate (the simple vertex layout) through the world, view and
// projection matrices. Matrices arrive as the transposes of the row-vector matrices, which GLSL's
// column-major reading turns back into them, so p * M applies M as the row-vector code does.

layout(std140, binding = 0) uniform ViewBuffer {
    mat4 View;
};
layout(std140, binding = 1) uniform ProjectionBuffer {
    mat4 Projection;
};
layout(std140, binding = 2) uniform ModelBuffer {
    mat4 World;
    vec4 Colour;
    vec4 Scale;
    uint TextureFlag;
};

in vec3 POSITION;
in vec3 NORMAL;
in vec2 TEXCOORD;

out vec3 vNormal;
out vec2 vTexCoord;

void main() {
    gl_Position = vec4(POSITION, 1.0) * World * View * Projection;
    vNormal = NORMAL * mat3(World);
    vTexCoord = TEXCOORD;
}
