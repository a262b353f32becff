/*
 * Checks the pixel conversion and the VP8 encoder wrapper directly on small images, with no server
 * or network. The image tests convert pixels of known colours and read single samples back from
 * the planes. The encoder tests configure a codec, set its size, initialise it and then encode,
 * flush or destroy; size and configuration have to be set before InitEncoder. Each test makes its
 * own objects, so none depends on another. Samples are compared exactly, so even a change of
 * rounding in the conversion can fail a test.
 */
#include "Pelinox/CodecVPX.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using CodecVPXUtil::CCodecVPX;
using CodecVPXUtil::CRawImage;

using Pixel = std::array<uint8_t, 4>;

// Rows follow one another without padding, four bytes a pixel. The product is formed in size_t so
// that it cannot wrap at 32 bits.
std::vector<uint8_t> Filled(uint32_t width, uint32_t height, Pixel pixel) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(&pixels[i], pixel.data(), 4);
    return pixels;
}

// Rows are stepped by the plane's stride, which may exceed its width. For U and V, x and y count
// chroma samples, each covering 2 x 2 pixels.
uint8_t PlaneAt(const vpx_image_t& image, int plane, uint32_t x, uint32_t y) {
    return image.planes[plane][size_t{y} * image.stride[plane] + x];
}

TEST(RawImage, PureColoursGiveTheirBT601ValuesWhateverTheFourthByte) {
    struct Case {
        const char* name;
        Pixel pixel;
        uint8_t y, u, v;
    };
    // For red, U is ((-38 * 255 + 128) >> 8) + 128 = -38 + 128 = 90. The fourth byte differs
    // between cases (0, 255, 17) and must not change the result.
    const Case cases[] = {
        {"white", {255, 255, 255, 0}, 235, 128, 128}, {"black", {0, 0, 0, 255}, 16, 128, 128},
        {"red", {255, 0, 0, 17}, 82, 90, 240},        {"green", {0, 255, 0, 0}, 144, 54, 34},
        {"blue", {0, 0, 255, 0}, 41, 240, 110},
    };
    for (const Case& c : cases) {
        CRawImage image;
        CStatus status;
        const std::vector<uint8_t> pixels = Filled(4, 2, c.pixel);
        ASSERT_TRUE(image.SetFromPixels(4, 2, pixels.data(), &status)) << c.name;
        const vpx_image_t& yv12 = image.GetImage();
        EXPECT_EQ(yv12.fmt, VPX_IMG_FMT_YV12);
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(PlaneAt(yv12, VPX_PLANE_Y, x, 1), c.y) << c.name;
        // A 4 x 2 image has chroma planes of 2 x 1, so (1, 0) is the last sample, taken from the
        // right-hand block.
        EXPECT_EQ(PlaneAt(yv12, VPX_PLANE_U, 1, 0), c.u) << c.name;
        EXPECT_EQ(PlaneAt(yv12, VPX_PLANE_V, 1, 0), c.v) << c.name;
        // YV12 keeps V before U in memory.
        EXPECT_LT(yv12.planes[VPX_PLANE_V], yv12.planes[VPX_PLANE_U]) << c.name;
    }
}

