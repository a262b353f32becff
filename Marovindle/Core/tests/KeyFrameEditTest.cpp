/*
 * Checks the key frame commands (cut, copy, paste, insert, delete, overwrite, move) on a motion
 * held by a document, together with their undo and redo. Tests build rows of marks from the
 * motion's current keys, hand them to the manager and read the motion back by frame and turn. The
 * motion's text, taken before and after an edit, is what undo and redo are compared with.
 * Clipboard, current frame and undo history belong to the core and carry over between the cases of
 * one table, so the order of the cases matters. Further tests run edits beside the render thread
 * and in seeded random sequences.
 */
#include "Doc/tests/GeneratedMotion.h"
#include "Marovindle/Core/tests/MotionFixture.h"

#include <functional>
#include <set>
#include <thread>

namespace Application {
namespace {

using DocData::CDocMotions;
using DocData::CDocMotionsBone;
using test::MotionText;
using test::SameMotion;

// A row of the motion view for a track of the motion: one mark per key, selected at the given frames.
CMotionItemKeyFrames RowOf(const CDocMotions& motion, uint32_t kind, uint32_t track,
                           const std::set<uint32_t>& selected) {
    CMotionItemKeyFrames row;
    row.elementKind = kind;
    row.trackIndex = track;
    CStatus status;
    // One generic lambda serves both mark arrays, taking the element type from the array it is
    // given. Mark k stands for key k, and commands rely on that pairing: a row with too few marks
    // is refused in a case below.
    const auto mark = [&](auto& marks, const auto& keys) {
        for (uint32_t k = 0; k < keys.GetCount(); ++k) {
            const uint32_t frame = keys.GetAt(k)->GetFrame();
            typename std::decay_t<decltype(marks)>::Element m;
            m.frame = frame;
            // Selection goes by frame, so in a bone row one frame of the set marks both the bone
            // key and the IK key there. A frame without a key marks nothing.
            m.selected = selected.count(frame) ? 1 : 0;
            marks.Add(m, nullptr, &status);
        }
    };
    // A bone row fills both arrays and a morph row only keyFrames. Any other kind falls to the
    // model track, whose keys go to enableKeys and for which the track index is not used.
    if (kind == MotionRowBone) {
        mark(row.keyFrames, motion.GetBoneTracks().GetAt(track)->GetBoneKeys());
        mark(row.enableKeys, motion.GetBoneTracks().GetAt(track)->GetIKKeys());
    } else if (kind == MotionRowMorf) {
        mark(row.keyFrames, motion.GetMorfTracks().GetAt(track)->GetKeys());
    } else {
        mark(row.enableKeys, motion.GetModelTrack().GetKeys());
    }
    return row;
}

// Keeps the rows in the order given. The case with a failing second item needs that: its good row
// has to come before the bad one.
MotionRows Rows(std::initializer_list<CMotionItemKeyFrames> rows) {
    MotionRows array;
    CStatus status;
    for (const CMotionItemKeyFrames& row : rows)
        array.Add(row, nullptr, &status);
    return array;
}

// Takes the clipboard's key arrays as well as the motion's, so a whole track can be compared with
// one expected list such as {0, 15}.
template <class Keys> std::vector<uint32_t> FramesOf(const Keys& keys) {
    std::vector<uint32_t> frames;
    for (uint32_t k = 0; k < keys.GetCount(); ++k)
        frames.push_back(keys.GetAt(k)->GetFrame());
    return frames;
}

// Every key array in ascending frame order with no frame twice.
::testing::AssertionResult TracksAscending(const CDocMotions& motion) {
    // Starting at key 1 lets empty and single-key arrays pass without a special case. The
    // comparison is <=, so two keys on one frame fail just as a step backwards does.
    const auto ascending = [](const auto& keys) {
        for (uint32_t k = 1; k < keys.GetCount(); ++k)
            if (keys.GetAt(k)->GetFrame() <= keys.GetAt(k - 1)->GetFrame())
                return false;
        return true;
    };
    if (!ascending(motion.GetModelTrack().GetKeys()))
        return ::testing::AssertionFailure() << "model track out of order";
    // A bone track holds two separate arrays, so a bone key and an IK key may share a frame; each
    // array is compared only with itself.
    for (uint32_t t = 0; t < motion.GetBoneTracks().GetCount(); ++t)
        if (!ascending(motion.GetBoneTracks().GetAt(t)->GetBoneKeys()) ||
            !ascending(motion.GetBoneTracks().GetAt(t)->GetIKKeys()))
            return ::testing::AssertionFailure() << "bone track " << t << " out of order";
    for (uint32_t t = 0; t < motion.GetMorfTracks().GetCount(); ++t)
        if (!ascending(motion.GetMorfTracks().GetAt(t)->GetKeys()))
            return ::testing::AssertionFailure() << "morph track " << t << " out of order";
    return ::testing::AssertionSuccess();
}

// GoogleTest builds a fresh fixture for each test, but the cases of one table share it. A case
// therefore has to leave the motion as the next one expects it.
class KeyFrameEdits : public test::CMotionFixture {
protected:
    // The fixture's motion, on a model with morphs: initial keys at frame 0 for every bone and
    // morph, and on the posed bone keys at 10, 19, 20, 25, 30, 39, 40, 45 and 50, each turned by its
    // frame; morph keys at 30 and 45; on a second bone's track IK switches at 0 (off) and 30 (on).
    // The last frame is 50.
    void SetUp() override {
        test::CMotionFixture::SetUp();
        // A fatal failure or a skip inside the base SetUp returns only from that function, so it
        // has to be asked for here before the core is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        CStatus status;
        ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("test_hair_physics.pmx"), &status));
        ASSERT_TRUE(core.document->CreateInitialMotion(&status)) << std::hex << status.GetStatus();
        m_bone = TrackOfPosedBone();
        // The pairs 19 and 20, and 39 and 40, are neighbours on purpose of the range edges tested
        // below: an edit that is off by one there touches a different key than the expected one.
        for (uint32_t frame : {10u, 19u, 20u, 25u, 30u, 39u, 40u, 45u, 50u})
            AddBoneKey(m_bone, frame);
        for (uint32_t frame : {30u, 45u}) {
            DocData::CVMDMotionMorf key;
            key.GetFrame() = frame;
            // Gives 0.30 at frame 30 and 0.45 at 45. The edits that rewrite frame 0 expect weights
            // worked out from the 0.30.
            key.GetWeight() = float(frame) / 100.0f;
            ASSERT_TRUE(Motion().AddMorfKey(0, key, nullptr, &status));
        }
        // The posed bone's own track is given no switch here, so the overwrite case has a source
        // with an IK key at 30 that its target was not given.
        m_ikTrack = m_bone + 1;
        for (uint32_t frame : {0u, 30u}) {
            DocData::CVMDMotionIK key;
            key.GetFrame() = frame;
            // Off at frame 0 is the opposite of what a delete at frame 0 must leave, so the first
            // case can tell a reset switch from an untouched one.
            key.GetEnabled() = frame == 0 ? 0 : 1;
            ASSERT_TRUE(Motion().AddIKKey(m_ikTrack, key, nullptr, &status));
        }
        // The ends expected by the cases, such as 66, 51 and 40, are all counted from this 50.
        ASSERT_EQ(Motion().GetLastFrame(), 50u);
        core.document->SetCurrentFrame(0, 0, &status);
        // The refusal cases check after each attempt that the document is still unmodified, so the
        // flag must be clear once the setup is done.
        core.document->SetModifiedFlag(0);
    }

