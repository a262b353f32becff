/*
 * Checks the undo history by replaying its actions against a recording command target and
 * comparing the calls, as text, with the expected ones. The recorder installs itself as the
 * current target while it lives, so a test creates it before stepping the history. The history
 * fixture stores empty models, pushes actions and steps them backwards or forwards, and small
 * builders make payloads recognisable by size and frame. A table runs the same undo and redo round
 * over many action kinds; the tests after it cover the cursor, the redo tail, the order of deleted
 * models and failing replays.
 */
#include "Doc/DocUndo.h"

#include "Doc/DocData.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace DocData {
namespace {

// Row 3 of the matrix holds the translation. The cast suits the small whole numbers the tests use.
uint32_t TranslationX(const Matrix& m) {
    Platform::Float4x4 stored;
    Platform::StoreFloat4x4(&stored, m);
    return uint32_t(stored.m[3][0]);
}

// Keys start at 1 in a new store, so handles[0] prints as m1 and handles[1] as m2.
std::string KeyOf(const CDocModelHandle& handle) {
    return "m" + std::to_string(handle.GetKey());
}

// Records every replay call as text, keeps a model order that the add, insert, remove and move calls
// really change, and fails every call while failing is set.
class CRecordingCommands : public IUndoCommandTarget {
public:
    // SetUndoCommandTarget hands back the target it replaces, and the destructor puts that one in
    // place again. Recorders therefore have to be destroyed in the reverse order of their
    // creation.
    CRecordingCommands() : m_previous(SetUndoCommandTarget(this)) {}
    ~CRecordingCommands() { SetUndoCommandTarget(m_previous); }

    std::vector<std::string> calls;
    // AddModel, InsertModel and RemoveModel edit this before Record decides on success, so a
    // failing call still changes it. The two move calls only leave their text. Storing a model in
    // the history does not fill it, so a test that needs a starting order writes one.
    std::vector<uint32_t> order; // model keys
    bool failing = false;

    BOOL SetModifiedFlag(BOOL modified, CStatus* s) override { return Record("Modified " + N(modified), s); }
    BOOL AddModel(CDocModelHandle h, CStatus* s) override {
        order.push_back(h.GetKey());
        return Record("AddModel " + KeyOf(h), s);
    }
    BOOL InsertModel(CDocModelHandle h, uint32_t index, CStatus* s) override {
        // The index is clamped to the size because inserting past the end is undefined. An index
        // of 5 into three keys appends.
        order.insert(order.begin() + std::min<size_t>(index, order.size()), h.GetKey());
        return Record("InsertModel " + KeyOf(h) + " " + N(index), s);
    }
    BOOL RemoveModel(CDocModelHandle h, CStatus* s) override {
        // A key that is not in the vector is ignored, which lets tests replay a removal without
        // having filled order.
        std::erase(order, h.GetKey());
        return Record("RemoveModel " + KeyOf(h), s);
    }
    BOOL UndoMoveModelUp(uint32_t index, CStatus* s) override { return Record("MoveUp " + N(index), s); }
    BOOL UndoMoveModelDown(uint32_t index, CStatus* s) override { return Record("MoveDown " + N(index), s); }
    BOOL RestoreActiveModel(uint32_t index, uint32_t reserved, CStatus* s) override {
        return Record("ActiveModel " + N(index) + " " + N(reserved), s);
    }
    BOOL RestoreModelState(CDocModelHandle h, const CDocBones* pBones, const CDocMorfs* pMorfs,
                           const uint32_t* pVisible, const CDocMotions* pMotions, uint32_t frame,
                           CStatus* s) override {
        // A null pointer prints as no bones, no morfs, a dash or no motions, while an empty object
        // prints its size of 0. The expected texts can so tell a part that was not passed from one
        // that was passed empty.
        return Record("ModelState " + KeyOf(h) + Bones(pBones) + Morfs(pMorfs) + " visible " +
                          (pVisible ? N(*pVisible) : "-") + Motions(pMotions) + " frame " + N(frame),
                      s);
    }
    BOOL RestoreMotionFile(CDocModelHandle h, const MMDFileUtil::CFileVMD& carried, CStatus* s) override {
        // The name follows the magic bytes in the header. strnlen stops at 20 because a name that
        // fills its field has no terminating zero.
        const char* name =
            reinterpret_cast<const char*>(carried.GetHeader() + MMDFileUtil::CFileVMD::MagicBytes);
        return Record("MotionFile " + KeyOf(h) + " " + std::string(name, strnlen(name, 20)) + " cameras " +
                          N(carried.GetCameraKeys().GetCount()),
                      s);
    }
    BOOL RestoreMaterials(CDocModelHandle h, const CDocMaterials& materials, CStatus* s) override {
        return Record("Materials " + KeyOf(h) + " " + N(materials.GetModes().GetCount()), s);
    }
    BOOL RestoreBonesAndMorfs(CDocModelHandle h, const CDocBones* pBones, const CDocMorfs* pMorfs,
                              uint32_t reserved, uint32_t frame, CStatus* s) override {
        return Record("BonesAndMorfs " + KeyOf(h) + Bones(pBones) + Morfs(pMorfs) + " " + N(reserved) +
                          " frame " + N(frame),
                      s);
    }
    BOOL RestoreVisible(CDocModelHandle h, uint32_t visible, CStatus* s) override {
        return Record("Visible " + KeyOf(h) + " " + N(visible), s);
    }
    BOOL RestoreMotions(CDocModelHandle h, const CDocMotions& motions, uint32_t frame, uint32_t makeCurrent,
                        CStatus* s) override {
        return Record("Motions " + KeyOf(h) + Motions(&motions) + " frame " + N(frame) + " " + N(makeCurrent),
                      s);
    }
    BOOL RestoreModelPlacement(CDocModelHandle h, const Matrix& placement, CStatus* s) override {
        return Record("Placement " + KeyOf(h) + " x " + N(TranslationX(placement)), s);
    }
    BOOL SetAutoAdjustIKBoneToTarget(uint32_t on, CStatus* s) override {
        return Record("AutoIK " + N(on), s);
    }

private:
    static std::string N(uint32_t value) { return std::to_string(value); }
    // Payloads are told apart by the sizes the tests give them.
    static std::string Bones(const CDocBones* p) {
        return p ? " bones " + N(p->GetBoneMatrices().GetCount()) : " no bones";
    }
    static std::string Morfs(const CDocMorfs* p) {
        return p ? " morfs " + N(p->GetWeights().GetCount()) : " no morfs";
    }
    static std::string Motions(const CDocMotions* p) {
        return p ? " last " + N(p->GetLastFrame()) : " no motions";
    }
    BOOL Record(std::string call, CStatus* s) {
        // The text is kept before the result is chosen, so a failed call can still be seen in
        // calls.
        calls.push_back(std::move(call));
        return failing ? ErrorReturn(s, StatusNotFound) : SuccessReturn(s);
    }

