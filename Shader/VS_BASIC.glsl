#version 450 core
// A PMX vertex skinned by its deform type from the bone palette (register b3), then placed by the
// matrices of the material buffer (b5). Matrices arrive as the transposes of the row-vector
// matrices, which GLSL's column-major reading turns back into them, so p * M applies M as the
// row-vector code does.

layout(std140, binding = 2) uniform ModelBuffer {
    mat4 World;
    vec4 MaterialColour;
    vec4 One;
    uint TextureFlag;
    uint BoneCount;
} Model;
layout(std140, binding = 3) uniform BonePaletteBuffer {
    mat4 Bones[1024];
} Palette;
layout(std140, binding = 5) uniform MaterialBuffer {
    layout(offset = 0) mat4 WorldViewProjection;
    layout(offset = 64) mat4 WorldMatrix;
    layout(offset = 128) mat4 View;
} Material;

in vec3 POSITION;
in vec3 NORMAL;
in vec2 TEXCOORD;
in uint WAIT;
in uint BONE0;
in uint BONE1;
in uint BONE2;
in uint BONE3;
in float BONEWAIT0;
in float BONEWAIT1;
in float BONEWAIT2;
in float BONEWAIT3;
in vec3 SDEFR0;
in vec3 SDEFR1;

out vec3 vNormal;     // world space
out vec3 vViewNormal; // view space, for the sphere map
out vec3 vWorldPosition;
out vec2 vTexCoord;

const uint BDEF1 = 0u, BDEF2 = 1u, BDEF4 = 2u, SDEF = 3u;

// A bone the palette does not hold stays where it is.
mat4 Bone(uint index) {
    return index < min(Model.BoneCount, 1024u) ? Palette.Bones[index] : mat4(1.0);
}

// The rotation of a bone matrix as a quaternion (x, y, z, w), for the column-vector form R of its
// upper 3x3 (R * v equals v * M).
vec4 RotationOf(mat4 m) {
    mat3 r = transpose(mat3(m));
    // r[c][k] is row k, column c.
    float m00 = r[0][0], m11 = r[1][1], m22 = r[2][2];
    float trace = m00 + m11 + m22;
    vec4 q;
    if (trace > 0.0) {
        float s = sqrt(trace + 1.0) * 2.0;
        q = vec4((r[1][2] - r[2][1]) / s, (r[2][0] - r[0][2]) / s, (r[0][1] - r[1][0]) / s, 0.25 * s);
    } else if (m00 > m11 && m00 > m22) {
        float s = sqrt(1.0 + m00 - m11 - m22) * 2.0;
        q = vec4(0.25 * s, (r[1][0] + r[0][1]) / s, (r[2][0] + r[0][2]) / s, (r[1][2] - r[2][1]) / s);
    } else if (m11 > m22) {
        float s = sqrt(1.0 + m11 - m00 - m22) * 2.0;
        q = vec4((r[1][0] + r[0][1]) / s, 0.25 * s, (r[2][1] + r[1][2]) / s, (r[2][0] - r[0][2]) / s);
    } else {
        float s = sqrt(1.0 + m22 - m00 - m11) * 2.0;
        q = vec4((r[2][0] + r[0][2]) / s, (r[2][1] + r[1][2]) / s, 0.25 * s, (r[0][1] - r[1][0]) / s);
    }
    return normalize(q);
}

vec4 Slerp(vec4 a, vec4 b, float t) {
    float cosine = dot(a, b);
    if (cosine < 0.0) {
        b = -b;
        cosine = -cosine;
    }
    if (cosine > 0.9995)
        return normalize(mix(a, b, t));
    float angle = acos(cosine);
    return (sin((1.0 - t) * angle) * a + sin(t * angle) * b) / sin(angle);
}

vec3 Rotate(vec4 q, vec3 v) {
    return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v);
}

void main() {
    vec4 position = vec4(POSITION, 1.0);
    vec3 skinnedPosition;
    vec3 skinnedNormal;
    if (WAIT == SDEF) {
        // The two bones' rotations are blended as rotations about the deform centre C, which
        // keeps the volume that a linear blend of the matrices loses at a bent joint.
        float w0 = BONEWAIT0, w1 = 1.0 - BONEWAIT0;
        vec3 c = vec3(BONEWAIT1, BONEWAIT2, BONEWAIT3);
        mat4 m0 = Bone(BONE0), m1 = Bone(BONE1);
        vec3 rw = SDEFR0 * w0 + SDEFR1 * w1;
        vec3 cr0 = (c + (c + SDEFR0 - rw)) * 0.5;
        vec3 cr1 = (c + (c + SDEFR1 - rw)) * 0.5;
        vec4 q = Slerp(RotationOf(m0), RotationOf(m1), w1);
        skinnedPosition = Rotate(q, POSITION - c) + (vec4(cr0, 1.0) * m0).xyz * w0 +
                          (vec4(cr1, 1.0) * m1).xyz * w1;
        skinnedNormal = Rotate(q, NORMAL);
    } else {
        mat4 m;
        if (WAIT == BDEF2)
            m = Bone(BONE0) * BONEWAIT0 + Bone(BONE1) * (1.0 - BONEWAIT0);
        else if (WAIT == BDEF4)
            m = Bone(BONE0) * BONEWAIT0 + Bone(BONE1) * BONEWAIT1 + Bone(BONE2) * BONEWAIT2 +
                Bone(BONE3) * BONEWAIT3;
        else
            m = Bone(BONE0);
        skinnedPosition = (position * m).xyz;
        skinnedNormal = NORMAL * mat3(m);
    }
    vec4 skinned = vec4(skinnedPosition, 1.0);
    gl_Position = skinned * Material.WorldViewProjection;
    vWorldPosition = (skinned * Material.WorldMatrix).xyz;
    vNormal = skinnedNormal * mat3(Material.WorldMatrix);
    vViewNormal = vNormal * mat3(Material.View);
    vTexCoord = TEXCOORD;
}
