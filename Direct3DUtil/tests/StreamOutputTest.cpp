/*
 * Checks the arithmetic behind streamed frames: which frame sizes are accepted, how mapped texture
 * rows are packed, where the two eyes sit and how a phone's head pose becomes a view matrix. The
 * functions are called directly with plain values, so no device is needed.
 */
#include "Direct3DUtil/StreamOutput.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace Direct3DUtil;

TEST(StreamFrameSize, OnlyEvenSidesFrom16To5120x2560AreTaken) {
    struct Case {
        uint32_t width, height;
        BOOL valid;
    };
    // Each refused case breaks one rule, an odd side or one out of range, apart from the zero
    // sizes. 0xFFFFFFFE is even, so it must fall to the upper limit, and arithmetic that wraps
    // round would let it through.
    const Case cases[] = {
        {1000, 720, 1}, {16, 16, 1},    {5120, 2560, 1}, {1001, 720, 0}, {1000, 721, 0},       {14, 720, 0},
        {5122, 720, 0}, {720, 2562, 0}, {1280, 0, 0},    {0, 0, 0},      {0xFFFFFFFE, 720, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStreamFrameSizeValid(c.width, c.height), c.valid) << c.width << " x " << c.height;
}

TEST(StreamFrameRows, PaddedRowsArePackedWithoutSkew) {
    constexpr uint32_t Width = 3, Height = 4, Pitch = 64; // a row alignment larger than a row
    std::vector<uint8_t> mapped(Pitch * Height, 0xEE);
    // The value y * 16 + i names both row and column, since i stays below 12, and its largest is
    // 59. The 0xEE of the padding can therefore not pass for pixel data: copying without regard to
    // the pitch would put it at byte 12, where row 1 belongs.
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t i = 0; i < Width * 4; ++i)
            mapped[y * Pitch + i] = static_cast<uint8_t>(y * 16 + i);
    std::vector<uint8_t> packed(Width * Height * 4);

    PackMappedRows(packed.data(), mapped.data(), Width, Height, Pitch);

    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t i = 0; i < Width * 4; ++i)
            EXPECT_EQ(packed[y * Width * 4 + i], y * 16 + i) << "row " << y;
}

// Elements of a Matrix are read after storing it; translation then stands in m[3], as vectors are
// rows.
Platform::Float4x4 Stored(const Platform::Matrix& m) {
    Platform::Float4x4 values;
    Platform::StoreFloat4x4(&values, m);
    return values;
}

TEST(StreamEyes, EyesSitHalfTheSeparationApartAndTurnOppositeWays) {
    // The first argument is 1 for the left eye and 0 for the right.
    const auto left = Stored(StreamEyeOffset(1, 0.8f, 0.0f));
    const auto right = Stored(StreamEyeOffset(0, 0.8f, 0.0f));
    EXPECT_FLOAT_EQ(left.m[3][0], 0.4f);
    EXPECT_FLOAT_EQ(right.m[3][0], -0.4f);

    // A toe-in of 10 degrees turns each eye by 5 degrees about Y, the left one by +.
    const auto turnedLeft = Stored(StreamEyeOffset(1, 0.0f, 10.0f));
    const auto turnedRight = Stored(StreamEyeOffset(0, 0.0f, 10.0f));
    const float half = 5.0f * Platform::Pi / 180.0f;
    // With row vectors a positive turn about Y puts minus the sine in m[0][2], so the opposite
    // signs here show opposite turns.
    EXPECT_NEAR(turnedLeft.m[0][2], -std::sin(half), 1e-6);
    EXPECT_NEAR(turnedRight.m[0][2], std::sin(half), 1e-6);
    EXPECT_NEAR(turnedLeft.m[0][0], std::cos(half), 1e-6);
}

TEST(PhoneHeadPose, AxesYAndZAreSwappedAndOnlyRotationsAreTaken) {
    const Platform::Matrix upAlongZ = Platform::MatrixTranslation(1, 2, 3);
    const auto view = Stored(PhoneHeadPoseToView(upAlongZ));
    EXPECT_FLOAT_EQ(view.m[3][0], 1);
    EXPECT_FLOAT_EQ(view.m[3][1], 3);
    EXPECT_FLOAT_EQ(view.m[3][2], 2);

    const Platform::Matrix turn = Platform::MatrixRotationRollPitchYaw(0.3f, -1.2f, 2.0f);
    // Rounded to four digits, as a client that prints its numbers might send them.
    Platform::Float4x4 rounded = Stored(turn);
    // Rounding moves an element by up to 0.00005, so the check needs a tolerance above that.
    for (auto& row : rounded.m)
        for (float& value : row)
            value = std::round(value * 1e4f) / 1e4f;
    const struct {
        const char* name;
        Platform::Float4x4 pose;
        bool taken;
    } cases[] = {
        {"identity", Stored(Platform::MatrixIdentity()), true},
        {"turn", Stored(turn), true},
        {"rounded turn", rounded, true},
        {"moved", Stored(upAlongZ), false},
        {"not a number", Stored(Platform::MatrixTranslation(0, NAN, 0)), false},
        {"infinite scale", Stored(Platform::MatrixScaling(INFINITY, 1, 1)), false},
        {"halved", Stored(Platform::MatrixScaling(0.5f, 0.5f, 0.5f)), false},
        {"mirrored", Stored(Platform::MatrixScaling(-1, 1, 1)), false},
        {"zero", Platform::Float4x4{}, false},
    };
    // A mirror still has perpendicular rows of unit length; its determinant of -1 is what tells it
    // from a rotation. The moved pose has a perfect rotation part and is refused for its
    // translation alone.
    for (const auto& c : cases)
        EXPECT_EQ(IsRotationMatrix(c.pose), c.taken) << c.name;
}

} // namespace
