#version 450 core
// The drawable's colour, unlit: markers and debug bodies show as flat translucent or opaque solids.

layout(std140, binding = 2) uniform PixelModelBuffer {
    mat4 World;
    vec4 Colour;
    vec4 Scale;
    uint TextureFlag;
} Model;

out vec4 Target0;

void main() {
    Target0 = Model.Colour;
}