    uint32_t TrackOfPosedBone() {
        uint32_t track = 0;
        CStatus status;
        EXPECT_TRUE(Motion().FindBoneTrack(PosedBone(), &track, &status));
        return track;
    }
    void AddBoneKey(uint32_t track, uint32_t frame) {
        // Starts from a copy of the track's first key, so all but the frame and the first rotation
        // component matches it. Being a value, the copy does not depend on the array that the add
        // then changes.
        DocData::CVMDMotionBone key = *Motion().GetBoneTracks().GetAt(track)->GetBoneKeys().GetAt(0);
        key.GetFrame() = frame;
        // Frame 30 becomes 0.030. This division and the literal 0.030f round to the same float, so
        // keys that were only moved can be compared with EXPECT_EQ.
        key.GetRotation()[0] = float(frame) / 1000.0f;
        CStatus status;
        ASSERT_TRUE(Motion().AddBoneKey(track, key, nullptr, &status));
    }
    const CDocMotionsBone& Bone(uint32_t track) { return *Motion().GetBoneTracks().GetAt(track); }
    // The pointer leads into the motion's own keys, so read it before the next edit and do not
    // keep it across one. Null means that no key sits on exactly that frame; nothing is
    // interpolated.
    const DocData::CVMDMotionBone* BoneKeyAt(uint32_t track, uint32_t frame) {
        const auto& keys = Bone(track).GetBoneKeys();
        for (uint32_t k = 0; k < keys.GetCount(); ++k)
            if (keys.GetAt(k)->GetFrame() == frame)
                return keys.GetAt(k);
        return nullptr;
    }
    // The turn the fixture gave the key first at that frame, where a key was.
    float TurnAt(uint32_t track, uint32_t frame) {
        const DocData::CVMDMotionBone* key = BoneKeyAt(track, frame);
        // The fixture's turns are not negative, so -1 cannot be taken for a key's value and stands
        // for a frame without a key.
        return key ? key->GetRotation()[0] : -1.0f;
    }

