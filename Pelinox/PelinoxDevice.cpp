// The server's owner when it serves a device manager.
#include "Direct3DUtil/Device3DManager11.h"
#include "Pelinox/Pelinox.h"

namespace PelinoxUtil {

namespace {

// Holds no state but the reference and hands each call straight on, so results, failures and
// locking are those of the manager.
class CDeviceManagerOwner final : public IPelinoxOwner {
public:
    explicit CDeviceManagerOwner(Direct3DUtil::CDevice3DManager11& manager) : m_manager(manager) {}

    uint32_t GetVRMode() const override { return m_manager.GetStreamVRMode(); }
    std::recursive_mutex& GetDeviceManagerLock() override { return m_manager.GetLock(); }
    BOOL PrepareStreamRenderTarget(uint32_t width, uint32_t height,
                                   std::unique_ptr<Direct3DUtil::SStreamImages>* prepared,
                                   CStatus* pStatus) override {
        return m_manager.PreparePelinoxRenderTarget(width, height, prepared, pStatus);
    }
    // The images change hands by unique_ptr: a preparation fills the pointer, and either this call
    // or the discard takes it over. The std::move is needed because a unique_ptr cannot be copied.
    BOOL SwapInStreamRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages> prepared,
                                  CStatus* pStatus) override {
        return m_manager.SwapInPelinoxRenderTarget(std::move(prepared), pStatus);
    }
    void DiscardStreamRenderTarget(std::unique_ptr<Direct3DUtil::SStreamImages> prepared) override {
        m_manager.DiscardPelinoxRenderTarget(std::move(prepared));
    }
    Direct3DUtil::SRenderProgress GetRenderProgress() const override { return m_manager.GetRenderProgress(); }
    BOOL NotifyClientVersionError(CStatus* pStatus) override {
        return m_manager.NotifyPelinoxClientVersionError(pStatus);
    }

private:
    // Borrowed, not owned: the manager must outlive this adapter.
    Direct3DUtil::CDevice3DManager11& m_manager;
};

} // namespace

// The CPelinox takes over the adapter, which only refers to owner, so the returned server must be
// gone before the manager is.
std::unique_ptr<Direct3DUtil::IPelinoxServer> CreateDevicePelinox(Direct3DUtil::CDevice3DManager11& owner) {
    return std::make_unique<CPelinox>(std::make_unique<CDeviceManagerOwner>(owner));
}

} // namespace PelinoxUtil
