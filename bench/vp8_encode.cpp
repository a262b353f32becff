// The phone stream's VP8 encode: one 1280x720 frame after the other, with the stream's encoder settings
// (two threads, real-time), in frames per second. The picture moves every frame, as a rendered scene
// with a turning head does, so that the encoder does the work of a real stream and not of a still.
#include "Pelinox/CodecVPX.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vpx/vpx_image.h>

namespace {

using CodecVPXUtil::CCodecVPX;

constexpr uint32_t Width = 1280;
constexpr uint32_t Height = 720;

// A scene-like picture: smooth gradients with a few hard edges, shifted by the frame number.
void PaintFrame(vpx_image_t& image, uint32_t frame) {
    for (uint32_t y = 0; y < Height; ++y) {
        uint8_t* row = image.planes[VPX_PLANE_Y] + y * image.stride[VPX_PLANE_Y];
        for (uint32_t x = 0; x < Width; ++x) {
            const uint32_t u = x + frame * 3;
            const uint32_t v = y + frame;
            row[x] = static_cast<uint8_t>(((u / 64 + v / 48) % 2 ? 180 : 60) + (u * v) % 31);
        }
    }
    for (int plane : {VPX_PLANE_U, VPX_PLANE_V}) {
        for (uint32_t y = 0; y < Height / 2; ++y) {
            uint8_t* row = image.planes[plane] + y * image.stride[plane];
            for (uint32_t x = 0; x < Width / 2; ++x)
                row[x] = static_cast<uint8_t>(128 + ((x + y + frame * plane) % 64) - 32);
        }
    }
}

void BM_Vp8EncodeStreamFrame1280x720(benchmark::State& state) {
    CCodecVPX codec;
    CStatus status;
    if (!CodecVPXUtil::ConfigureStreamEncoder(codec, 8000, &status)) {
        state.SkipWithError("the stream encoder cannot be configured");
        return;
    }
    codec.GetConfig().g_w = Width;
    codec.GetConfig().g_h = Height;
    if (!codec.InitEncoder(&status)) {
        state.SkipWithError("the stream encoder cannot be initialised");
        return;
    }
    constexpr uint32_t Pictures = 32;
    vpx_image_t images[Pictures];
    for (uint32_t i = 0; i < Pictures; ++i) {
        vpx_img_alloc(&images[i], VPX_IMG_FMT_YV12, Width, Height, 1);
        PaintFrame(images[i], i);
    }
    uint64_t bytes = 0;
    uint32_t frame = 0;
    for (auto _ : state) {
        if (!codec.Encode(&images[frame % Pictures], &status)) {
            state.SkipWithError("encode failed");
            break;
        }
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = codec.GetPacket(&iter))
            if (packet->kind == VPX_CODEC_CX_FRAME_PKT)
                bytes += packet->data.frame.sz;
        ++codec.GetFrameCounter();
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frame), benchmark::Counter::kIsRate);
    state.counters["kbit_per_frame"] = frame ? static_cast<double>(bytes) * 8 / 1000 / frame : 0;
    for (vpx_image_t& image : images)
        vpx_img_free(&image);
}
BENCHMARK(BM_Vp8EncodeStreamFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
