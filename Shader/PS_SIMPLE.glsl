#version 450 core
// The model colour, times the texture in register t0 (sampler s0) when the texture flag is set.

layout(std140, binding = 2) uniform PixelModelBuffer {
    mat4 World;
    vec4 Colour;
    vec4 Scale;
    uint TextureFlag;
} Model;
layout(binding = 0) uniform sampler2D Texture0;

in vec3 vNormal;
in vec2 vTexCoord;

out vec4 Target0;

void main() {
    Target0 = Model.TextureFlag != 0u ? Model.Colour * texture(Texture0, vTexCoord) : Model.Colour;
}