TEST(RawImage, BlockAveragesTruncate) {
    // One 2 x 2 block whose red values are 1, 1, 1, 0 (mean 0.75) and whose blue values are 255, 255,
    // 255, 254 (mean 254.75): the colour is that of red 0 and blue 254.
    const uint8_t pixels[] = {1, 0, 255, 0, 1, 0, 255, 0, 1, 0, 255, 0, 0, 0, 254, 0};
    CRawImage image;
    CStatus status;
    ASSERT_TRUE(image.SetFromPixels(2, 2, pixels, &status));
    const int r = 0, g = 0, b = 254;
    // With blue 254, U is (28576 >> 8) + 128 = 239 and V is (-4444 >> 8) + 128 = 110. Means
    // rounded to red 1 and blue 255 would still give U 239 but V 111, so it is the V check that
    // tells truncation from rounding.
    EXPECT_EQ(PlaneAt(image.GetImage(), VPX_PLANE_U, 0, 0), ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
    EXPECT_EQ(PlaneAt(image.GetImage(), VPX_PLANE_V, 0, 0), ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// A height of 1 is accepted although it is odd; the refused sizes have an odd width (5 x 4) and an
// odd height above 1 (4 x 3).
TEST(RawImage, HeightOneFillsTheLuminanceRowOnlyAndOddSizesAreRefused) {
    CRawImage image;
    CStatus status;
    const std::vector<uint8_t> white = Filled(6, 1, {255, 255, 255, 0});
    ASSERT_TRUE(image.SetFromPixels(6, 1, white.data(), &status));
    for (uint32_t x = 0; x < 6; ++x)
        EXPECT_EQ(PlaneAt(image.GetImage(), VPX_PLANE_Y, x, 0), 235);

    const std::vector<uint8_t> pixels = Filled(8, 8, {0, 0, 0, 0});
    for (auto [width, height] : {std::pair{5u, 4u}, {4u, 3u}})
        EXPECT_FALSE(image.SetFromPixels(width, height, pixels.data(), &status)) << width << " x " << height;
    // Holds the status of the last refusal only, that of 4 x 3.
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    EXPECT_FALSE(image.SetFromPixels(4, 4, nullptr, &status));
}

TEST(RawImage, ConvertingAgainAtAnotherSizeLeavesOneImageOfTheNewSize) {
    CRawImage image;
    CStatus status;
    const std::vector<uint8_t> red = Filled(64, 32, {255, 0, 0, 0});
    const std::vector<uint8_t> black = Filled(32, 16, {0, 0, 0, 0});
    ASSERT_TRUE(image.SetFromPixels(64, 32, red.data(), &status));
    ASSERT_TRUE(image.SetFromPixels(32, 16, black.data(), &status));
    EXPECT_TRUE(image.HasImage(32, 16));
    EXPECT_FALSE(image.HasImage(64, 32));
    // The stride equals the new width, so the luminance rows lie without gaps; (31, 15) below is
    // the last pixel of the new size.
    EXPECT_EQ(image.GetImage().stride[VPX_PLANE_Y], 32);
    EXPECT_EQ(PlaneAt(image.GetImage(), VPX_PLANE_Y, 31, 15), 16);
    image.Free();
    EXPECT_FALSE(image.HasImage(32, 16));
    EXPECT_EQ(image.GetImage().img_data, nullptr);
}

// An encoder configured as the stream's, initialised for width x height.
void InitStreamEncoder(CCodecVPX& codec, uint32_t width, uint32_t height) {
    CStatus status;
    // A failed ASSERT leaves only this helper, and the calling test runs on. The size is set after
    // this call and before InitEncoder, which makes the encoder from the configuration.
    ASSERT_TRUE(CodecVPXUtil::ConfigureStreamEncoder(codec, 2000, &status));
    codec.GetConfig().g_w = width;
    codec.GetConfig().g_h = height;
    ASSERT_TRUE(codec.InitEncoder(&status));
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
    // No look-ahead: the encoder may not hold frames back, which the tests of encoding at once and
    // of flushing rely on.
    EXPECT_EQ(config.g_lag_in_frames, 0u);
    EXPECT_EQ(codec.GetDeadline(), uint32_t{VPX_DL_REALTIME});
}

TEST(StreamEncoder, EncodesAConvertedImageAtOnceAsAKeyFrameAndIsDestroyedCleanly) {
    CCodecVPX codec;
    InitStreamEncoder(codec, 64, 32);
    CRawImage image;
    CStatus status;
    const std::vector<uint8_t> grey = Filled(64, 32, {128, 128, 128, 0});
    ASSERT_TRUE(image.SetFromPixels(64, 32, grey.data(), &status));

    ASSERT_TRUE(codec.Encode(&image.GetImage(), &status));
    // The iterator must start as null for the packets of the latest Encode to be walked from the
    // first.
    vpx_codec_iter_t iter = nullptr;
    const vpx_codec_cx_pkt_t* packet = codec.GetPacket(&iter);
    // No frame is held back: the first image comes out as a key frame of the same call.
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->kind, VPX_CODEC_CX_FRAME_PKT);
    EXPECT_TRUE(packet->data.frame.flags & VPX_FRAME_IS_KEY);
    // The first frame's time is the counter's starting value, 0, in units of a sixtieth of a
    // second.
    EXPECT_EQ(packet->data.frame.pts, 0);

    codec.Destroy();
    EXPECT_EQ(codec.GetLastDestroyResult(), VPX_CODEC_OK);
    EXPECT_FALSE(codec.IsInitialised());
    // After Destroy the codec refuses to encode and reports StatusFailed, even for an image it
    // took before.
    EXPECT_FALSE(codec.Encode(&image.GetImage(), &status));
    EXPECT_EQ(status.GetStatus(), StatusFailed);
}

TEST(StreamEncoder, InitialisingTwiceKeepsOneInstanceAndRestartsTheCounter) {
    CCodecVPX codec;
    InitStreamEncoder(codec, 64, 32);
    // The counter is handed out by reference; 7 stands for frames already encoded, so that the
    // return to 0 can be seen.
    codec.GetFrameCounter() = 7;
    // A second profile of another size: the first instance is destroyed before the new one is made.
    codec.GetConfig().g_w = 32;
    codec.GetConfig().g_h = 16;
    CStatus status;
    ASSERT_TRUE(codec.InitEncoder(&status));
    EXPECT_EQ(codec.GetFrameCounter(), 0);
    EXPECT_EQ(codec.GetLastDestroyResult(), VPX_CODEC_OK) << "the first instance was destroyed";

    CRawImage image;
    const std::vector<uint8_t> pixels = Filled(32, 16, {0, 0, 0, 0});
    // The image has to match the new 32 x 16 configuration, not the 64 x 32 of the first instance.
    ASSERT_TRUE(image.SetFromPixels(32, 16, pixels.data(), &status));
    EXPECT_TRUE(codec.Encode(&image.GetImage(), &status)) << "the new instance has the new size";
}

// Flush returns how many drain calls it made: 0 without an encoder, and 1 when the first call
// already finds nothing left.
TEST(StreamEncoder, FlushingWithNothingPendingEndsAfterTheFirstDrainCall) {
    CCodecVPX codec;
    EXPECT_EQ(codec.Flush(), 0u) << "no encoder, nothing to drain";
    InitStreamEncoder(codec, 64, 32);
    EXPECT_EQ(codec.Flush(), 1u);
}

// Destroy may be called on a codec that was never initialised: the failure is kept for
// GetLastDestroyResult instead of being returned.
TEST(StreamEncoder, DestroyingAnEncoderNeverInitialisedOnlyRecordsTheError) {
    CCodecVPX codec;
    codec.Destroy();
    EXPECT_NE(codec.GetLastDestroyResult(), VPX_CODEC_OK);
    CStatus status;
    EXPECT_FALSE(codec.LoadDefaultConfig(&status)); // no interface chosen
    EXPECT_EQ(status.GetStatus(), StatusFailed);
}

} // namespace
