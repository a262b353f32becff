// The motion clock of one 3D world: the last frame of the document's motions, the current time in
// hundredths of a frame, and whether the motion is stopped, seeking, playing or recording. The
// document writes it under the device-manager lock; the world only advances the time while playing.
#pragma once

#include "Platform/Types.h"

#include <cstdint>

namespace Direct3DUtil {

class CMotionState {
public:
    enum : uint32_t { Stopped = 0, Seek = 1, Playing = 2, Recording = 3 };

    virtual ~CMotionState() = default;
    virtual uint32_t* GetState() { return &m_state; }
    virtual const uint32_t* GetState() const { return &m_state; }
    virtual BOOL IsStopped() const { return m_state == Stopped; }
    virtual BOOL IsPlaying() const { return m_state == Playing; }
    // One forced update of a frame move: the motion is applied, physics does not step.
    virtual BOOL IsSeeking() const { return m_state == Seek; }
    virtual BOOL IsRecording() const { return m_state == Recording; }
    virtual BOOL IsPlayingOrRecording() const { return m_state == Playing || m_state == Recording; }

private:
    uint32_t m_state = Stopped;
};

class CDevice3DMotionControl {
public:
    virtual ~CDevice3DMotionControl() = default;
    virtual uint32_t* GetLastFrame() { return &m_lastFrame; }
    virtual uint32_t* GetTime() { return &m_time; }
    virtual CMotionState* GetMotionState() { return &m_state; }
    virtual const uint32_t* GetLastFrame() const { return &m_lastFrame; }
    virtual const uint32_t* GetTime() const { return &m_time; }
    virtual const CMotionState* GetMotionState() const { return &m_state; }
    virtual BOOL IsStopped() const { return m_state.IsStopped(); }
    virtual BOOL IsPlaying() const { return m_state.IsPlaying(); }
    virtual BOOL IsSeeking() const { return m_state.IsSeeking(); }
    virtual BOOL IsRecording() const { return m_state.IsRecording(); }
    // The motion drives the pose (playing or seeking); otherwise the pose is edited by hand.
    BOOL IsMoving() const { return IsPlaying() || IsSeeking(); }
    uint32_t GetFrame() const { return m_time / 100; }

    // While playing and short of the last frame, the time moves on by the frame interval (ticks of
    // 1/3000 s, so the motion plays at 30 frames a second). The end is not clamped: the main frame's
    // timer stops playback there.
    void Advance(uint32_t frameInterval) {
        if (IsPlaying() && m_time < m_lastFrame * 100)
            m_time += frameInterval;
    }

private:
    uint32_t m_lastFrame = 0;
    uint32_t m_time = 0;
    CMotionState m_state;
};

} // namespace Direct3DUtil