    IUndoCommandTarget* m_previous;
};

// A history whose model store holds n empty models.
class CHistory {
public:
    explicit CHistory(uint32_t modelCount) {
        for (uint32_t i = 0; i < modelCount; ++i) {
            CStatus status;
            CDocModelHandle handle;
            EXPECT_TRUE(undo.StoreModel(CDocModel(), &handle, &status));
            handles.push_back(handle);
        }
    }
    void Push(CDocUndoAction action) {
        CStatus status;
        ASSERT_TRUE(undo.PushAction(std::move(action), &status));
    }
    // Returns the manager's answer and writes the status code in both outcomes, so a failed step
    // can be checked for its reason. redo 0 undoes, 1 redoes, and checkOnly 1 asks without
    // replaying.
    BOOL Step(uint32_t redo, uint32_t checkOnly, uint32_t* pCode) {
        CStatus status;
        const BOOL done = undo.UndoRedo(redo, checkOnly, &status);
        *pCode = status.GetStatus();
        return done;
    }

    CDocUndoManager undo;
    std::vector<CDocModelHandle> handles;
};

// Payload builders: sizes and frames mark which payload reached the command manager.
CUnqP<CDocElement> PoseSnapshot(const CDocModelHandle& h, uint32_t bones, uint32_t morfs, uint32_t visible,
                                uint32_t lastFrame = 0) {
    CStatus status;
    CDocBones b;
    CDocMorfs m;
    EXPECT_TRUE(b.GetBoneMatrices().Resize(bones, &status));
    EXPECT_TRUE(m.GetWeights().Resize(morfs, &status));
    // The motion is put into the snapshot even for a plain pose. KindPoseChanged still replays it
    // as no motions, so the action's kind and not the payload decides whether a motion is handed
    // on.
    CDocMotions motions;
    motions.GetLastFrame() = lastFrame;
    return CUnqP<CDocElement>(new CDocElementModel(h, b, m, visible, motions));
}
// A snapshot with its motion file: the file's model name and as many camera keys as given.
CUnqP<CDocElement> MotionFileSnapshot(const CDocModelHandle& h, const char16_t* name, uint32_t cameras) {
    CStatus status;
    MMDFileUtil::CFileVMD file;
    file.Reset(CString(name));
    EXPECT_TRUE(file.GetCameraKeys().Resize(cameras, &status));
    // The file argument is what separates this from PoseSnapshot: its presence makes the replay
    // call RestoreMotionFile before RestoreModelState.
    return CUnqP<CDocElement>(new CDocElementModel(h, CDocBones(), CDocMorfs(), 1, CDocMotions(), file));
}
CUnqP<CDocElement> Materials(uint32_t count) {
    CStatus status;
    auto* p = new CDocMaterials();
    EXPECT_TRUE(p->GetModes().Resize(count, &status));
    return CUnqP<CDocElement>(p);
}
CUnqP<CDocElement> Bones(uint32_t count) {
    CStatus status;
    auto* p = new CDocBones();
    EXPECT_TRUE(p->GetBoneMatrices().Resize(count, &status));
    return CUnqP<CDocElement>(p);
}
CUnqP<CDocElement> Morfs(uint32_t count) {
    CStatus status;
    auto* p = new CDocMorfs();
    EXPECT_TRUE(p->GetWeights().Resize(count, &status));
    return CUnqP<CDocElement>(p);
}
CUnqP<CDocElement> Motions(uint32_t lastFrame) {
    auto* p = new CDocMotions();
    p->GetLastFrame() = lastFrame;
    return CUnqP<CDocElement>(p);
}
CUnqP<CDocElement> ActiveIndex(uint32_t index) {
    return CUnqP<CDocElement>(new CDocElementModel(index));
}
CUnqP<CDocElement> Visible(const CDocModelHandle& h, uint32_t visible) {
    return CUnqP<CDocElement>(new CDocElementModel(h, visible));
}
CUnqP<CDocElement> Placements(const std::vector<CDocModelHandle>& handles, float x) {
    CDocElementLink list;
    for (const CDocModelHandle& h : handles) {
        CStatus status;
        CUnqP<CDocElementLink> link;
        EXPECT_TRUE(CDocElementModel(h, Platform::MatrixTranslation(x, 0, 0)).CreateLink(&link, &status));
        // The first Append fills the empty head of list, so no blank link comes before the models.
        list.Append(std::move(link));
        // x grows by 1 for each handle, so a start of 10 gives 10, 11 and 12 and shows which
        // placement went to which model.
        x += 1;
    }
    CStatus status;
    CUnqP<CDocElement> payload;
    // Moves the chain out of the local list into an element that the action can own.
    EXPECT_TRUE(list.Clone(&payload, &status));
    return payload;
}

struct SKindCase {
    const char* name;
    uint32_t kind;
    uint32_t index;
    // Builds before and after payloads for the models of a three-model store.
    CUnqP<CDocElement> (*before)(const std::vector<CDocModelHandle>&);
    CUnqP<CDocElement> (*after)(const std::vector<CDocModelHandle>&);
    std::vector<std::string> undo; // without the final modified-flag call
    std::vector<std::string> redo;
};

using Handles = std::vector<CDocModelHandle>;
CUnqP<CDocElement> None(const Handles&) {
    return CUnqP<CDocElement>();
}

// The action belongs to handles[1], hence m2, and texts that carry a frame show 10 on undo and 20
// on redo. index is the place before a move: a model moved up from 2 now stands at 1, so undo
// moves 1 down and redo moves 2 up again. Moved down from 1 it stands at 2, and undo moves 2 up.
// The auto IK kinds set the option before they restore the pose, and undo sets it to the opposite
// of what the kind's name says.
const SKindCase KindCases[] = {
    {"Imported", CDocUndoAction::KindModelImported, 0, None, None, {"RemoveModel m2"}, {"AddModel m2"}},
    {"MovedUp", CDocUndoAction::KindModelMovedUp, 2, None, None, {"MoveDown 1"}, {"MoveUp 2"}},
    {"MovedDown", CDocUndoAction::KindModelMovedDown, 1, None, None, {"MoveUp 2"}, {"MoveDown 1"}},
    {"ActiveModel",
     CDocUndoAction::KindActiveModelChanged,
     0,
     [](const Handles&) { return ActiveIndex(2); },
     [](const Handles&) { return ActiveIndex(0); },
     {"ActiveModel 2 0"},
     {"ActiveModel 0 0"}},
    {"Pose",
     CDocUndoAction::KindPoseChanged,
     0,
     [](const Handles& h) { return PoseSnapshot(h[1], 3, 1, 1); },
     [](const Handles& h) { return PoseSnapshot(h[1], 4, 2, 0); },
     {"ModelState m2 bones 3 morfs 1 visible 1 no motions frame 10"},
     {"ModelState m2 bones 4 morfs 2 visible 0 no motions frame 20"}},
    {"MotionAndPose",
     CDocUndoAction::KindMotionAndPoseChanged,
     0,
     [](const Handles& h) { return PoseSnapshot(h[1], 3, 1, 1, 7); },
     [](const Handles& h) { return PoseSnapshot(h[1], 4, 2, 0, 8); },
     {"ModelState m2 bones 3 morfs 1 visible 1 last 7 frame 10"},
     {"ModelState m2 bones 4 morfs 2 visible 0 last 8 frame 20"}},
    // The motion file goes back before the motion, whose rows show the file's model name.
    {"MotionAndPoseWithFile",
     CDocUndoAction::KindMotionAndPoseChanged,
     0,
     [](const Handles& h) { return MotionFileSnapshot(h[1], u"before", 1); },
     [](const Handles& h) { return MotionFileSnapshot(h[1], u"after", 0); },
     {"MotionFile m2 before cameras 1", "ModelState m2 bones 0 morfs 0 visible 1 last 0 frame 10"},
     {"MotionFile m2 after cameras 0", "ModelState m2 bones 0 morfs 0 visible 1 last 0 frame 20"}},
    {"Materials",
     CDocUndoAction::KindMaterialsChanged,
     0,
     [](const Handles&) { return Materials(5); },
     [](const Handles&) { return Materials(6); },
     {"Materials m2 5"},
     {"Materials m2 6"}},
    {"Bones",
     CDocUndoAction::KindBonesChanged,
     0,
     [](const Handles&) { return Bones(3); },
     [](const Handles&) { return Bones(4); },
     {"BonesAndMorfs m2 bones 3 no morfs 0 frame 10"},
     {"BonesAndMorfs m2 bones 4 no morfs 0 frame 20"}},
    {"Morfs",
     CDocUndoAction::KindMorfsChanged,
     0,
     [](const Handles&) { return Morfs(3); },
     [](const Handles&) { return Morfs(4); },
     {"BonesAndMorfs m2 no bones morfs 3 0 frame 10"},
     {"BonesAndMorfs m2 no bones morfs 4 0 frame 20"}},
    {"Visibility",
     CDocUndoAction::KindVisibilityChanged,
     0,
     [](const Handles& h) { return Visible(h[1], 1); },
     [](const Handles& h) { return Visible(h[1], 0); },
     {"Visible m2 1"},
     {"Visible m2 0"}},
    {"KeyFrames",
     CDocUndoAction::KindKeyFramesChanged,
     0,
     [](const Handles&) { return Motions(30); },
     [](const Handles&) { return Motions(40); },
     {"Motions m2 last 30 frame 10 1"},
     {"Motions m2 last 40 frame 20 1"}},
    {"AutoIKOn",
     CDocUndoAction::KindAutoAdjustIKOn,
     0,
     [](const Handles& h) { return PoseSnapshot(h[1], 3, 1, 1); },
     [](const Handles& h) { return PoseSnapshot(h[1], 4, 2, 1); },
     {"AutoIK 0", "ModelState m2 bones 3 morfs 1 visible 1 no motions frame 10"},
     {"AutoIK 1", "ModelState m2 bones 4 morfs 2 visible 1 no motions frame 20"}},
    {"AutoIKOff",
     CDocUndoAction::KindAutoAdjustIKOff,
     0,
     [](const Handles& h) { return PoseSnapshot(h[1], 3, 1, 1); },
     [](const Handles& h) { return PoseSnapshot(h[1], 4, 2, 1); },
     {"AutoIK 1", "ModelState m2 bones 3 morfs 1 visible 1 no motions frame 10"},
     {"AutoIK 0", "ModelState m2 bones 4 morfs 2 visible 1 no motions frame 20"}},
    {"Placement",
     CDocUndoAction::KindPlacementChanged,
     0,
     [](const Handles& h) { return Placements(h, 10); },
     [](const Handles& h) { return Placements(h, 20); },
     {"Placement m1 x 10", "Placement m2 x 11", "Placement m3 x 12"},
     {"Placement m1 x 20", "Placement m2 x 21", "Placement m3 x 22"}},
    // A payload of another type than the kind expects replays nothing but the modified flag.
    {"PoseWithWrongPayload",
     CDocUndoAction::KindPoseChanged,
     0,
     [](const Handles&) { return Motions(1); },
     [](const Handles&) { return Materials(1); },
     {},
     {}},
    {"PlacementWithEmptyList",
     CDocUndoAction::KindPlacementChanged,
     0,
     [](const Handles&) { return CUnqP<CDocElement>(new CDocElementLink()); },
     None,
     {},
     {}},
    {"UnknownKind", CDocUndoAction::KindCount, 0, None, None, {}, {}},
};

class UndoKindTest : public testing::TestWithParam<SKindCase> {};

TEST_P(UndoKindTest, ReplaysTheBeforeStateOnUndoAndTheAfterStateOnRedo) {
    const SKindCase& c = GetParam();
    CRecordingCommands commands;
    CHistory history(3);
    // The numbers after the payloads are the modified flag before and after, 1 and 0, and the
    // frames before and after, 10 and 20. The flags differ so that undo and redo record different
    // Modified texts.
    CDocUndoAction action(c.kind, history.handles[1], c.before(history.handles), c.after(history.handles), 1,
                          0, 10, 20);
    action.GetIndex() = c.index;
    history.Push(std::move(action));

    uint32_t code = 0;
    // A payload of the wrong type, an empty list or an unknown kind also counts as a successful
    // step and moves the cursor.
    ASSERT_TRUE(history.Step(0, 0, &code));
    std::vector<std::string> undo = c.undo;
    // The flag is restored last, after the calls of the kind itself.
    undo.push_back("Modified 1");
    EXPECT_EQ(commands.calls, undo);
    EXPECT_EQ(history.undo.GetCursor(), 0u);

    commands.calls.clear();
    ASSERT_TRUE(history.Step(1, 0, &code));
    std::vector<std::string> redo = c.redo;
    redo.push_back("Modified 0");
    EXPECT_EQ(commands.calls, redo);
    EXPECT_EQ(history.undo.GetCursor(), 1u);
}

// The case name becomes part of the test name, for which gtest wants distinct names of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, UndoKindTest, testing::ValuesIn(KindCases),
                         [](const testing::TestParamInfo<SKindCase>& info) { return info.param.name; });

