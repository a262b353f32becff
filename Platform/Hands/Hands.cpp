#include "Platform/Hands/Hands.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Platform::Hands {
namespace {

std::atomic<IHandSource*> g_installed{};

bool ByHandSourceRequested() {
    const char* value = std::getenv("MV_HANDS_SOURCE");
    return value && std::strcmp(value, "simulated") == 0;
}

const IHandSource* CurrentSource() {
    if (IHandSource* installed = g_installed.load())
        return installed;
    if (!ByHandSourceRequested())
        return nullptr;
    // Kept to process exit: the render thread may still read it while the statics are destroyed.
    static const CSimulatedHandSource* const byHand = new CSimulatedHandSource();
    return byHand;
}

Float3 Add(const Float3& a, const Float3& b, float scale) {
    return {a.x + b.x * scale, a.y + b.y * scale, a.z + b.z * scale};
}

// The hand farthest along x times direction; invalid when there are none.
CHand Extreme(const std::vector<CHand>& hands, float direction) {
    const CHand* best = nullptr;
    for (const CHand& hand : hands)
        if (!best || hand.PalmPosition().x * direction > best->PalmPosition().x * direction)
            best = &hand;
    return best ? *best : CHand::Invalid();
}

} // namespace

CHand CHandList::Rightmost() const {
    return Extreme(m_hands, 1.0f);
}

CHand CHandList::Leftmost() const {
    return Extreme(m_hands, -1.0f);
}

bool CController::IsConnected() const {
    const IHandSource* source = CurrentSource();
    return source && source->IsConnected();
}

SFrame CController::Frame(uint32_t history) const {
    const IHandSource* source = CurrentSource();
    return source && source->IsConnected() ? source->Frame(history) : SFrame{};
}

CController& GetController() {
    static CController controller;
    return controller;
}

IHandSource* SetSource(IHandSource* source) {
    return g_installed.exchange(source);
}

CSimulatedHandSource::CSimulatedHandSource() : m_hands(RestingHands()) {}

bool CSimulatedHandSource::IsConnected() const {
    std::lock_guard lock(m_mutex);
    return m_connected;
}

SFrame CSimulatedHandSource::Frame(uint32_t) const {
    std::lock_guard lock(m_mutex);
    return SFrame{CHandList(m_hands)};
}

void CSimulatedHandSource::SetConnected(bool connected) {
    std::lock_guard lock(m_mutex);
    m_connected = connected;
}

void CSimulatedHandSource::SetHands(std::vector<CHand> hands) {
    std::lock_guard lock(m_mutex);
    m_hands = std::move(hands);
}

CHand MakeSimulatedHand(bool left, const Float3& palm, float grabAngle) {
    // Finger roots across the knuckles (millimetres from the palm centre, right hand; the left hand is
    // mirrored in x) and the lengths of the metacarpal, proximal, intermediate and distal bones.
    struct SLayout {
        float rootX, rootZ;
        float lengths[BoneCount];
    };
    static constexpr SLayout layouts[FingerCount] = {
        {-20, 30, {0, 40, 30, 25}}, // the thumb has no metacarpal of its own in the service's model
        {-25, -10, {60, 40, 25, 20}}, {-5, -10, {60, 45, 28, 22}},
        {15, -10, {58, 40, 26, 20}},  {32, -5, {55, 32, 20, 18}},
    };
    const float side = left ? -1.0f : 1.0f;

    CHand::SData data;
    data.left = left;
    data.grabAngle = grabAngle;
    data.palmPosition = palm;
    data.wristPosition = {palm.x, palm.y, palm.z + 50};
    // Palm facing down, fingers toward -z: y is minus the palm normal, z minus the finger direction;
    // the left hand's basis is mirrored in x, as the service reports it.
    data.basis = SBasis{{side, 0, 0}, {0, 1, 0}, {0, 0, 1}, palm};
    for (uint32_t type = 0; type < FingerCount; ++type) {
        SFinger& finger = data.fingers[type];
        finger.type = static_cast<EFingerType>(type);
        const SLayout& layout = layouts[type];
        Float3 joint{palm.x + side * layout.rootX, palm.y, palm.z + layout.rootZ};
        for (uint32_t bone = 0; bone < BoneCount; ++bone) {
            // Each joint past the knuckle bends a third of the grab angle toward the palm.
            const float bend = bone == BoneMetacarpal ? 0.0f : grabAngle * static_cast<float>(bone) / 3.0f;
            const Float3 direction{0, -std::sin(bend), -std::cos(bend)};
            const float length = layout.lengths[bone];
            SBone& target = finger.bones[bone];
            target.center = Add(joint, direction, length / 2);
            target.basis = SBasis{{side, 0, 0},
                                  {0, std::cos(bend), -std::sin(bend)},
                                  {-direction.x, -direction.y, -direction.z},
                                  target.center};
            joint = Add(joint, direction, length);
        }
    }
    const Float3& thumbTip = data.fingers[FingerThumb].bones[BoneDistal].center;
    const Float3& indexTip = data.fingers[FingerIndex].bones[BoneDistal].center;
    const Float3 gap{thumbTip.x - indexTip.x, thumbTip.y - indexTip.y, thumbTip.z - indexTip.z};
    data.pinchDistance = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
    return CHand(data);
}

std::vector<CHand> RestingHands() {
    // On the headset the sensor's x points to the user's left, its y ahead and its z down: each palm
    // 25 cm beside the head, 60 cm below it and 10 cm ahead, far under the view. On the desk these
    // palms lie behind the viewer.
    return {MakeSimulatedHand(true, {250, 100, 600}, 0), MakeSimulatedHand(false, {-250, 100, 600}, 0)};
}

} // namespace Platform::Hands