    uint32_t m_bone = 0;
    uint32_t m_ikTrack = 0;
};

// Each edit through its command, then undone to the motion before and redone to the motion after.
TEST_F(KeyFrameEdits, EditsDoWhatTheySayAndUndoAndRedoExactly) {
    // One case of the table. An empty prepare is skipped by the loop, since a std::function that
    // holds nothing tests false.
    struct SCase {
        const char* name;
        std::function<void()> prepare; // before the motion is noted (and not undone)
        std::function<BOOL(CStatus*)> edit;
        std::function<void()> expect;
    };
    const uint32_t bone = m_bone;
    // The lambdas build their rows when they are called and not when the table is made, so the
    // marks match the motion as it is when a case's turn comes.
    const SCase cases[] = {
        {"delete at frame 0 resets bone, IK and morph keys and removes the visibility key",
         {},
         [&](CStatus* s) {
             // One call takes rows of all three kinds, with a range of the single frame 0. The
             // bone, IK and morph tracks keep a key there with neutral values, while the
             // visibility key is really taken out.
             const MotionRows rows = Rows(
                 {RowOf(Motion(), MotionRowBone, bone, {0}), RowOf(Motion(), MotionRowBone, m_ikTrack, {0}),
                  RowOf(Motion(), MotionRowMorf, 0, {0}), RowOf(Motion(), MotionRowModel, 0, {0})});
             return core.manager.CutKeyFrames(&rows, 0, 0, 0, s);
         },
         [&] {
             const DocData::CVMDMotionBone& key = *Bone(bone).GetBoneKeys().GetAt(0);
             EXPECT_EQ(key.GetFrame(), 0u);
             EXPECT_EQ(key.GetRotation()[3], 1.0f);
             EXPECT_EQ(key.GetPosition()[0], 0.0f);
             EXPECT_EQ(Bone(m_ikTrack).GetIKKeys().GetAt(0)->GetEnabled(), 1u);
             EXPECT_EQ(Motion().GetMorfTracks().GetAt(0)->GetKeys().GetAt(0)->GetWeight(), 0.0f);
             EXPECT_EQ(Motion().GetModelTrack().GetKeys().GetCount(), 0u);
         }},
        {"cut gives the clipboard the range's length; insert of length 15 at 40 shifts by 16",
         {},
         [&](CStatus* s) {
             // Only 30 and 40 are selected, so the key at 39 stays although it lies in the range.
             // The clipboard's length comes from the range, 45 - 30 = 15, and not from the last
             // cut key, which lies 10 after the start.
             const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {30, 40})});
             // The lambda's return type is deduced, so both of its returns need the same type; a
             // plain 0 would be an int whatever BOOL is.
             if (!core.manager.CutKeyFrames(&rows, 30, 45, 0, s))
                 return BOOL(0);
             EXPECT_EQ(core.manager.GetClipboard().GetLastFrame(), 15u);
             EXPECT_EQ(BoneKeyAt(bone, 30), nullptr);
             // A start of 1 and an end of 0 hold no frame, so the insertion cannot fall inside a
             // selection. The block covers frames 0 to 15, sixteen in all: keys from 39 on move by
             // 16 (39 to 55, 50 to 66), and the cut keys land at 39 + 0 and 39 + 10.
             return core.manager.InsertFrames(1, 0, 39, 0, s);
         },
         [&] {
             EXPECT_EQ(TurnAt(bone, 25), 0.025f);
             EXPECT_EQ(TurnAt(bone, 39), 0.030f); // the cut key at 30, pasted at 39
             EXPECT_EQ(TurnAt(bone, 49), 0.040f);
             EXPECT_EQ(TurnAt(bone, 55), 0.039f); // the key at 39 moved by 16
             EXPECT_EQ(TurnAt(bone, 66), 0.050f);
             EXPECT_EQ(Motion().GetLastFrame(), 66u);
             EXPECT_EQ(CurrentFrame(), 39u);
         }},
        {"insert at 40 after a copy of 30 and 45: 40 moves to 56, 39 stays, the end grows by 16",
         {},
         [&](CStatus* s) {
             // Offsets count from the base of 30, so the keys sit at 0 and 15 in the clipboard and
             // land at 40 and 55. The gap is 15 + 1 frames, which puts the old key at 40 directly
             // behind the block.
             const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {30, 45})});
             return core.manager.CopyKeyFrames(&rows, 30, 0, s) && core.manager.InsertFrames(1, 0, 40, 0, s);
         },
         [&] {
             EXPECT_EQ(TurnAt(bone, 39), 0.039f);
             EXPECT_EQ(TurnAt(bone, 40), 0.030f);
             EXPECT_EQ(TurnAt(bone, 55), 0.045f);
             EXPECT_EQ(TurnAt(bone, 56), 0.040f);
             EXPECT_EQ(Motion().GetLastFrame(), 66u);
         }},
        {"insert with an empty clipboard shifts by one",
         {},
         [&](CStatus* s) {
             // Earlier cases leave their keys in the manager's clipboard, so it has to be emptied
             // here. The gap is then still one frame: 40 goes to 41 and the end from 50 to 51.
             core.manager.ClearClipboard();
             return core.manager.InsertFrames(1, 0, 40, 0, s);
         },
         [&] {
             EXPECT_EQ(TurnAt(bone, 39), 0.039f);
             EXPECT_EQ(BoneKeyAt(bone, 40), nullptr);
             EXPECT_EQ(TurnAt(bone, 41), 0.040f);
             EXPECT_EQ(Motion().GetLastFrame(), 51u);
         }},
        {"insert at 0 merges the pose at the copy's start into frame 0",
         {},
         [&](CStatus* s) {
             // One key copied at its own base makes a block of one frame, so old keys move by 1
             // and 30 ends at 31. Frame 0 also takes the morph's weight at frame 30, although only
             // a bone row was copied.
             const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {30})});
             return core.manager.CopyKeyFrames(&rows, 30, 0, s) && core.manager.InsertFrames(1, 0, 0, 0, s);
         },
         [&] {
             // The merged pose at frame 0 is allowed a small tolerance; keys that only moved have
             // to match exactly.
             EXPECT_NEAR(TurnAt(bone, 0), 0.030f, 1e-4f);
             EXPECT_EQ(TurnAt(bone, 1), 0.0f); // the old frame 0
             EXPECT_EQ(TurnAt(bone, 31), 0.030f);
             EXPECT_EQ(Motion().GetMorfTracks().GetAt(0)->GetKeys().GetAt(0)->GetWeight(), 0.30f);
         }},
        {"delete of 10-19 moves 20 to 10; the end becomes 40",
         {},
         [&](CStatus* s) { return core.manager.DeleteFrameRange(10, 19, 0, s); },
         [&] {
             // Both ends count, so ten frames go and 20 lands on 10. Finding no key at 11 rules
             // out a shift of nine.
             EXPECT_EQ(TurnAt(bone, 10), 0.020f);
             EXPECT_EQ(TurnAt(bone, 11), -1.0f);
             EXPECT_EQ(Motion().GetLastFrame(), 40u);
             EXPECT_EQ(CurrentFrame(), 10u);
         }},
        {"delete of 45-60 ends the motion at 44",
         {},
         [&](CStatus* s) { return core.manager.DeleteFrameRange(45, 60, 0, s); },
         [&] {
             EXPECT_EQ(BoneKeyAt(bone, 45), nullptr);
             // The range may reach past the end at 50. The last bone key before it is at 40, yet
             // the motion has to end at 44, the frame just before the deleted range.
             EXPECT_EQ(Motion().GetLastFrame(), 44u);
         }},
        {"delete of 0-9 puts the old frame-10 pose at frame 0 for every bone and morph",
         {},
         [&](CStatus* s) { return core.manager.DeleteFrameRange(0, 9, 0, s); },
         [&] {
             // Ten frames go from the front, so old 10 becomes 0, 19 becomes 9 and 50 becomes 40.
             EXPECT_NEAR(TurnAt(bone, 0), 0.010f, 1e-4f);
             EXPECT_EQ(TurnAt(bone, 1), -1.0f);
             EXPECT_EQ(TurnAt(bone, 9), 0.019f);
             EXPECT_EQ(TurnAt(bone, 10), 0.020f);
             // The morph between its keys at 0 and 30 (now 21): a tenth of the way at old frame 10.
             EXPECT_NEAR(Motion().GetMorfTracks().GetAt(0)->GetKeys().GetAt(0)->GetWeight(), 0.10f, 1e-6f);
             EXPECT_EQ(Motion().GetLastFrame(), 40u);
         }},
        {"overwrite of a bone row copies its IK keys too",
         {},
         [&](CStatus* s) {
             // The items name the tracks, while the row numbers 1 and 2 in the call only have to
             // differ, as a row may not overwrite itself. Both items keep the default kind, since
             // rows of different kinds are refused.
             CMotionItem source, target;
             source.trackIndex = m_ikTrack;
             target.trackIndex = bone;
             return core.manager.OverwriteCopyKeyFrames(1, &source, 2, &target, 0, s);
         },
         [&] {
             EXPECT_EQ(FramesOf(Bone(bone).GetIKKeys()), FramesOf(Bone(m_ikTrack).GetIKKeys()));
             EXPECT_EQ(FramesOf(Bone(bone).GetBoneKeys()), FramesOf(Bone(m_ikTrack).GetBoneKeys()));
         }},
        {"a move writes the dragged frames",
         {},
         [&](CStatus* s) {
             MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {})});
             // Mark 2 is the third key, after 0 and 10. Its new frame stays between the neighbours
             // at 10 and 20, as a move requires.
             rows.GetAt(0)->keyFrames.GetAt(2)->frame = 15; // the key at 19
             return core.manager.MoveKeyFrames(&rows, 0, s);
         },
         [&] {
             EXPECT_EQ(TurnAt(bone, 15), 0.019f);
             EXPECT_EQ(BoneKeyAt(bone, 19), nullptr);
         }},
        {"paste of a copy of 30 and 45 at 100 puts them at 100 and 115, replacing",
         [&] { AddBoneKey(bone, 100); },
         [&](CStatus* s) {
             // The prepare step has put a key turned by 0.100 at frame 100, so finding 0.030 there
             // afterwards shows that the paste replaced it. No undo removes that key, which
             // disturbs no other case because this one is last.
             const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {30, 45})});
             if (!core.manager.CopyKeyFrames(&rows, 30, 0, s))
                 return BOOL(0);
             EXPECT_EQ(FramesOf(core.manager.GetClipboard().GetBoneTracks().GetAt(0)->GetBoneKeys()),
                       (std::vector<uint32_t>{0, 15}));
             // Copying moves the current frame to its base, so the place to paste has to be set
             // after the copy.
             EXPECT_EQ(CurrentFrame(), 30u);
             core.document->SetCurrentFrame(100, 0, s);
             return core.manager.PasteKeyFrames(0, s);
         },
         [&] {
             EXPECT_EQ(TurnAt(bone, 100), 0.030f);
             EXPECT_EQ(TurnAt(bone, 115), 0.045f);
             EXPECT_EQ(Motion().GetLastFrame(), 115u);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStatus status;
        // Copies, insertions and deletions move the current frame, so each case is brought back to
        // 0 first.
        ASSERT_TRUE(core.document->SetCurrentFrame(0, 0, &status));
        if (c.prepare)
            c.prepare();
        const std::string before = MotionText(Motion());
        // The cursor is noted instead of a fixed number of steps, because one case may run several
        // commands, such as a cut and an insertion.
        const uint32_t steps = core.document->GetDocData().GetUndoManager().GetCursor();
        ASSERT_TRUE(c.edit(&status)) << std::hex << status.GetStatus();
        c.expect();
        EXPECT_TRUE(TracksAscending(Motion()));
        EXPECT_TRUE(core.document->IsModified());
        const std::string after = MotionText(Motion());
        ASSERT_GT(UndoCount(), steps);
        // A count equal to the cursor shows that the steps undone by the case before are no longer
        // waiting to be redone.
        EXPECT_EQ(UndoCount(), core.document->GetDocData().GetUndoManager().GetCursor());
        EXPECT_EQ(LastUndoKind(), DocData::CDocUndoAction::KindKeyFramesChanged);

        while (core.document->GetDocData().GetUndoManager().GetCursor() > steps)
            ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
        EXPECT_TRUE(SameMotion(Motion(), before));
        EXPECT_FALSE(core.document->IsModified());
        // The first argument is 1 for redo and 0 for undo; a second argument of 1 only asks
        // whether the step is possible. The loop so ends on the question and not on a failed redo.
        while (core.manager.UndoRedo(1, 1, &status))
            ASSERT_TRUE(core.manager.UndoRedo(1, 0, &status));
        EXPECT_TRUE(SameMotion(Motion(), after));
        // Undone a second time because the next case counts its frames from the fixture's motion.
        while (core.document->GetDocData().GetUndoManager().GetCursor() > steps)
            ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
        core.document->SetModifiedFlag(0);
    }
}