TEST(UndoHistoryTest, EmptyHistoryHasNothingToUndoOrRedo) {
    CRecordingCommands commands;
    CHistory history(0);
    for (uint32_t redo : {0u, 1u}) {
        for (uint32_t checkOnly : {0u, 1u}) {
            uint32_t code = 0;
            EXPECT_FALSE(history.Step(redo, checkOnly, &code));
            EXPECT_EQ(code, StatusNoData);
        }
    }
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(history.undo.GetCursor(), 0u);
}

TEST(UndoHistoryTest, CheckOnlyAnswersWithoutReplaying) {
    CRecordingCommands commands;
    CHistory history(1);
    history.Push(CDocUndoAction(CDocUndoAction::KindModelImported, history.handles[0], {}, {}, 0, 1, 0, 0));
    uint32_t code = 0;
    // With one action and the cursor at 1 there is something to undo and nothing to redo. The
    // cursor is still 1 afterwards, as a check does not step.
    EXPECT_TRUE(history.Step(0, 1, &code));
    EXPECT_FALSE(history.Step(1, 1, &code));
    EXPECT_EQ(code, StatusNoData);
    EXPECT_TRUE(commands.calls.empty());
    EXPECT_EQ(history.undo.GetCursor(), 1u);
}

TEST(UndoHistoryTest, PushAfterUndoDropsTheRedoTail) {
    CRecordingCommands commands;
    CHistory history(3);
    for (uint32_t i : {0u, 1u}) // A, B
        history.Push(
            CDocUndoAction(CDocUndoAction::KindModelImported, history.handles[i], {}, {}, 0, 1, 0, 0));
    uint32_t code = 0;
    ASSERT_TRUE(history.Step(0, 0, &code));
    // The cursor stands at 1 after the undo, so C takes index 1 from B and the history becomes A,
    // C with the cursor at 2.
    history.Push(
        CDocUndoAction(CDocUndoAction::KindModelImported, history.handles[2], {}, {}, 0, 1, 0, 0)); // C

    const CDocUndoManager::Actions& actions = history.undo.GetActions();
    ASSERT_EQ(actions.GetCount(), 2u);
    EXPECT_EQ(actions.GetAt(0)->GetHandle().GetKey(), history.handles[0].GetKey());
    EXPECT_EQ(actions.GetAt(1)->GetHandle().GetKey(), history.handles[2].GetKey());
    EXPECT_EQ(history.undo.GetCursor(), 2u);
    EXPECT_FALSE(history.Step(1, 0, &code));
    EXPECT_EQ(code, StatusNoData);

    commands.calls.clear();
    ASSERT_TRUE(history.Step(0, 0, &code));
    ASSERT_TRUE(history.Step(0, 0, &code));
    // The newest action goes first: C removes m3, then A removes m1. m2 does not appear, as B was
    // dropped with the redo tail.
    EXPECT_EQ(commands.calls,
              (std::vector<std::string>{"RemoveModel m3", "Modified 0", "RemoveModel m1", "Modified 0"}));
    EXPECT_FALSE(history.Step(0, 0, &code));
}

