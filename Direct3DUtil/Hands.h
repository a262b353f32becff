// The user's two tracked hands as the hand-tracking controller sees them: per hand a valid flag, the
// grab angle, the pinch distance and 17 bone matrices in scene space (palm, wrist, then the thumb and
// the four fingers with three bones each, proximal to distal). Hand 0 is the left hand, 1 the right.
// The 3D world sets the head-mounted flag and the offset before every Update; the physics world then
// reads the bone matrices, the grab angles and the bone box sizes (through CPhysicsHandsView).
#pragma once

#include "Bullet/PhysicsHands.h"
#include "Common/Status.h"
#include "Platform/Hands/Hands.h"
#include "Platform/Math.h"

#include <cstdint>

namespace Direct3DUtil {

class CDevice3D11;
class CDevice3DManagerParam11;

class CHands {
public:
    static constexpr uint32_t HandCount = 2;
    static constexpr uint32_t BoneCount = 17;

    class CHandInfo {
    public:
        CHandInfo();
        virtual Platform::Matrix* GetBones() { return m_bones; }
        virtual uint32_t& GetValid() { return m_valid; }
        virtual float& GetGrabAngle() { return m_grabAngle; }
        virtual float& GetPinchDistance() { return m_pinchDistance; }
        virtual const Platform::Matrix* GetBones() const { return m_bones; }
        virtual const uint32_t& GetValid() const { return m_valid; }
        virtual const float& GetGrabAngle() const { return m_grabAngle; }
        virtual const float& GetPinchDistance() const { return m_pinchDistance; }

    private:
        Platform::Matrix m_bones[BoneCount];
        uint32_t m_valid = 0;
        float m_grabAngle = 0;
        float m_pinchDistance = 0; // -1 while the hand is not seen
    };

    CHands() = default;
    CHands(const CHands&) = default;
    CHands& operator=(const CHands&) = default;

    virtual uint32_t& GetConnected() { return m_connected; }
    virtual uint32_t& GetHeadMounted() { return m_headMounted; }
    virtual Platform::Float3& GetOffset() { return m_offset; }
    virtual const uint32_t& GetConnected() const { return m_connected; }
    virtual const uint32_t& GetHeadMounted() const { return m_headMounted; }
    virtual const Platform::Float3& GetOffset() const { return m_offset; }
    // The sensor's matrix in scene units and axes (positions x 0.01, the axis change of the mounting).
    virtual Platform::Matrix* ConvertLeapMatrix(Platform::Matrix* out,
                                                const Platform::Hands::SBasis& leap) const;
    // The x, y, z extents of the physics box of hand bone 0 to 16 (not range-tested), z along the bone.
    virtual const float* GetBoneBoxSize(uint32_t bone) const;
    // 0x80000018 without a created device.
    virtual BOOL Initialize(CDevice3D11* device, CStatus* pStatus);
    // The plain hands are drawn as physics bodies: nothing to draw here.
    virtual BOOL Render(CDevice3DManagerParam11* param, CStatus* pStatus);
    // Reads one frame of the controller; 0x80000017 while it is not connected (hands then invalid, the
    // bone matrices of the last frame kept).
    virtual BOOL Update(CDevice3DManagerParam11* param, CStatus* pStatus);
    virtual void UpdateFingerBones(const Platform::Matrix& cameraToWorld, uint32_t hand,
                                   const Platform::Hands::CHand& leapHand);
    virtual void SetBoneFromLeap(uint32_t hand, uint32_t bone, const Platform::Float3& position,
                                 const Platform::Hands::SBasis& basis, const Platform::Matrix& cameraToWorld);
    // The identity for a hand outside 0..1 or a bone outside 0..16.
    virtual Platform::Matrix* GetBoneMatrix(Platform::Matrix* out, int32_t hand, int32_t bone) const;
    virtual uint32_t IsHandValid(uint32_t hand) const;
    virtual float GetGrabAngle(uint32_t hand) const;
    virtual float GetPinchDistance(uint32_t hand) const;
    // No hand models here, so the physics world shows its plain box hands.
    virtual BOOL UsePlainHands() const { return 1; }

    // The camera-to-world matrix of a pass: the inverse of its view matrix.
    static Platform::Matrix CameraToWorld(CDevice3DManagerParam11& param);

private:
    uint32_t m_connected = 0;
    uint32_t m_headMounted = 1; // 1: the sensor sits on the headset; 0: it lies on the desk
    CHandInfo m_hands[HandCount];
    Platform::Float3 m_offset{0, 0, 0}; // scene units, added in the sensor frame
};

// The process-wide hand-tracking controller.
Platform::Hands::CController& GetLeapController();

// What the physics world reads of a hands object.
class CPhysicsHandsView : public PhysicsUtil::IPhysicsHands {
public:
    explicit CPhysicsHandsView(const CHands& hands) : m_hands(hands) {}
    BOOL IsHandValid(uint32_t hand) const override { return m_hands.IsHandValid(hand) ? 1 : 0; }
    float GetGrabAngle(uint32_t hand) const override { return m_hands.GetGrabAngle(hand); }
    Platform::Matrix GetBoneWorldMatrix(uint32_t hand, uint32_t bone) const override;
    Platform::Float3 GetBoneBoxSize(uint32_t bone) const override;
    uint32_t IsHandModelMissing() const override { return m_hands.UsePlainHands() ? 1 : 0; }

private:
    const CHands& m_hands;
};

} // namespace Direct3DUtil