// Refusals and failures change nothing and record nothing.
TEST_F(KeyFrameEdits, RefusedAndFailingEditsLeaveTheMotionAsItWas) {
    struct SCase {
        const char* name;
        std::function<BOOL(CStatus*)> edit;
        uint32_t code;
    };
    const uint32_t bone = m_bone;
    const SCase cases[] = {
        {"a failing second item",
         [&](CStatus* s) {
             // The index equals the track count, one past the last track. The row before it is
             // good, so the case shows that a cut does not keep the first row's change when a
             // later row fails.
             CMotionItemKeyFrames beyond;
             beyond.trackIndex = Motion().GetBoneTracks().GetCount();
             const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {10, 20}), beyond});
             return core.manager.CutKeyFrames(&rows, 10, 20, 0, s);
         },
         StatusOutOfRange},
        {"marks that do not match the track's keys",
         [&](CStatus* s) {
             MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {10})});
             // The track has ten keys, the one at frame 0 and the nine the fixture adds, so three
             // marks no longer pair up with them.
             rows.GetAt(0)->keyFrames.Resize(3, s);
             return core.document->DeleteSelectedKeyFrames(rows, s);
         },
         StatusBadArgument},
        {"a row of no kind",
         [&](CStatus* s) {
             MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {10})});
             // Set after the row is built, because RowOf itself would take 7 for a model row.
             rows.GetAt(0)->elementKind = 7;
             return core.document->MoveKeyFrames(rows, s);
         },
         StatusFailed},
        {"a move past the next key",
         [&](CStatus* s) {
             MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {})});
             rows.GetAt(0)->keyFrames.GetAt(1)->frame = 21; // the key at 10 beyond those at 19 and 20
             return core.manager.MoveKeyFrames(&rows, 0, s);
         },
         StatusOutOfRange},
        {"a move onto another key's frame",
         [&](CStatus* s) {
             MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {})});
             // Moving 19 to 20 breaks no order in the strict sense but would put two keys on one
             // frame, which is refused with the same code.
             rows.GetAt(0)->keyFrames.GetAt(2)->frame = 20;
             return core.manager.MoveKeyFrames(&rows, 0, s);
         },
         StatusOutOfRange},
        {"an insertion that would move keys past the last frame a motion holds",
         [&](CStatus* s) {
             const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, bone, {10})});
             core.manager.CopyKeyFrames(&rows, 10, 0, s);
             // A block ending at MaxKeyFrame - 20 opens a gap of MaxKeyFrame - 19 frames, so the
             // key at 40 would have to go to MaxKeyFrame + 21.
             core.manager.SetClipboardLastFrame(MMDFileUtil::CFileVMD::MaxKeyFrame - 20, s);
             return core.manager.InsertFrames(1, 0, 40, 0, s);
         },
         StatusOutOfRange},
        {"an insertion inside the selection",
         [&](CStatus* s) { return core.manager.InsertFrames(10, 30, 20, 0, s); }, StatusOutOfRange},
        {"a reversed range", [&](CStatus* s) { return core.manager.DeleteFrameRange(30, 10, 0, s); },
         StatusOutOfRange},
        {"a paste of an empty clipboard",
         [&](CStatus* s) {
             // An earlier case has filled the clipboard, so the empty state has to be made here.
             core.manager.ClearClipboard();
             return core.manager.PasteKeyFrames(0, s);
         },
         StatusWrongState},
        {"an overwrite of a row by itself",
         [&](CStatus* s) {
             CMotionItem row;
             return core.manager.OverwriteCopyKeyFrames(3, &row, 3, &row, 0, s);
         },
         StatusOutOfRange},
        {"an overwrite across kinds",
         [&](CStatus* s) {
             CMotionItem source, target;
             target.elementKind = MotionRowMorf;
             return core.manager.OverwriteCopyKeyFrames(1, &source, 2, &target, 0, s);
         },
         StatusWrongState},
        {"any edit over an uncommitted pose",
         [&](CStatus* s) {
             // The turn leaves a pose that is not yet in the motion. Its mark is cleared only
             // after the attempt, since clearing it sooner would take away the reason for the
             // refusal.
             TurnBone(0.2f);
             const BOOL done = core.manager.DeleteFrameRange(10, 19, 0, s);
             core.document->SetMotionModified(0);
             return done;
         },
         StatusWrongState},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CStatus status;
        const std::string before = MotionText(Motion());
        const uint32_t steps = UndoCount();
        EXPECT_FALSE(c.edit(&status));
        EXPECT_EQ(status.GetStatus(), c.code);
        EXPECT_TRUE(SameMotion(Motion(), before));
        EXPECT_EQ(UndoCount(), steps);
        EXPECT_FALSE(core.document->IsModified());
    }
}

