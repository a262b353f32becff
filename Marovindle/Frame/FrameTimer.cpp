#include "Marovindle/Frame/FrameTimer.h"

#include "Direct3DUtil/Device3DManagerState.h"
#include "Direct3DUtil/Device3DWorldMotion.h"

namespace Application {

using Direct3DUtil::CMotionState;

namespace {

// The Touch connection is asked on every 32nd tick: it is a call into the headset's runtime.
constexpr uint32_t TouchPollTicks = 31;

} // namespace

uint32_t NextFrameTimerInterval(uint32_t timerStart, uint32_t tickStart, uint32_t now, uint32_t& lag) {
    // (budget - time since the timer was started) + (budget - time spent in this tick); the tick
    // counter wraps, so the differences are taken unsigned and read as signed.
    const auto sinceStart = static_cast<int32_t>(now - timerStart);
    const auto inTick = static_cast<int32_t>(now - tickStart);
    const int32_t d = (FrameTimerBudget - sinceStart) + (FrameTimerBudget - inTick);
    int32_t next = 0;
    auto carried = static_cast<int32_t>(lag);
    if (d < 0) {
        carried -= d;
    } else if (static_cast<float>(d) >= 1.5f * static_cast<float>(carried)) {
        next = d - static_cast<int32_t>(1.5f * static_cast<float>(carried));
        carried = 0;
        if (next > FrameTimerBudget)
            next = FrameTimerBudget;
    } else {
        carried -= static_cast<int32_t>(static_cast<float>(d) / 1.5f);
    }
    lag = static_cast<uint32_t>(carried);
    if (lag > FrameTimerMaxLag)
        lag = FrameTimerMaxLag;
    return static_cast<uint32_t>(static_cast<float>(next) / 1.5f);
}

void CFrameTimer::Start(int32_t intervalMilliseconds) {
    m_frame.timerStartTick = m_host.GetTickCount();
    m_host.StartTimer(
        static_cast<uint32_t>(intervalMilliseconds < 0 ? FrameTimerBudget : intervalMilliseconds));
}

void CFrameTimer::OnTick() {
    const uint32_t tickStart = m_host.GetTickCount();
    m_host.StopTimer();
    if (m_host.IsProcedureRunning()) {
        Start(FrameTimerBudget);
        return;
    }
    const uint32_t motionState = m_host.GetMotionState();
    if (motionState == CMotionState::Playing)
        FollowPlayback();
    if (motionState == CMotionState::Recording) {
        StepRecording();
    } else {
        PushRenderPose();
        PollLeap();
        PollTouch();
    }
    const uint32_t interval =
        NextFrameTimerInterval(m_frame.timerStartTick, tickStart, m_host.GetTickCount(), m_frame.timerLag);
    Start(static_cast<int32_t>(interval));
}

void CFrameTimer::FollowPlayback() {
    IFrameTimerDocument* pDocument = m_host.GetCurrentDocument();
    uint32_t from = 0, to = 0;
    if (pDocument && m_host.GetVerticalSelectionRange(&from, &to)) {
        // The render thread may already be past the end: the frame is set back to it exactly.
        const uint32_t frame = pDocument->GetCurrentFrame();
        const uint32_t last = pDocument->GetLastFrame();
        if (from < to && frame >= to)
            EndPlayback(*pDocument, from, to);
        else if (frame >= last)
            EndPlayback(*pDocument, 0, last);
    }
    m_host.UpdateCurrentFrameViews();
}

void CFrameTimer::EndPlayback(IFrameTimerDocument& document, uint32_t start, uint32_t end) {
    // Repeating, the motion goes on from its start (still playing); a motion of one frame has nothing
    // to repeat.
    if (m_frame.repeatPlayback && start < end) {
        document.SetCurrentFrame(start, 0);
        return;
    }
    document.StopMotion();
    document.SetCurrentFrame(end, 0);
}

void CFrameTimer::StepRecording() {
    const auto interval = static_cast<uint32_t>(*m_frame.settingValues.GetMotionRecInterval());
    m_frame.recordTickCount += 1;
    if (interval == 0 || m_frame.recordTickCount % interval != 0)
        return;
    IFrameTimerDocument* pDocument = m_host.GetCurrentDocument();
    if (!pDocument)
        return;
    const uint32_t next = pDocument->GetCurrentFrame() + interval;
    uint32_t from = 0, to = 0;
    if (m_host.GetVerticalSelectionRange(&from, &to) && from < to && next >= to) {
        pDocument->StopMotion();
        pDocument->RefreshMotionView();
        // The frame never moves past the end of the range.
        if (next > to)
            return;
    }
    pDocument->SetCurrentFrame(next, 1);
}

void CFrameTimer::PushRenderPose() {
    Direct3DUtil::CDevice3DManagerState* pState = m_host.LockState();
    if (!pState)
        return;
    uint32_t& changed = pState->GetPoseChangedByRenderer();
    if (changed) {
        if (IFrameTimerDocument* pDocument = m_host.GetCurrentDocument()) {
            pDocument->RefreshMotionView();
            pDocument->MarkPoseChanged();
        }
        // Cleared also without a document: a change nobody could show is not replayed later.
        changed = 0;
    }
    m_host.UnlockState();
}

void CFrameTimer::PollLeap() {
    const uint32_t connected = m_host.IsLeapConnected() ? 1 : 0;
    if (connected == m_frame.leapConnected)
        return;
    m_frame.leapConnected = connected;
    m_host.UpdateLeapMotionStatus();
}

void CFrameTimer::PollTouch() {
    const uint32_t count = m_frame.touchPollCount++;
    if (count < TouchPollTicks)
        return;
    m_frame.touchPollCount = 0;
    if (!m_host.LockState())
        return;
    const uint32_t controllers = m_host.GetConnectedControllers();
    const BOOL changed = controllers != m_frame.touchControllerState;
    m_frame.touchControllerState = controllers;
    m_host.UnlockState();
    if (changed)
        m_host.UpdateOculusTouchStatus();
}

} // namespace Application
