// A document with one model of the test data and its motion, for the tests of the motion, playback
// and key-frame commands; and a motion written out as text, so that two motions compare exactly and a
// difference shows where it is.
#pragma once

#include "Common/ContainerBase.h"
#include "Direct3DUtil/Device3DManager11.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/Math.h"
#include "Platform/tests/TestData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace Application::test {

constexpr const char* MotionModel = "mmt_test_model.pmx";
constexpr const char* MotionOfModel = "mmt_test_model_test_motion.vmd";

// Every key of the motion with its values as bits, track by track, and the last frame.
inline std::string MotionText(const DocData::CDocMotions& motion) {
    std::string text;
    // Written in place: the random edit sequences write thousands of motions.
    const auto bits = [&](const void* data, size_t bytes) {
        static constexpr char Digits[] = "0123456789abcdef";
        const auto* p = static_cast<const unsigned char*>(data);
        const size_t at = text.size();
        text.resize(at + 2 * bytes + 1, ' ');
        char* out = text.data() + at;
        for (size_t i = 0; i < bytes; ++i) {
            out[2 * i] = Digits[p[i] >> 4];
            out[2 * i + 1] = Digits[p[i] & 15];
        }
    };
    const auto name = [&](const char* field, size_t bytes) {
        text += std::string(field, strnlen(field, bytes));
    };
    text += "last " + std::to_string(motion.GetLastFrame()) + "\nmodel ";
    name(motion.GetModelTrack().GetName(), DocData::TrackNameBytes);
    for (uint32_t k = 0; k < motion.GetModelTrack().GetKeys().GetCount(); ++k) {
        const auto& key = *motion.GetModelTrack().GetKeys().GetAt(k);
        text += " " + std::to_string(key.GetFrame()) + ":" + std::to_string(key.GetVisible());
    }
    for (uint32_t t = 0; t < motion.GetBoneTracks().GetCount(); ++t) {
        const DocData::CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(t);
        text += "\nbone ";
        name(track.GetName(), DocData::TrackNameBytes);
        text += " -> " + std::to_string(track.GetBoneIndex()) + "\n";
        for (uint32_t k = 0; k < track.GetBoneKeys().GetCount(); ++k) {
            const DocData::CVMDMotionBone& key = *track.GetBoneKeys().GetAt(k);
            text += std::to_string(key.GetFrame()) + ": ";
            bits(key.GetPosition(), 12);
            bits(key.GetRotation(), 16);
            bits(key.GetInterpolation(), 64);
            text += "\n";
        }
        for (uint32_t k = 0; k < track.GetIKKeys().GetCount(); ++k) {
            const DocData::CVMDMotionIK& key = *track.GetIKKeys().GetAt(k);
            text += "ik " + std::to_string(key.GetFrame()) + ":" + std::to_string(key.GetEnabled()) + "\n";
        }
    }
    for (uint32_t t = 0; t < motion.GetMorfTracks().GetCount(); ++t) {
        const DocData::CDocMotionsMorf& track = *motion.GetMorfTracks().GetAt(t);
        text += "\nmorph ";
        name(track.GetName(), DocData::MorfTrackNameBytes);
        text += " -> " + std::to_string(track.GetMorfIndex()) + "\n";
        for (uint32_t k = 0; k < track.GetKeys().GetCount(); ++k) {
            const DocData::CVMDMotionMorf& key = *track.GetKeys().GetAt(k);
            text += std::to_string(key.GetFrame()) + ": ";
            bits(&key.GetWeight(), 4);
            text += "\n";
        }
    }
    return text;
}

// Two motions are equal key for key; otherwise the first line where they differ.
inline ::testing::AssertionResult SameMotion(const DocData::CDocMotions& a, const std::string& expected) {
    const std::string actual = MotionText(a);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    const size_t line = actual.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    return ::testing::AssertionFailure() << "motions differ at \"" << actual.substr(from, 80)
                                         << "\" (expected \"" << expected.substr(from, 80) << "\")";
}
inline ::testing::AssertionResult SameMotion(const DocData::CDocMotions& a, const DocData::CDocMotions& b) {
    return SameMotion(a, MotionText(b));
}

class CMotionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MV_REQUIRE_TESTDATA();
        ASSERT_TRUE(core.frame.HasDevice());
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(TestModel(MotionModel), &status))
            << std::hex << status.GetStatus();
        ASSERT_TRUE(ImportMotion(TestModel(MotionOfModel)));
    }

    // The file through the import command.
    bool ImportMotion(const CString& path) {
        core.chooser.openPaths.push_back(path);
        CStatus status;
        return core.manager.ImportMotion(0, &status) != 0;
    }

    DocData::CDocModel& Model() {
        CStatus status;
        return *core.document->GetActiveModel(&status);
    }
    DocData::CDocMotions& Motion() { return Model().GetMotions(); }
    uint32_t CurrentFrame() {
        uint32_t frame = 0;
        return *core.document->GetCurrentFrame(frame);
    }
    uint32_t UndoCount() { return core.document->GetDocData().GetUndoManager().GetActions().GetCount(); }
    uint32_t LastUndoKind() {
        const auto& actions = core.document->GetDocData().GetUndoManager().GetActions();
        return actions.GetCount() ? actions.GetAt(actions.GetCount() - 1)->GetKind() : 0xFFFFFFFF;
    }
    Direct3DUtil::CDevice3DManager11& Device() { return *core.frame.GetDevice3DManager(); }

    // The bone of the model's first matched bone track that physics does not move.
    uint32_t PosedBone() {
        const auto& tracks = Motion().GetBoneTracks();
        const auto& bones = Model().GetModelFile().GetBones();
        for (uint32_t t = 0; t < tracks.GetCount(); ++t) {
            const uint32_t bone = tracks.GetAt(t)->GetBoneIndex();
            if (bone < bones.GetCount() && !bones.GetAt(bone)->GetPhysicsDriven())
                return bone;
        }
        ADD_FAILURE() << "no posable bone track";
        return 0;
    }

    // A hand-made turn of the posed bone, as a drag leaves it: the pose differs from the motion and
    // the document knows it, and that a hand made it. With bRecorded the deformation baseline is the turned
    // pose already, so that the next command records no step of its own for it.
    void TurnBone(float angle, bool bRecorded = true) {
        Direct3DUtil::PCDevice3DManagerWithLock lock(&Device());
        const uint32_t bone = PosedBone();
        Model().GetBones().SetBoneRotation(bone, Platform::QuaternionRotationRollPitchYaw(angle, 0.0f, 0.0f));
        core.document->SetMotionModified(1);
        core.document->MarkDeformedByHand();
        CStatus status;
        if (bRecorded)
            core.document->StoreDeformBaseline(&status);
    }

    CCoreFixture core;
};

} // namespace Application::test
