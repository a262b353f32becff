#include "Direct3DUtil/Device3DManager.h"

namespace Direct3DUtil {

const CVecArray<MMDFileUtil::CFilePMX::CMorf>& CDevice3DManager::GetEmptyMorfArray() const {
    static const CVecArray<MMDFileUtil::CFilePMX::CMorf> empty;
    return empty;
}

BOOL CDevice3DManager::RenderFrame() {
    CStatus status;
    return RenderFrame(&status);
}

BOOL CDevice3DManager::StartRenderThread(CStatus* pStatus) {
    return m_renderThread.Create(&RenderThreadProc, this, pStatus);
}

BOOL CDevice3DManager::StopRenderThread(CStatus* pStatus) {
    return m_renderThread.Stop(pStatus);
}

uint32_t CDevice3DManager::RenderThreadProc(void* context) {
    static_cast<CDevice3DManager*>(context)->RunRenderLoop();
    return 0;
}

void CDevice3DManager::RunRenderLoop() {
    CFramePacer pacer(GetFrameClock());
    while (!m_renderThread.GetStopRequested()) {
        // The rate of the copy the previous frame made (the default before the first).
        pacer.WaitForFrame(m_renderState.GetFrameRate());
        // Begun before the lock: a frame kept waiting by another holder of the lock is under way all the
        // same, for a thread that waits for what the frames bring.
        m_framesBegun.fetch_add(1, std::memory_order_release);
        {
            std::lock_guard frame(GetLock());
            RunLockedFrame(pacer.TakeFrameInterval());
            m_framesEnded.fetch_add(1, std::memory_order_release);
        }
        AfterFrameUnlocked();
    }
}

void CDevice3DManager::RunLockedFrame(uint32_t frameInterval) {
    SetFrameInterval(frameInterval);
    m_renderState = m_sharedState;
    {
        CStatus status;
        UpdateWorlds(&status);
    }
    {
        CStatus status;
        RenderFrame(&status);
    }
    m_sharedState.CopyRenderResults(*this);
}

PCDevice3DManagerWithLock::PCDevice3DManagerWithLock(CDevice3DManager* manager) : m_manager(manager) {
    if (manager)
        m_lock = std::unique_lock(manager->GetLock());
}

void PCDevice3DManagerWithLock::Lock() {
    if (m_lock.mutex() && !m_lock.owns_lock())
        m_lock.lock();
}

void PCDevice3DManagerWithLock::Unlock() {
    if (m_lock.owns_lock())
        m_lock.unlock();
}

} // namespace Direct3DUtil
