#version 450 core
// A PMX material lit by one directional light: ambient and diffuse with the material's colours,
// times its texture; then the sphere map (added or multiplied), the toon ramp looked up by how far
// the surface turns from the light (a half-Lambert term without a toon), and the specular
// highlight.

layout(std140, binding = 2) uniform ModelBufferPixel {
    mat4 World;
    vec4 MaterialColour;
    vec4 One;
    uint TextureFlag;
    uint BoneCount;
} Model;
layout(std140, binding = 5) uniform MaterialBufferPixel {
    layout(offset = 256) vec3 LightDirection;
    layout(offset = 272) vec3 EyePosition;
    layout(offset = 288) vec4 Diffuse;
    layout(offset = 304) vec3 Ambient;
    layout(offset = 336) vec3 Specular;
    layout(offset = 348) float Power;
    layout(offset = 400) vec3 LightDiffuse;
    layout(offset = 416) vec3 LightAmbient;
    layout(offset = 432) vec3 LightSpecular;
    layout(offset = 512) uint SphereSubTexture;
    layout(offset = 524) uint SphereAdd;
    layout(offset = 528) uint HasTexture;
    layout(offset = 532) uint HasSphere;
    layout(offset = 536) uint HasToon;
} Material;
layout(binding = 0) uniform sampler2D Texture;
layout(binding = 1) uniform sampler2D Toon;
layout(binding = 2) uniform sampler2D Sphere;

in vec3 vNormal;
in vec3 vViewNormal;
in vec3 vWorldPosition;
in vec2 vTexCoord;

out vec4 Target0;

// The ramp's coordinate held between its first and last texel centres: the ramp is sampled with
// wrapping, and past a centre its top and bottom rows would blend into each other.
float ToonRow(float v) {
    float halfTexel = 0.5 / float(textureSize(Toon, 0).y);
    return clamp(v, halfTexel, 1.0 - halfTexel);
}

void main() {
    vec3 normal = normalize(vNormal);
    vec3 toLight = -normalize(Material.LightDirection);
    float facing = dot(normal, toLight);
    // Half-Lambert without a toon ramp, so that the side away from the light keeps its colours.
    float lambert = Material.HasToon != 0u ? 1.0 : 0.5 + 0.5 * facing;
    vec4 colour = vec4(clamp(Material.Ambient * Material.LightAmbient + Material.Diffuse.rgb * Material.LightDiffuse * lambert, 0.0, 1.0), Material.Diffuse.a);
    if (Material.HasTexture != 0u)
        colour *= texture(Texture, vTexCoord);
    if (Material.HasSphere != 0u) {
        vec2 sphereCoord = Material.SphereSubTexture != 0u ? vTexCoord
                                                  : normalize(vViewNormal).xy * vec2(0.5, -0.5) + 0.5;
        vec4 sphere = texture(Sphere, sphereCoord);
        if (Material.SphereAdd != 0u)
            colour.rgb += sphere.rgb;
        else
            colour.rgb *= sphere.rgb;
    }
    if (Material.HasToon != 0u)
        colour.rgb *= texture(Toon, vec2(0.5, ToonRow(0.5 - facing * 0.5))).rgb;
    if (Material.Power > 0.0) {
        vec3 halfway = normalize(normalize(Material.EyePosition - vWorldPosition) + toLight);
        colour.rgb += Material.Specular * Material.LightSpecular * pow(max(dot(normal, halfway), 0.0), Material.Power);
    }
    Target0 = clamp(colour, 0.0, 1.0);
}