// A copy whose selected keys start before the block's base frame starts the block at them: no
// wrapped offsets, and an insert of it keeps every track in order.
TEST_F(KeyFrameEdits, CopyOfKeysBeforeTheBaseStartsTheBlockAtThem) {
    CStatus status;
    // Frame 10 lies before the base of 25, and 10 - 25 would wrap in uint32_t. Starting the block
    // at 10 gives the offsets 0 and 20. The insertion then opens 21 frames at 45, which takes the
    // end from 50 to 71.
    const MotionRows rows = Rows({RowOf(Motion(), MotionRowBone, m_bone, {10, 30})});
    ASSERT_TRUE(core.manager.CopyKeyFrames(&rows, 25, 0, &status));
    EXPECT_EQ(FramesOf(core.manager.GetClipboard().GetBoneTracks().GetAt(0)->GetBoneKeys()),
              (std::vector<uint32_t>{0, 20}));
    EXPECT_EQ(core.manager.GetClipboard().GetLastFrame(), 20u);
    ASSERT_TRUE(core.manager.InsertFrames(1, 0, 45, 0, &status));
    EXPECT_TRUE(TracksAscending(Motion()));
    EXPECT_EQ(Motion().GetLastFrame(), 71u);
}

// The render thread draws the model while the edits run, evaluating its motion at the current frame
// (between two keys of the edited bone and morph tracks) as the edits copy that motion for their undo
// steps: pastes and insertions and their undos, again and again, which ThreadSanitizer watches. At the
// end the motion is the one before, key for key.
TEST_F(KeyFrameEdits, EditsAndUndoBesideTheRenderThreadLeaveTheMotionAsItWas) {
    CStatus status;
    const MotionRows rows =
        Rows({RowOf(Motion(), MotionRowBone, m_bone, {30, 45}), RowOf(Motion(), MotionRowMorf, 0, {30, 45})});
    ASSERT_TRUE(core.manager.CopyKeyFrames(&rows, 30, 0, &status)) << std::hex << status.GetStatus();
    const std::string before = MotionText(Motion());
    ASSERT_TRUE(Device().StartRenderThread(&status)) << std::hex << status.GetStatus();
    // The destructor runs on any way out of the test, also when an ASSERT returns early, so the
    // render thread is stopped before the fixture is torn down.
    struct SStopped {
        Direct3DUtil::CDevice3DManager11& device;
        ~SStopped() {
            CStatus stopped;
            device.StopRenderThread(&stopped);
        }
    } stopAtTheEnd{Device()};
    // Each round after a frame drawn since the last one, however busy the machine.
    auto waitForAFrame = [&, drawn = Device().GetRenderProgress().ended]() mutable {
        // Spins, yielding the processor, until the count of ended frames changes, so the render
        // thread has to be running before the first call.
        while (Device().GetRenderProgress().ended == drawn)
            std::this_thread::yield();
        // Read afresh because more frames may have ended since the loop saw the change; the next
        // wait then asks for a newer one.
        drawn = Device().GetRenderProgress().ended;
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        waitForAFrame();
        // Frame 35 lies between the bone keys at 30 and 39 and the morph keys at 30 and 45. It is
        // set again in each round because the edits move the current frame.
        ASSERT_TRUE(core.document->SetCurrentFrame(35, 0, &status)) << std::hex << status.GetStatus();
        ASSERT_TRUE(core.manager.PasteKeyFrames(0, &status)) << std::hex << status.GetStatus();
        waitForAFrame();
        ASSERT_TRUE(core.manager.InsertFrames(1, 0, 35, 0, &status)) << std::hex << status.GetStatus();
        // Two undos answer the paste and the insertion, so each round begins with the same motion.
        for (int undo = 0; undo < 2; ++undo) {
            waitForAFrame();
            ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status)) << std::hex << status.GetStatus();
        }
    }
    EXPECT_TRUE(SameMotion(Motion(), before));
}

