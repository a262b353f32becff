// A device manager owns one rendering device and the render thread that draws every frame on it. The
// render thread's lock is the device-manager lock: the thread holds it for the whole of each frame,
// and every other thread that reads or changes a document model, a 3D world, a mesh or the shared
// state takes it first (PCDevice3DManagerWithLock).
//
// One frame: the render copy of the state := the shared copy; UpdateWorlds; RenderFrame;
// CopyRenderResults into the shared copy. Only fatal statuses of a frame are reported (to the
// application's fatal-status handler, when their status object ends); other failures were traced by
// the failing operation and the loop goes on with the next frame.
#pragma once

#include "Common/Status.h"
#include "Common/Thread.h"
#include "Direct3DUtil/Device3DFramePacer.h"
#include "Direct3DUtil/Device3DManagerState.h"
#include "Direct3DUtil/ImageObject.h"
#include "Direct3DUtil/RenderProgress.h"
#include "File/FilePMX.h"
#include "Platform/Math.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Direct3DUtil {

class CDevice3DManager : public CImageObjectBase {
public:
    CDevice3DManager() = default;
    CDevice3DManager(const CDevice3DManager&) = delete;
    CDevice3DManager& operator=(const CDevice3DManager&) = delete;
    ~CDevice3DManager() override = default;

    // The render thread's private copy, refreshed from the shared copy at the start of every frame.
    virtual const CDevice3DManagerState& GetRenderState() const { return m_renderState; }
    virtual CDevice3DManagerState& GetRenderState() { return m_renderState; }
    // Written by the user-interface side under the lock.
    virtual const CDevice3DManagerState& GetSharedState() const { return m_sharedState; }
    virtual CDevice3DManagerState& GetSharedState() { return m_sharedState; }
    virtual CDevice3DManagerResult& GetResult() { return m_result; }
    virtual const VSKCommon::CThread& GetRenderThread() const { return m_renderThread; }
    virtual VSKCommon::CThread& GetRenderThread() { return m_renderThread; }
    // Spare matrices, identity until someone writes them; nothing in the manager reads them.
    virtual const Platform::Float4x4& GetAuxMatrix1() const { return m_auxMatrices[0]; }
    virtual const Platform::Float4x4& GetAuxMatrix2() const { return m_auxMatrices[1]; }
    virtual const Platform::Float4x4& GetAuxMatrix3() const { return m_auxMatrices[2]; }
    virtual Platform::Float4x4& GetAuxMatrix1() { return m_auxMatrices[0]; }
    virtual Platform::Float4x4& GetAuxMatrix2() { return m_auxMatrices[1]; }
    virtual Platform::Float4x4& GetAuxMatrix3() { return m_auxMatrices[2]; }
    // One empty morph list for the whole process, for callers that need a list where a model has none.
    virtual const CVecArray<MMDFileUtil::CFilePMX::CMorf>& GetEmptyMorfArray() const;
    // The device-manager lock.
    std::recursive_mutex& GetLock() { return m_renderThread.GetLock(); }
    // From any thread, without the lock: for a thread that waits for what the frames bring.
    SRenderProgress GetRenderProgress() const {
        // The end first, so that a frame ended is never seen without its beginning.
        const uint32_t ended = m_framesEnded.load(std::memory_order_acquire);
        return {m_framesBegun.load(std::memory_order_acquire), ended};
    }
    // 1 while the phone stream runs.
    virtual uint32_t* GetStreamingActive() { return &m_streamingActive; }
    // The VR session's created flag; 0 for a manager without a head-mounted display.
    virtual void GetVRValue(uint32_t* value) { *value = 0; }

    virtual BOOL UpdateWorlds(CStatus* pStatus) = 0;
    virtual BOOL RenderFrame(CStatus* pStatus) = 0;
    // RenderFrame with a status of its own: a fatal result reaches the application's handler.
    BOOL RenderFrame();

    // Starts the render thread; fails with StatusThreadCreate.
    virtual BOOL StartRenderThread(CStatus* pStatus);
    // Asks the render thread to stop after its current frame and waits for it (see CThread::Stop).
    virtual BOOL StopRenderThread(CStatus* pStatus);

    // The clock the render thread paces frames by; set before the thread starts. Null: the platform's.
    void SetFrameClock(IFrameClock* clock) { m_frameClock = clock; }

protected:
    // Frames until the render thread is asked to stop. The stop request is read after each frame.
    void RunRenderLoop();
    // Steps 4 to 10 of the loop: the frame inside the lock.
    void RunLockedFrame(uint32_t frameInterval);
    // The pass parameters learn the ticks since the previous frame's due time.
    virtual void SetFrameInterval(uint32_t ticks) = 0;
    // Runs after each frame once the lock is released: work that must not wait holding the lock.
    virtual void AfterFrameUnlocked() {}
    IFrameClock& GetFrameClock() { return m_frameClock ? *m_frameClock : GetPlatformFrameClock(); }

    // The frame-rate meter of the first view: period start (milliseconds) and frames counted.
    uint32_t m_frameRatePeriodStart = 0;
    uint32_t m_frameRateCounter = 0;
    uint32_t m_streamingActive = 0;

private:
    static uint32_t RenderThreadProc(void* context);

    CDevice3DManagerState m_renderState;
    CDevice3DManagerState m_sharedState;
    CDevice3DManagerResult m_result;
    Platform::Float4x4 m_auxMatrices[3] = {IdentityFloat4x4(), IdentityFloat4x4(), IdentityFloat4x4()};
    VSKCommon::CThread m_renderThread;
    IFrameClock* m_frameClock = nullptr;
    std::atomic<uint32_t> m_framesBegun{0};
    std::atomic<uint32_t> m_framesEnded{0};
};

// A scoped hold on one device manager's lock. Made with a manager it takes the lock at once (waiting
// without limit); made without one it holds nothing. Users test GetManager before use.
class PCDevice3DManagerWithLock {
public:
    explicit PCDevice3DManagerWithLock(CDevice3DManager* manager);
    PCDevice3DManagerWithLock(const PCDevice3DManagerWithLock&) = delete;
    PCDevice3DManagerWithLock& operator=(const PCDevice3DManagerWithLock&) = delete;
    virtual ~PCDevice3DManagerWithLock() = default; // the lock's own end unlocks

    virtual void Lock();
    virtual void Unlock();
    CDevice3DManager* GetManager() const { return m_manager; }
    bool OwnsLock() const { return m_lock.owns_lock(); }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    CDevice3DManager* m_manager;
};

} // namespace Direct3DUtil
