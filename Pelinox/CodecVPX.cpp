/*
 * Turns rendered pixels into a planar image and runs a libvpx encoder over such images.
 * SetFromPixels takes two pixel rows at a time, writing luminance per pixel and one colour pair
 * per 2 x 2 block, and keeps its buffer while the size stays the same. On the encoder side
 * ConfigureStreamEncoder comes first, then the caller sets the frame size, then InitEncoder opens
 * the context that Encode, GetPacket and Flush share. m_initialised guards those three calls.
 */
#include "Pelinox/CodecVPX.h"

namespace CodecVPXUtil {

namespace {

// BT.601 in integers: luminance 16..235, colour differences 16..240 around 128. The shifts of negative
// sums are arithmetic, as C++ defines them.
uint8_t Luminance(int r, int g, int b) {
    // Adding 128 before the shift rounds to nearest. White gives (220 * 255 + 128) >> 8 = 219,
    // plus 16 is 235; black gives 16.
    return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
uint8_t BlueDifference(int r, int g, int b) {
    // The weights sum to zero, so any grey gives 128. Pure blue gives 112 + 128 = 240.
    return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
uint8_t RedDifference(int r, int g, int b) {
    return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

void ConvertLuminanceRow(const uint8_t* rgba, uint32_t width, uint8_t* y) {
    for (uint32_t x = 0; x < width; ++x, rgba += 4)
        y[x] = Luminance(rgba[0], rgba[1], rgba[2]);
}

// The colour of each 2 x 2 block of two pixel rows, from each channel's sum over the block divided by
// four and truncated.
void ConvertColourRow(const uint8_t* top, const uint8_t* bottom, uint32_t blocks, uint8_t* u, uint8_t* v) {
    // Eight bytes are two pixels, so offsets 0 and 4 are the left and right pixel of the block.
    for (uint32_t c = 0; c < blocks; ++c, top += 8, bottom += 8) {
        const int r = (top[0] + top[4] + bottom[0] + bottom[4]) >> 2;
        const int g = (top[1] + top[5] + bottom[1] + bottom[5]) >> 2;
        const int b = (top[2] + top[6] + bottom[2] + bottom[6]) >> 2;
        u[c] = BlueDifference(r, g, b);
        v[c] = RedDifference(r, g, b);
    }
}

// An odd width or height would leave pixels without a full 2 x 2 block, and the colour loop reads
// whole blocks.
bool IsConvertibleSize(uint32_t width, uint32_t height) {
    return width % 2 == 0 && (height % 2 == 0 || height == 1);
}

} // namespace

bool CRawImage::HasImage(uint32_t width, uint32_t height) const {
    return m_image.img_data && m_image.d_w == width && m_image.d_h == height;
}

BOOL CRawImage::SetFromPixels(uint32_t width, uint32_t height, const uint8_t* pixels, CStatus* pStatus) {
    if (!IsConvertibleSize(width, height) || (!pixels && width && height))
        return ErrorReturn(pStatus, StatusBadArgument);
    // The buffer of an image of the same size is used again: the render thread converts every frame.
    if (!HasImage(width, height)) {
        Free();
        if (!vpx_img_alloc(&m_image, VPX_IMG_FMT_YV12, width, height, 1)) {
            // Zeroed so that HasImage and Free see no buffer after the failure.
            m_image = vpx_image_t{};
            return ErrorReturn(pStatus, StatusBadArgument);
        }
    }
    const size_t rowBytes = size_t{width} * 4;
    uint8_t* const* planes = m_image.planes;
    const int* strides = m_image.stride;
    // With one row the loop below would run zero times; the colour planes are left unwritten.
    if (height == 1) {
        ConvertLuminanceRow(pixels, width, planes[VPX_PLANE_Y]);
        return SuccessReturn(pStatus);
    }
    // Pass r reads pixel rows 2r and 2r + 1 and fills colour row r. Source rows are packed, while
    // destination rows advance by the plane's stride, which can exceed the width.
    for (uint32_t r = 0; r < height / 2; ++r) {
        const uint8_t* top = pixels + 2 * r * rowBytes;
        const uint8_t* bottom = top + rowBytes;
        ConvertLuminanceRow(top, width, planes[VPX_PLANE_Y] + size_t{2 * r} * strides[VPX_PLANE_Y]);
        ConvertLuminanceRow(bottom, width, planes[VPX_PLANE_Y] + size_t{2 * r + 1} * strides[VPX_PLANE_Y]);
        ConvertColourRow(top, bottom, width / 2, planes[VPX_PLANE_U] + size_t{r} * strides[VPX_PLANE_U],
                         planes[VPX_PLANE_V] + size_t{r} * strides[VPX_PLANE_V]);
    }
    return SuccessReturn(pStatus);
}

void CRawImage::Free() {
    if (m_image.img_data)
        vpx_img_free(&m_image);
    // Clears the stale plane pointers and size too, which makes a second call harmless.
    m_image = vpx_image_t{};
}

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
    // Initialising over a live context would lose what it holds, so the old one goes first.
    if (m_initialised)
        Destroy();
    if (!m_iface || vpx_codec_enc_init(&m_context, m_iface, &m_config, 0) != VPX_CODEC_OK)
        return ErrorReturn(pStatus, StatusBadArgument);
    m_initialised = 1;
    m_frameCounter = 0;
    // The speed can only be set on an open context. If it is refused the context is closed again,
    // so a failed call leaves no encoder.
    if (vpx_codec_control(&m_context, VP8E_SET_CPUUSED, StreamCpuUsed) != VPX_CODEC_OK) {
        Destroy();
        return ErrorReturn(pStatus, StatusBadArgument);
    }
    return SuccessReturn(pStatus);
}

BOOL CCodecVPX::Encode(const vpx_image_t* image, CStatus* pStatus) {
    if (!m_initialised)
        return ErrorReturn(pStatus, StatusFailed);
    // Encode doesn't advance the counter; CPelinox::EncodeFrame adds one per frame packet. The
    // duration of 1 is one tick of the time base.
    const vpx_codec_pts_t time = image ? m_frameCounter : -1;
    if (vpx_codec_encode(&m_context, image, time, 1, 0, m_deadline) != VPX_CODEC_OK)
        return ErrorReturn(pStatus, StatusFailed);
    return SuccessReturn(pStatus);
}

const vpx_codec_cx_pkt_t* CCodecVPX::GetPacket(vpx_codec_iter_t* iter) {
    return m_initialised ? vpx_codec_get_cx_data(&m_context, iter) : nullptr;
}

// The count includes the last, empty or failed call: packets on the first drain and none on the
// second return 2.
uint32_t CCodecVPX::Flush() {
    uint32_t calls = 0;
    while (m_initialised) {
        CStatus drained;
        ++calls;
        if (!Encode(nullptr, &drained))
            break;
        bool anyPacket = false;
        for (vpx_codec_iter_t iter = nullptr; GetPacket(&iter);)
            anyPacket = true;
        if (!anyPacket)
            break;
    }
    return calls;
}

// Interface and configuration stay, so InitEncoder can open a new encoder afterwards.
void CCodecVPX::Destroy() {
    m_lastDestroyResult = vpx_codec_destroy(&m_context);
    m_context = vpx_codec_ctx_t{};
    m_initialised = 0;
}

BOOL ConfigureStreamEncoder(CCodecVPX& codec, uint32_t bitRateKbps, CStatus* pStatus) {
    // LoadDefaultConfig needs the interface and fills the whole configuration, so the settings
    // below must follow it.
    codec.SetInterface(vpx_codec_vp8_cx());
    if (!codec.LoadDefaultConfig(pStatus))
        return PassThrough(pStatus);
    vpx_codec_enc_cfg_t& config = codec.GetConfig();
    // One tick is 1/60 second, so the frame counter serves directly as the presentation time.
    config.g_timebase.num = 1;
    config.g_timebase.den = CCodecVPX::StreamFramesPerSecond;
    config.rc_target_bitrate = bitRateKbps;
    config.g_threads = CCodecVPX::StreamThreads;
    config.rc_end_usage = VPX_CBR;
    // Without lag the encoder need not wait for later images, which suits a caller that collects
    // packets right after each Encode.
    config.g_lag_in_frames = 0;
    return SuccessReturn(pStatus);
}

} // namespace CodecVPXUtil
