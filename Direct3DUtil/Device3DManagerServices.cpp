/*
 * Provides a head-mounted display session that never exists: queries answer zero or null and
 * session operations fail with StatusWrongState, so the manager can call its session object
 * without first testing for a runtime.
 */
#include "Direct3DUtil/Device3DManagerServices.h"

namespace Direct3DUtil {

namespace {

// No runtime is installed: there is never a session, so the device manager takes the desktop path.
class CAbsentVR final : public IBasicVR {
public:
    // Without a status parameter, failure shows only in the 0 result; adapterLuid must not be
    // null, since it is zeroed even then.
    BOOL Create(Platform::Gfx::LUID* adapterLuid) override {
        *adapterLuid = {};
        return 0;
    }
    uint32_t GetCreated() const override { return 0; }
    uint32_t GetDisplayWidth() const override { return 0; }
    uint32_t GetDisplayHeight() const override { return 0; }
    BOOL AddLayer(CDevice3D11&, CStatus* pStatus) override { return ErrorReturn(pStatus, StatusWrongState); }
    BOOL CreateMirrorTexture(CDevice3D11&, float, float, CStatus* pStatus) override {
        return ErrorReturn(pStatus, StatusWrongState);
    }
    // With zero mirror sizes, StopPelinox skips its resize, so the manager keeps the stream's
    // width and height.
    uint32_t GetMirrorWidth() const override { return 0; }
    uint32_t GetMirrorHeight() const override { return 0; }
    const IOVRLayer* GetLayer() const override { return nullptr; }
    Settings::ITouchControllerState* GetTouch() override { return nullptr; }
    BOOL RenderFrame(CDevice3DManager11&, const Platform::Float4x4&, const CD3DColor&,
                     CStatus* pStatus) override {
        return ErrorReturn(pStatus, StatusWrongState);
    }
};

} // namespace

std::unique_ptr<IBasicVR> CreateAbsentVR() {
    return std::make_unique<CAbsentVR>();
}

} // namespace Direct3DUtil