// Seeded random sequences of edits on a real motion, one after another: undone to the start and
// redone to the end they give the same motions, and every track stays in order with no two keys on a
// frame. The sequences are checked in shards that CTest runs side by side; a shard first makes the
// edits of the sequences before its own, which leave the motion, the undo history, the current frame
// and the seed's state where checking them would have left them.
constexpr uint32_t EditSequences = 300, SequenceShards = 4;

class KeyFrameSequences : public test::CMotionFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(KeyFrameSequences, RandomEditSequencesUndoAndRedoExactly) {
    // Each shard starts from this same seed and must draw the same numbers in the same order.
    // Adding, dropping or swapping a draw below changes the sequences that follow it.
    DocData::GeneratedMotion::CSequence random(35);
    const auto randomRows = [&]() {
        MotionRows rows;
        CStatus status;
        const uint32_t tracks = Motion().GetBoneTracks().GetCount();
        for (uint32_t n = 1 + random.Next(3); n-- > 0;) {
            const uint32_t track = random.Next(tracks);
            std::set<uint32_t> selected;
            // Takes one draw per key, so how many numbers are used depends on the motion. That is
            // why a shard has to carry out the sequences before its own and cannot just skip
            // numbers.
            for (uint32_t frame : FramesOf(Motion().GetBoneTracks().GetAt(track)->GetBoneKeys()))
                if (random.Next(2))
                    selected.insert(frame);
            rows.Add(RowOf(Motion(), MotionRowBone, track, selected), nullptr, &status);
        }
        return rows;
    };
    // Lives outside the lambda so that a failed order check can name the kind of edit that came
    // before it.
    uint32_t lastEdit = 0;
    const auto randomEdit = [&](CStatus* s) -> BOOL {
        // Frames near the motion's keys, so that most edits change keys.
        const uint32_t end = std::min(Motion().GetLastFrame(), 400u) + 5;
        // b is never below a, so ranges are not reversed, but they may pass the last key. Both are
        // drawn even for edits that use neither, which belongs to the fixed order of draws.
        const uint32_t a = random.Next(end + 1), b = a + random.Next(20);
        lastEdit = random.Next(6);
        switch (lastEdit) {
        case 0: {
            const MotionRows rows = randomRows();
            return core.manager.CutKeyFrames(&rows, a, b, 0, s);
        }
        case 1: {
            const MotionRows rows = randomRows();
            // The copy's result is not looked at; the paste works with what the clipboard then
            // holds.
            core.manager.CopyKeyFrames(&rows, a, 0, s);
            core.document->SetCurrentFrame(random.Next(end), 0, s);
            return core.manager.PasteKeyFrames(0, s);
        }
        case 2:
            // About half of the insertions go to frame 0, where the pose has to be merged into the
            // first frame.
            return core.manager.InsertFrames(1, 0, random.Next(2) ? 0 : a, 0, s);
        case 3:
            return core.manager.DeleteFrameRange(a, b, 0, s);
        case 4: {
            CMotionItem source, target;
            source.trackIndex = random.Next(Motion().GetBoneTracks().GetCount());
            target.trackIndex = random.Next(Motion().GetBoneTracks().GetCount());
            // The added 1000 keeps the two row numbers apart when both draws give the same track.
            return core.manager.OverwriteCopyKeyFrames(source.trackIndex, &source, target.trackIndex + 1000,
                                                       &target, 0, s);
        }
        default: {
            MotionRows rows = randomRows();
            for (uint32_t i = 0; i < rows.GetCount(); ++i) {
                auto& marks = rows.GetAt(i)->keyFrames;
                for (uint32_t k = 0; k < marks.GetCount(); ++k) // some drags break the order: refused
                    marks.GetAt(k)->frame += random.Next(3);
            }
            return core.manager.MoveKeyFrames(&rows, 0, s);
        }
        }
    };
    // Multiplying before dividing makes neighbouring shards meet without a gap: shard 1 runs from
    // 1 * 300 / 4 = 75 up to, but not including, 2 * 300 / 4 = 150.
    const uint32_t firstChecked = GetParam() * EditSequences / SequenceShards;
    const uint32_t end = (GetParam() + 1) * EditSequences / SequenceShards;
    for (uint32_t sequence = 0; sequence < firstChecked; ++sequence) {
        CStatus status;
        // Draws the number of edits just as the checked loop does, or the shards would drift
        // apart.
        for (uint32_t n = 1 + random.Next(3); n-- > 0;)
            randomEdit(&status);
    }
    // Each sequence starts where the one before was redone to, whose text it was checked against.
    std::string first = MotionText(Motion());
    for (uint32_t sequence = firstChecked; sequence < end; ++sequence) {
        SCOPED_TRACE(sequence);
        CStatus status;
        const uint32_t start = core.document->GetDocData().GetUndoManager().GetCursor();
        for (uint32_t n = 1 + random.Next(3); n-- > 0;) {
            // The result is not asserted, since a random edit may be refused; the tracks have to
            // be in order either way.
            randomEdit(&status);
            ASSERT_TRUE(TracksAscending(Motion())) << "after edit " << lastEdit;
        }
        const std::string last = MotionText(Motion());
        // If each edit of a sequence was refused, the cursor still stands at start, nothing is
        // undone, and the motion has to equal first as it is.
        while (core.document->GetDocData().GetUndoManager().GetCursor() > start)
            ASSERT_TRUE(core.manager.UndoRedo(0, 0, &status));
        ASSERT_TRUE(SameMotion(Motion(), first));
        while (core.manager.UndoRedo(1, 1, &status))
            ASSERT_TRUE(core.manager.UndoRedo(1, 0, &status));
        ASSERT_TRUE(SameMotion(Motion(), last));
        first = last;
    }
}

// Range leaves out its end, which gives the shards 0 to 3. It takes both bounds as one type, hence
// 0u beside the uint32_t constant.
INSTANTIATE_TEST_SUITE_P(Shards, KeyFrameSequences, ::testing::Range(0u, SequenceShards));

} // namespace
} // namespace Application
