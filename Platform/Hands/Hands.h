// Stands in for the hand-tracking service's client library: a process-wide controller with its
// connection state and frames, each frame's hand list with its rightmost and leftmost hands, hands
// with side, grab angle, pinch distance, palm and wrist and their basis, fingers by type and their
// bones. Positions are millimetres in the sensor's right-handed frame (y up from the sensor, z toward
// the user), as the service reports them.
//
// On this platform no service exists: the controller is not connected and its frames hold no hands,
// unless a source is installed (SetSource, the tests' simulated source) or the environment variable
// MV_HANDS_SOURCE is "simulated", which starts a simulated source as it starts: a user at rest.
#pragma once

#include "Platform/Math.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Platform::Hands {

// Three unit axes and an origin, each a row: the service's matrix shape.
struct SBasis {
    Float3 xBasis{1, 0, 0};
    Float3 yBasis{0, 1, 0};
    Float3 zBasis{0, 0, 1};
    Float3 origin{0, 0, 0};
};

enum EFingerType : uint32_t { FingerThumb, FingerIndex, FingerMiddle, FingerRing, FingerPinky, FingerCount };
// Metacarpal, proximal, intermediate, distal.
enum EBoneType : uint32_t { BoneMetacarpal, BoneProximal, BoneIntermediate, BoneDistal, BoneCount };

struct SBone {
    Float3 center{0, 0, 0};
    SBasis basis;
};

struct SFinger {
    EFingerType type = FingerThumb;
    std::array<SBone, BoneCount> bones{};
    const SBone& Bone(EBoneType bone) const { return bones[bone]; }
};

class CHand {
public:
    // An invalid hand: what a list without hands gives for its rightmost and leftmost.
    CHand() = default;
    static CHand Invalid() { return CHand(); }

    bool IsValid() const { return m_valid; }
    bool IsLeft() const { return m_valid && m_data.left; }
    bool IsRight() const { return m_valid && !m_data.left; }
    // Radians: 0 for an open hand, pi for a fist.
    float GrabAngle() const { return m_data.grabAngle; }
    // Millimetres between the thumb tip and the index tip.
    float PinchDistance() const { return m_data.pinchDistance; }
    const Float3& PalmPosition() const { return m_data.palmPosition; }
    const Float3& WristPosition() const { return m_data.wristPosition; }
    const SBasis& Basis() const { return m_data.basis; }
    // The finger of that type; every hand has one of each.
    const SFinger& Finger(EFingerType type) const { return m_data.fingers[type]; }

    // What a source writes.
    struct SData {
        bool left = false;
        float grabAngle = 0;
        float pinchDistance = 0;
        Float3 palmPosition{0, 0, 0};
        Float3 wristPosition{0, 0, 0};
        SBasis basis;
        std::array<SFinger, FingerCount> fingers{};
    };
    explicit CHand(const SData& data) : m_valid(true), m_data(data) {}

private:
    bool m_valid = false;
    SData m_data;
};

class CHandList {
public:
    CHandList() = default;
    explicit CHandList(std::vector<CHand> hands) : m_hands(std::move(hands)) {}
    uint32_t Count() const { return static_cast<uint32_t>(m_hands.size()); }
    const CHand& operator[](uint32_t index) const { return m_hands[index]; }
    // The hand farthest along +x / -x of the sensor (by palm position); invalid when there are none.
    CHand Rightmost() const;
    CHand Leftmost() const;

private:
    std::vector<CHand> m_hands;
};

struct SFrame {
    CHandList hands;
};

// Where the controller gets its state: the service, or a simulation.
class IHandSource {
public:
    virtual ~IHandSource() = default;
    virtual bool IsConnected() const = 0;
    // The latest frame (history 0) or an older one; a source without history gives the latest.
    virtual SFrame Frame(uint32_t history) const = 0;
};

class CController {
public:
    bool IsConnected() const;
    // A frame without hands when no source is connected.
    SFrame Frame(uint32_t history = 0) const;
};

// The process-wide controller.
CController& GetController();

// Installs the source the controller reads (null: none); returns the one installed before. Not owned.
IHandSource* SetSource(IHandSource* source);

// A scripted source: connected or not, and the hands of every frame, as the test sets them. It starts
// connected with the hands of a user who does nothing (RestingHands).
class CSimulatedHandSource : public IHandSource {
public:
    CSimulatedHandSource();
    bool IsConnected() const override;
    SFrame Frame(uint32_t history) const override;
    void SetConnected(bool connected);
    void SetHands(std::vector<CHand> hands);

private:
    mutable std::mutex m_mutex; // the test writes while the render thread reads
    std::vector<CHand> m_hands;
    bool m_connected = true;
};

// A plausible hand of that side with its palm at the given point (millimetres), palm facing down,
// fingers pointing away from the user (-z), closed by grabAngle (0 open, pi fist): the bones are laid
// out along each finger and bent by the grab angle.
CHand MakeSimulatedHand(bool left, const Float3& palm, float grabAngle);

// The two hands of a user at rest, open and held low, as the sensor on the headset sees them: beside
// the body below the view, where they touch nothing in front of the viewer, whichever way it is mounted.
std::vector<CHand> RestingHands();

} // namespace Platform::Hands
