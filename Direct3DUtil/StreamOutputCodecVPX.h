// The phone stream's VP8 encoder: a thin holder of one libvpx encoder context, its interface and its
// configuration, and the settings that let the stream keep up with the render loop.
//
//     CCodecVPX codec;
//     if (!ConfigureStreamEncoder(codec, bitRateKbps, pStatus)) return PassThrough(pStatus);
//     codec.GetConfig().g_w = width;  codec.GetConfig().g_h = height;   // the phone's frame size
//     if (!codec.InitEncoder(pStatus)) return PassThrough(pStatus);
//     if (!codec.Encode(&yv12Image, pStatus)) return PassThrough(pStatus);
//     for (vpx_codec_iter_t it = nullptr; const vpx_codec_cx_pkt_t* packet = codec.GetPacket(&it);)
//     Send(packet);
#pragma once

#include "Common/Status.h"

#include <cstdint>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

namespace CodecVPXUtil {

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