// Deleting the models at indices 1 and 3 of five: the second removal finds its model at index 2 and
// is recorded in front of the first, so undo inserts at 2 and then at 1.
TEST(UndoHistoryTest, UndoOfDeletedModelsRestoresTheOrder) {
    CRecordingCommands commands;
    CHistory history(5);
    for (const CDocModelHandle& h : history.handles)
        commands.order.push_back(h.GetKey());
    const std::vector<uint32_t> original = commands.order;

    CDocElementLink removed;
    for (uint32_t originalIndex : {1u, 3u}) {
        const CDocModelHandle& h = history.handles[originalIndex];
        // Looks up the present index. After m2 has gone, m4 stands at 2 and not at its original 3.
        const auto at = std::find(commands.order.begin(), commands.order.end(), h.GetKey());
        const uint32_t index = uint32_t(at - commands.order.begin());
        commands.order.erase(at);
        CStatus status;
        CUnqP<CDocElementLink> link;
        ASSERT_TRUE(CDocElementModel::RemovedAt(h, index).CreateLink(&link, &status));
        // Prepending leaves m4 at 2 in front of m2 at 1. From m1 m3 m5 undo makes m1 m3 m4 m5 and
        // then m1 m2 m3 m4 m5. In the opposite order m4 would go in before m3 and the result would
        // be wrong.
        removed.Prepend(std::move(link));
    }
    CStatus status;
    CUnqP<CDocElement> list;
    ASSERT_TRUE(removed.Clone(&list, &status));
    // The handle is empty because the list names its own models, and there is no after payload:
    // redo walks the same list and removes m4, then m2.
    history.Push(CDocUndoAction(CDocUndoAction::KindModelsDeleted, {}, std::move(list), {}, 0, 1, 0, 0));

    uint32_t code = 0;
    ASSERT_TRUE(history.Step(0, 0, &code));
    EXPECT_EQ(commands.calls,
              (std::vector<std::string>{"InsertModel m4 2", "InsertModel m2 1", "Modified 0"}));
    EXPECT_EQ(commands.order, original);

    commands.calls.clear();
    ASSERT_TRUE(history.Step(1, 0, &code));
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"RemoveModel m4", "RemoveModel m2", "Modified 1"}));
    EXPECT_EQ(commands.order, (std::vector<uint32_t>{original[0], original[2], original[4]}));
}

