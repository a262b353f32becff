// The poses of the generated character keep the exact bits they had before the pose update and IK were
// made faster: a fingerprint of every pose the playback walk gives over the whole dance, played and
// seeked, is compared with the one recorded then (the straightforward walk gave the same). A change that
// moves a single bit of any bone shows here even where both walks would move it alike.
#include "Doc/tests/GeneratedCharacter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace DocData {
namespace {

using namespace Platform;
using EUpdatePath = CDocBones::EUpdatePath;

// FNV-1a over raw bytes.
class CFingerprint {
public:
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t k = 0; k < size; ++k)
            m_hash = (m_hash ^ bytes[k]) * 0x100000001B3ull;
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

void AddPose(CFingerprint& print, CDocBones& bones) {
    const CDocBones::BoneMatrices& poses = bones.GetBoneMatrices();
    for (uint32_t i = 0; i < poses.GetCount(); ++i) {
        print.Add(poses.GetAt(i)->GetBoneMatrix(), sizeof(Matrix));
        print.Add(poses.GetAt(i)->GetIKRotation(), sizeof(Vector));
    }
    print.Add(bones.GetPalette(), sizeof(Float4x4) * poses.GetCount());
}

// Every frame of the dance in order, then 300 seeks to random frames from reset computed parts.
uint64_t DanceFingerprint(EUpdatePath path) {
    CDocModel model;
    CStatus status;
    EXPECT_TRUE(CGeneratedCharacter::Build(model, &status));
    CDocBones& bones = model.GetBones();
    bones.SetUpdatePath(path);
    CFingerprint print;
    std::mt19937 random(11);
    const uint32_t lastFrame = model.GetMotions().GetLastFrame();
    for (uint32_t k = 0; k <= lastFrame + 300; ++k) {
        const bool played = k <= lastFrame;
        if (!played)
            bones.ResetAllBones();
        model.ApplyMotion((played ? k : uint32_t(random() % (lastFrame + 1))) * TimePerFrame);
        EXPECT_TRUE(bones.UpdatePose(0, model.GetPlacement(), 1, 0, &status));
        EXPECT_TRUE(bones.UpdatePose(1, model.GetPlacement(), 1, 0, &status));
        AddPose(print, bones);
    }
    return print.Value();
}

TEST(PoseFingerprint, TheGeneratedCharacterDancesToTheRecordedBits) {
    EXPECT_EQ(DanceFingerprint(EUpdatePath::Playback), 9247607433491464554ull);
}

} // namespace
} // namespace DocData
