#include "Direct3DUtil/StreamOutput.h"

#include "Direct3DUtil/StreamOutputCodecVPX.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include <vpx/vpx_image.h>

namespace {

using namespace Direct3DUtil;
using CodecVPXUtil::CCodecVPX;

TEST(StreamFrameSize, OnlyEvenSidesFrom16To4096AreTaken) {
    struct Case {
        uint32_t width, height;
        BOOL valid;
    };
    const Case cases[] = {
        {1000, 720, 1}, {16, 16, 1},    {4096, 4096, 1}, {1001, 720, 0}, {1000, 721, 0},
        {14, 720, 0},   {4098, 720, 0}, {1280, 0, 0},    {0, 0, 0},      {0xFFFFFFFE, 720, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStreamFrameSizeValid(c.width, c.height), c.valid) << c.width << " x " << c.height;
}

TEST(StreamFrameRows, PaddedRowsArePackedWithoutSkew) {
    constexpr uint32_t Width = 3, Height = 4, Pitch = 64; // a row alignment larger than a row
    std::vector<uint8_t> mapped(Pitch * Height, 0xEE);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t i = 0; i < Width * 4; ++i)
            mapped[y * Pitch + i] = static_cast<uint8_t>(y * 16 + i);
    std::vector<uint8_t> packed(Width * Height * 4);

    PackMappedRows(packed.data(), mapped.data(), Width, Height, Pitch);

    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t i = 0; i < Width * 4; ++i)
            EXPECT_EQ(packed[y * Width * 4 + i], y * 16 + i) << "row " << y;
}

Platform::Float4x4 Stored(const Platform::Matrix& m) {
    Platform::Float4x4 values;
    Platform::StoreFloat4x4(&values, m);
    return values;
}

TEST(StreamEyes, EyesSitHalfTheSeparationApartAndTurnOppositeWays) {
    const auto left = Stored(StreamEyeOffset(1, 0.8f, 0.0f));
    const auto right = Stored(StreamEyeOffset(0, 0.8f, 0.0f));
    EXPECT_FLOAT_EQ(left.m[3][0], 0.4f);
    EXPECT_FLOAT_EQ(right.m[3][0], -0.4f);

    // A toe-in of 10 degrees turns each eye by 5 degrees about Y, the left one by +.
    const auto turnedLeft = Stored(StreamEyeOffset(1, 0.0f, 10.0f));
    const auto turnedRight = Stored(StreamEyeOffset(0, 0.0f, 10.0f));
    const float half = 5.0f * Platform::Pi / 180.0f;
    EXPECT_NEAR(turnedLeft.m[0][2], -std::sin(half), 1e-6);
    EXPECT_NEAR(turnedRight.m[0][2], std::sin(half), 1e-6);
    EXPECT_NEAR(turnedLeft.m[0][0], std::cos(half), 1e-6);
}

TEST(PhoneHeadPose, AxesYAndZAreSwappedAndNonFiniteValuesAreSeen) {
    const Platform::Matrix upAlongZ = Platform::MatrixTranslation(1, 2, 3);
    const auto view = Stored(PhoneHeadPoseToView(upAlongZ));
    EXPECT_FLOAT_EQ(view.m[3][0], 1);
    EXPECT_FLOAT_EQ(view.m[3][1], 3);
    EXPECT_FLOAT_EQ(view.m[3][2], 2);

    EXPECT_TRUE(IsMatrixFinite(Stored(upAlongZ)));
    EXPECT_FALSE(IsMatrixFinite(Stored(Platform::MatrixTranslation(0, NAN, 0))));
    EXPECT_FALSE(IsMatrixFinite(Stored(Platform::MatrixScaling(INFINITY, 1, 1))));
}

TEST(StreamEncoder, IsVP8AtASixtiethOfASecondWithTheGivenBitRate) {
    CCodecVPX codec;
    CStatus status;
    ASSERT_TRUE(CodecVPXUtil::ConfigureStreamEncoder(codec, 1234, &status));
    EXPECT_EQ(codec.GetInterface(), vpx_codec_vp8_cx());
    const vpx_codec_enc_cfg_t& config = codec.GetConfig();
    EXPECT_EQ(config.g_timebase.num, 1);
    EXPECT_EQ(config.g_timebase.den, 60);
    EXPECT_EQ(config.rc_target_bitrate, 1234u);
    EXPECT_EQ(config.g_usage, 0u);
    EXPECT_EQ(config.g_threads, 2u);
    EXPECT_EQ(config.g_lag_in_frames, 0u);
    EXPECT_EQ(codec.GetDeadline(), uint32_t{VPX_DL_REALTIME});
}

TEST(StreamEncoder, EncodesAFrameAtOnceAndIsDestroyedCleanly) {
    CCodecVPX codec;
    CStatus status;
    ASSERT_TRUE(CodecVPXUtil::ConfigureStreamEncoder(codec, 2000, &status));
    codec.GetConfig().g_w = 64;
    codec.GetConfig().g_h = 32;
    ASSERT_TRUE(codec.InitEncoder(&status));
    vpx_image_t image;
    ASSERT_NE(vpx_img_alloc(&image, VPX_IMG_FMT_YV12, 64, 32, 1), nullptr);
    std::fill(image.img_data, image.img_data + 64 * 32 * 3 / 2, 128);

    ASSERT_TRUE(codec.Encode(&image, &status));
    vpx_codec_iter_t iter = nullptr;
    const vpx_codec_cx_pkt_t* packet = codec.GetPacket(&iter);
    // No frame is held back: the first image comes out as a key frame of the same call.
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->kind, VPX_CODEC_CX_FRAME_PKT);
    EXPECT_TRUE(packet->data.frame.flags & VPX_FRAME_IS_KEY);
    vpx_img_free(&image);

    codec.Destroy();
    EXPECT_EQ(codec.GetLastDestroyResult(), VPX_CODEC_OK);
    EXPECT_FALSE(codec.IsInitialised());
    EXPECT_FALSE(codec.Encode(&image, &status));
    EXPECT_EQ(status.GetStatus(), StatusFailed);
}

TEST(StreamEncoder, DestroyingAnEncoderNeverInitialisedOnlyRecordsTheError) {
    CCodecVPX codec;
    codec.Destroy();
    EXPECT_NE(codec.GetLastDestroyResult(), VPX_CODEC_OK);
    CStatus status;
    EXPECT_FALSE(codec.LoadDefaultConfig(&status)); // no interface chosen
    EXPECT_EQ(status.GetStatus(), StatusFailed);
}

} // namespace