TEST(UndoHistoryTest, FailingReplayIsReportedAndKeepsTheCursorAndTheModifiedFlag) {
    CRecordingCommands commands;
    CHistory history(1);
    history.Push(CDocUndoAction(CDocUndoAction::KindVisibilityChanged, history.handles[0],
                                Visible(history.handles[0], 1), Visible(history.handles[0], 0), 1, 1, 0, 0));
    commands.failing = true;
    uint32_t code = 0;
    // The replay stops at the failing call, so no Modified text is recorded and the cursor stays
    // at 1, where the step can be tried again.
    EXPECT_FALSE(history.Step(0, 0, &code));
    EXPECT_EQ(code, StatusNotFound);
    EXPECT_EQ(history.undo.GetCursor(), 1u);
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"Visible m1 1"}));

    // Once the replay can be done, the same step is undone.
    commands.failing = false;
    commands.calls.clear();
    // Undo passes the before payload, visible 1, as in the failed try; then the flag is restored
    // and the cursor drops to 0.
    EXPECT_TRUE(history.Step(0, 0, &code));
    EXPECT_EQ(history.undo.GetCursor(), 0u);
    EXPECT_EQ(commands.calls, (std::vector<std::string>{"Visible m1 1", "Modified 1"}));
}

} // namespace
} // namespace DocData
