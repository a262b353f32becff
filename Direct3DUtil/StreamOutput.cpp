#include "Direct3DUtil/StreamOutput.h"

#include <cmath>
#include <cstring>

namespace Direct3DUtil {

namespace {

bool IsSideValid(uint32_t side) {
    return side % 2 == 0 && side >= MinStreamFrameSide && side <= MaxStreamFrameSide;
}

} // namespace

BOOL IsStreamFrameSizeValid(uint32_t width, uint32_t height) {
    return IsSideValid(width) && IsSideValid(height);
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

bool IsMatrixFinite(const Platform::Float4x4& m) {
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

} // namespace Direct3DUtil
