#include "Direct3DUtil/StreamOutput.h"

#include <cmath>
#include <cstring>

namespace Direct3DUtil {

namespace {

bool IsSideValid(uint32_t side, uint32_t largest) {
    return side % 2 == 0 && side >= MinStreamFrameSide && side <= largest;
}

// How far a phone's rotation may be from an exact one: its floats are rounded, often more than once.
constexpr float RotationTolerance = 1e-2f;

bool IsNear(float value, float expected) {
    return std::fabs(value - expected) <= RotationTolerance;
}

} // namespace

BOOL IsStreamFrameSizeValid(uint32_t width, uint32_t height) {
    return IsSideValid(width, MaxStreamFrameWidth) && IsSideValid(height, MaxStreamFrameHeight);
}

void PackMappedRows(uint8_t* target, const uint8_t* source, uint32_t width, uint32_t height,
                    uint32_t rowPitch) {
    const size_t rowBytes = size_t{width} * 4;
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(target + row * rowBytes, source + size_t{row} * rowPitch, rowBytes);
}

Platform::Matrix StreamEyeOffset(BOOL leftEye, float eyeSeparation, float toeInDegrees) {
    const float sign = leftEye ? 1.0f : -1.0f;
    const float theta = sign * toeInDegrees * Platform::Pi / 360.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    // Rows (cos, 0, -sin), (0, 1, 0), (sin, 0, cos): the turn the stream's eye cameras are given.
    const Platform::Matrix turn = Platform::MatrixSet(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    const Platform::Matrix shift = Platform::MatrixTranslation(sign * eyeSeparation / 2, 0, 0);
    return Platform::MatrixMultiply(shift, turn);
}

Platform::Matrix PhoneHeadPoseToView(const Platform::Matrix& phonePose) {
    // The swap is its own inverse.
    const Platform::Matrix swapYZ = Platform::MatrixSet(1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1);
    return Platform::MatrixMultiply(Platform::MatrixMultiply(swapYZ, phonePose), swapYZ);
}

bool IsRotationMatrix(const Platform::Float4x4& m) {
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    for (int i = 0; i < 3; ++i)
        if (!IsNear(m.m[i][3], 0) || !IsNear(m.m[3][i], 0))
            return false;
    if (!IsNear(m.m[3][3], 1))
        return false;
    // Rows of unit length and at right angles to each other, turning the right way round.
    const auto dot = [&](int a, int b) {
        return m.m[a][0] * m.m[b][0] + m.m[a][1] * m.m[b][1] + m.m[a][2] * m.m[b][2];
    };
    for (int a = 0; a < 3; ++a)
        for (int b = a; b < 3; ++b)
            if (!IsNear(dot(a, b), a == b ? 1.0f : 0.0f))
                return false;
    const float determinant = m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                              m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                              m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
    return IsNear(determinant, 1);
}

} // namespace Direct3DUtil
