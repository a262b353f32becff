// Edits that run out of memory part-way: every allocation an edit makes is failed in turn, and each
// failed edit must leave the motion exactly as it was.
#include "Doc/DocMotion.h"
#include "Doc/tests/MotionModel.h"
#include "Platform/tests/ReplacedAllocator.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Counts down the allocations while armed; the one that reaches zero fails. Off by default, so set-up
// allocates as usual. The allocator is replaced for this whole program, which is why it is a program
// of its own.
long g_allocationsLeft = -1;

} // namespace

void* ReplacedAllocate(std::size_t size, std::size_t alignment) {
    if (g_allocationsLeft >= 0 && g_allocationsLeft-- == 0)
        throw std::bad_alloc();
    return AllocateUnreplaced(size, alignment);
}

namespace DocData {
namespace {

const std::u16string LongIK = u"右つま先ＩＫ補助";
const std::u16string LongArm = u"右腕の長い名前のボーン"; // not an IK bone: its track has no IK keys

// Made before any allocation is failed.
const MMDFileUtil::CFileVMD::STIKInfo LongArmEntry = [] {
    MMDFileUtil::CFileVMD::STIKInfo entry{};
    SetName(entry.name, LongArm);
    return entry;
}();

struct SEditCase {
    const char* name;
    std::function<BOOL(CDocModel&, CStatus*)> edit;
};

TEST(MotionEditFailure, AnEditThatRunsOutOfMemoryLeavesTheMotionAsItWas) {
    const SEditCase cases[] = {
        {"commit",
         [](CDocModel& model, CStatus* pStatus) {
             model.GetVisible() = 0;
             model.GetBones().GetBoneMatrices().GetAt(0)->GetPoseTranslation()->x = 5;
             *model.GetBones().GetBoneMatrices().GetAt(1)->GetIKEnabled() = 0;
             model.GetMorfs().SetWeight(0, 0.5f, pStatus);
             return model.GetMotions().CommitPoseAtFrame(15, model, pStatus);
         }},
        {"initial motion",
         [](CDocModel& model, CStatus* pStatus) {
             return model.GetMotions().CreateInitialMotion(model, 1, 0, pStatus);
         }},
        {"merge",
         [](CDocModel& model, CStatus* pStatus) {
             return model.GetMotions().MergeMotion(model, model.GetMotions(), 7, pStatus);
         }},
        {"insert",
         [](CDocModel& model, CStatus* pStatus) {
             return model.GetMotions().InsertMotion(model, model.GetMotions(), 3, pStatus);
         }},
        {"import",
         [](CDocModel& model, CStatus* pStatus) {
             return model.GetMotions().ImportFromModel(model, pStatus);
         }},
        {"bone key by name",
         [](CDocModel& model, CStatus* pStatus) {
             return model.GetMotions().AddBoneKeyFromVMD(BoneRecord(u"新しいボーン", 3),
                                                         model.GetModelFile().GetBones(), pStatus);
         }},
        {"IK key by a long name",
         [](CDocModel& model, CStatus* pStatus) {
             return model.GetMotions().AddIKKeyFromVMD(40, LongArmEntry, model.GetModelFile().GetBones(),
                                                       pStatus);
         }},
        {"IK over key frames",
         [](CDocModel& model, CStatus* pStatus) {
             return model.ApplyIKToKeyFrames(pStatus);
         }},
    };
    for (const SEditCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t failures = 0;
        for (long n = 0;; ++n) {
            auto model = MakeModel({{LongArm}, {LongIK, Posable | IKBone}}, {u"笑い"});
            Import(*model, FileBytes({{BoneRecord(LongArm, 10, 1), BoneRecord(LongIK, 20, 2)},
                                      {MorfRecord(u"笑い", 5, 0.25f)},
                                      {ShowRecord(0, 1, {{LongIK, 1}}), ShowRecord(30, 0, {{LongIK, 0}})}}));
            const std::string before = Export(*model);
            CStatus status;
            g_allocationsLeft = n;
            BOOL done = 0;
            try {
                done = c.edit(*model, &status);
            } catch (const std::bad_alloc&) {
                ADD_FAILURE() << "allocation " << n << " escaped the edit";
            }
            const bool ranOut = g_allocationsLeft < 0;
            g_allocationsLeft = -1;
            if (!ranOut) {
                EXPECT_TRUE(done);
                break;
            }
            if (done)
                continue; // the failed allocation was one the edit could do without
            ++failures;
            EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory) << n;
            EXPECT_EQ(Export(*model), before) << "allocation " << n;
        }
        EXPECT_GT(failures, 0u);
    }
}

} // namespace
} // namespace DocData
