/*
 * Drives one libvpx encoder from configuration to destruction, with m_initialised deciding whether
 * encoding and packet reading may touch the context. Defaults are loaded first, the caller then
 * adjusts the configuration, and InitEncoder builds the context from it.
 */
#include "Direct3DUtil/StreamOutputCodecVPX.h"

#include <vpx/vp8cx.h>

namespace CodecVPXUtil {

CCodecVPX::~CCodecVPX() {
    if (m_initialised)
        Destroy();
}

BOOL CCodecVPX::LoadDefaultConfig(CStatus* pStatus) {
    if (!m_iface || vpx_codec_enc_config_default(m_iface, &m_config, 0) != VPX_CODEC_OK)
        return ErrorReturn(pStatus, StatusFailed);
    return SuccessReturn(pStatus);
}

BOOL CCodecVPX::InitEncoder(CStatus* pStatus) {
    // libvpx's init overwrites the context, so an encoder still living in it has to be destroyed
    // first or its memory would leak.
    if (m_initialised)
        Destroy();
    if (!m_iface || vpx_codec_enc_init(&m_context, m_iface, &m_config, 0) != VPX_CODEC_OK)
        return ErrorReturn(pStatus, StatusBadArgument);
    m_initialised = 1;
    m_frameCounter = 0;
    if (vpx_codec_control(&m_context, VP8E_SET_CPUUSED, StreamCpuUsed) != VPX_CODEC_OK) {
        Destroy();
        return ErrorReturn(pStatus, StatusBadArgument);
    }
    return SuccessReturn(pStatus);
}

BOOL CCodecVPX::Encode(const vpx_image_t* image, CStatus* pStatus) {
    if (!m_initialised)
        return ErrorReturn(pStatus, StatusFailed);
    // The counter is read but not advanced here; the caller must raise it between images because
    // libvpx expects increasing times. With a time base of 1/60, a counter of 120 means two
    // seconds.
    const vpx_codec_pts_t time = image ? m_frameCounter : -1;
    if (vpx_codec_encode(&m_context, image, time, 1, 0, m_deadline) != VPX_CODEC_OK)
        return ErrorReturn(pStatus, StatusFailed);
    return SuccessReturn(pStatus);
}

const vpx_codec_cx_pkt_t* CCodecVPX::GetPacket(vpx_codec_iter_t* iter) {
    return m_initialised ? vpx_codec_get_cx_data(&m_context, iter) : nullptr;
}

void CCodecVPX::Destroy() {
    m_lastDestroyResult = vpx_codec_destroy(&m_context);
    m_context = vpx_codec_ctx_t{};
    m_initialised = 0;
}

BOOL ConfigureStreamEncoder(CCodecVPX& codec, uint32_t bitRateKbps, CStatus* pStatus) {
    codec.SetInterface(vpx_codec_vp8_cx());
    if (!codec.LoadDefaultConfig(pStatus))
        return PassThrough(pStatus);
    vpx_codec_enc_cfg_t& config = codec.GetConfig();
    config.g_timebase.num = 1;
    config.g_timebase.den = CCodecVPX::StreamFramesPerSecond;
    config.rc_target_bitrate = bitRateKbps;
    config.g_threads = CCodecVPX::StreamThreads;
    config.rc_end_usage = VPX_CBR;
    // With no lag, an image's packet can be fetched right after its Encode.
    config.g_lag_in_frames = 0;
    return SuccessReturn(pStatus);
}

} // namespace CodecVPXUtil
