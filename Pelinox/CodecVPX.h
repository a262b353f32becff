// The phone stream's picture and its VP8 encoder: CRawImage turns the rendered 4-byte pixels into the
// planar YV12 image the encoder takes, and CCodecVPX is a thin holder of one libvpx encoder context, its
// interface and its configuration, with the settings that let the stream keep up with the render loop.
//
//     CCodecVPX codec;
//     if (!ConfigureStreamEncoder(codec, bitRateKbps, pStatus)) return PassThrough(pStatus);
//     codec.GetConfig().g_w = width;  codec.GetConfig().g_h = height;   // the phone's frame size
//     if (!codec.InitEncoder(pStatus)) return PassThrough(pStatus);
//     if (!image.SetFromPixels(width, height, rgba, pStatus)) return PassThrough(pStatus);
//     if (!codec.Encode(&image.GetImage(), pStatus)) return PassThrough(pStatus);
//     for (vpx_codec_iter_t it = nullptr; const vpx_codec_cx_pkt_t* packet = codec.GetPacket(&it);)
//         Send(packet);
#pragma once

#include "Common/Status.h"

#include <cstdint>
#include <utility>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <vpx/vpx_image.h>

namespace CodecVPXUtil {

// One YV12 image (planar Y, then V, then U at half the width and height) whose buffer it owns.
class CRawImage {
public:
    CRawImage() = default;
    CRawImage(const CRawImage&) = delete;
    CRawImage& operator=(const CRawImage&) = delete;
    virtual ~CRawImage() { Free(); }

    // All zero until the first conversion.
    virtual const vpx_image_t& GetImage() const { return m_image; }
    // Whether it holds a converted image of that size.
    virtual bool HasImage(uint32_t width, uint32_t height) const;

    // Converts width x height pixels, rows top to bottom without gaps, each pixel red, green, blue and
    // an ignored byte, with the BT.601 integer formulas: luminance per pixel, colour from the truncated
    // average of each 2 x 2 block. The width is even and so is the height, except that a height of 1
    // gives the luminance row alone. Fails with StatusBadArgument for other sizes, missing pixels or an
    // image that cannot be allocated (then it holds none).
    virtual BOOL SetFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels, CStatus* pStatus);
    // Frees the buffer; the image is all zero again.
    virtual void Free();
    // Trades images (and their buffers) with other.
    virtual void Swap(CRawImage& other) { std::swap(m_image, other.m_image); }

private:
    vpx_image_t m_image{};
};

class CCodecVPX {
public:
    // Real-time encoding: the encoder spends no more than the frame's share of time.
    static constexpr uint32_t RealTimeDeadline = VPX_DL_REALTIME;
    // Threads of the stream encode: the stream must keep 60 frames per second on two cores.
    static constexpr uint32_t StreamThreads = 2;
    // VP8's speed for real-time use: a negative value fixes the speed at its magnitude (6: of 0..16,
    // larger is faster at some cost in quality); a positive one lets the encoder adapt its speed to
    // the deadline, which keeps the frame rate less steady.
    static constexpr int StreamCpuUsed = -6;
    // The frame rate the stream's time base counts in.
    static constexpr int StreamFramesPerSecond = 60;

    CCodecVPX() = default;
    CCodecVPX(const CCodecVPX&) = delete;
    CCodecVPX& operator=(const CCodecVPX&) = delete;
    // An encoder still initialised is destroyed, so that no context outlives its holder.
    virtual ~CCodecVPX();

    // The presentation time of the next encode; the sender counts it up for every frame sent.
    virtual const int64_t& GetFrameCounter() const { return m_frameCounter; }
    virtual int64_t& GetFrameCounter() { return m_frameCounter; }
    virtual const uint32_t& GetDeadline() const { return m_deadline; }
    virtual uint32_t& GetDeadline() { return m_deadline; }
    virtual void SetInterface(vpx_codec_iface_t* iface) { m_iface = iface; }
    virtual vpx_codec_iface_t* GetInterface() const { return m_iface; }
    virtual vpx_codec_enc_cfg_t& GetConfig() { return m_config; }
    virtual const vpx_codec_enc_cfg_t& GetConfig() const { return m_config; }
    // The libvpx result of the last destroy (a context never initialised records its error only).
    virtual vpx_codec_err_t GetLastDestroyResult() const { return m_lastDestroyResult; }

    // The interface's defaults for usage 0. Fails with StatusFailed (no interface, libvpx refused).
    virtual BOOL LoadDefaultConfig(CStatus* pStatus);
    // A new encoder from the interface and the configuration, replacing one that exists, with the
    // stream's speed setting; the frame counter starts at 0. Fails with StatusBadArgument.
    virtual BOOL InitEncoder(CStatus* pStatus);
    // Encodes one image at the frame counter's time (null: drain). Fails with StatusFailed.
    virtual BOOL Encode(const vpx_image_t* image, CStatus* pStatus);
    // The next pending packet after iter (start with a null iter), or null.
    virtual const vpx_codec_cx_pkt_t* GetPacket(vpx_codec_iter_t* iter);
    // Drains the encoder, dropping what comes out, until a drain call fails or yields no packet.
    // Returns how many drain calls it made (0 without an encoder).
    virtual uint32_t Flush();
    virtual BOOL IsInitialised() const { return m_initialised; }
    // Ends the encoder instance; the context is zero again.
    virtual void Destroy();

private:
    vpx_codec_ctx_t m_context{};
    vpx_codec_iface_t* m_iface = nullptr;
    vpx_codec_enc_cfg_t m_config{};
    int64_t m_frameCounter = 0;
    uint32_t m_deadline = RealTimeDeadline;
    BOOL m_initialised = 0;
    vpx_codec_err_t m_lastDestroyResult = VPX_CODEC_OK;
};

// The stream encoder as the phone stream starts it: libvpx's VP8 encoder, its defaults for usage 0,
// time base 1/60, the target bit rate in kbit/s, and the real-time settings (two threads, constant
// bit rate, no frames held back). Fails with the default configuration's status.
BOOL ConfigureStreamEncoder(CCodecVPX& codec, uint32_t bitRateKbps, CStatus* pStatus);

} // namespace CodecVPXUtil
