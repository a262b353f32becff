/*
 * Checks the linked list that owns document elements, then a document's model store and the lists
 * of per-model snapshots built from it. The fixture gives model i values that depend on i and
 * keeps the handles in the same order as the document's model order, so a pointer or snapshot can
 * be traced back to the model it came from. Ownership is checked by a counted element that writes
 * its id into a vector when it dies, which is why that vector has to outlive the lists.
 */
#include "Doc/DocData.h"

#include <gtest/gtest.h>
#include <vector>

namespace DocData {
namespace {

// An element that counts its destructions.
class CCountedElement : public CDocElement {
public:
    CCountedElement(int id, std::vector<int>* pDestroyed) : m_id(id), m_pDestroyed(pDestroyed) {}
    ~CCountedElement() override { m_pDestroyed->push_back(m_id); }
    int Id() const { return m_id; }

private:
    int m_id;
    std::vector<int>* m_pDestroyed;
};

CUnqP<CDocElementLink> OneLink(int id, std::vector<int>* pDestroyed) {
    return CUnqP<CDocElementLink>(
        new CDocElementLink(CUnqP<CDocElement>(new CCountedElement(id, pDestroyed))));
}

// Starts at the head itself, so the head's own element counts too. A head without an element adds
// nothing, because dynamic_cast on a null pointer gives null.
std::vector<int> Ids(const CDocElementLink& list) {
    std::vector<int> ids;
    for (const CDocElementLink* p = &list; p; p = p->GetNext())
        if (const auto* e = dynamic_cast<const CCountedElement*>(p->GetElement()))
            ids.push_back(e->Id());
    return ids;
}

TEST(DocElementLinkTest, AppendPrependAndDestroyKeepOrderAndOwnership) {
    std::vector<int> destroyed;
    {
        CDocElementLink list;
        list.Append(OneLink(1, &destroyed)); // the empty head takes the element
        EXPECT_EQ(list.GetNext(), nullptr);
        list.Append(OneLink(2, &destroyed));
        list.Append(OneLink(3, &destroyed));
        list.Prepend(OneLink(0, &destroyed));
        EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(list.CountElements(), 4u);

        CDocElementLink empty;
        empty.Prepend(OneLink(9, &destroyed));
        EXPECT_EQ(Ids(empty), (std::vector<int>{9}));

        CStatus status;
        CUnqP<CDocElementLink> moved;
        // Clone on a link hands the chain over instead of copying it: the source is left as an
        // empty head, and no element has been destroyed up to this point.
        ASSERT_TRUE(list.Clone(&moved, &status));
        EXPECT_EQ(list.GetElement(), nullptr);
        EXPECT_EQ(list.GetNext(), nullptr);
        EXPECT_EQ(Ids(*moved), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_TRUE(destroyed.empty());
    }
    // Locals die in reverse order of declaration: moved gives 0 to 3 from head to tail, then empty
    // gives 9, and list has nothing left to report.
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2, 3, 9})); // the moved list goes first
}

// A document whose store holds models with distinct placements, visibility and element sizes.
class CDocumentFixture {
public:
    explicit CDocumentFixture(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            CStatus status;
            CDocModel model;
            model.GetPlacement() = Platform::MatrixTranslation(float(i), 0, 0);
            // Model 2, for example, gets x = 2, visible 0, 3 bone matrices and 4 morph weights.
            // The two sizes differ, so a mix-up of bones and morphs shows.
            model.GetVisible() = i % 2;
            EXPECT_TRUE(model.GetBones().GetBoneMatrices().Resize(i + 1, &status));
            EXPECT_TRUE(model.GetMorfs().GetWeights().Resize(i + 2, &status));
            CDocModelHandle handle;
            EXPECT_TRUE(data.AddModel(std::move(model), &handle, &status));
            // No fixture here reaches 99 models, so an index that the call leaves unwritten fails
            // the check below.
            uint32_t index = 99;
            EXPECT_TRUE(data.AddModelHandle(handle, &index, &status));
            EXPECT_EQ(index, i);
            handles.push_back(handle);
        }
    }
    CDocData data;
    std::vector<CDocModelHandle> handles;
};

TEST(DocDataTest, StoredModelsStayLinkedToTheirOwnFilesWhenTheStoreGrows) {
    CDocumentFixture doc(40); // enough models to make the store move them several times
    for (uint32_t i = 0; i < doc.handles.size(); ++i) {
        CStatus status;
        CDocModel* pModel = doc.handles[i].Get(&status);
        ASSERT_NE(pModel, nullptr);
        EXPECT_EQ(pModel->GetBones().GetBoneMatrices().GetCount(), i + 1);
        // The addresses are compared, not the contents, since a model moved in memory with its old
        // links would point into the place it left.
        EXPECT_EQ(pModel->GetMaterials().GetSourceLink(), &pModel->GetModelFile().GetMaterials());
        EXPECT_EQ(pModel->GetBones().GetSourceBones(&status), &pModel->GetModelFile().GetBones());
        EXPECT_EQ(pModel->GetMorfs().GetSourceMorfs(&status), &pModel->GetModelFile().GetMorfs());
        EXPECT_EQ(pModel->GetMotions().GetSourceLink(), &pModel->GetMotionFile());
        EXPECT_EQ(doc.data.GetModelAt(i, &status), pModel);
    }
}

TEST(DocDataTest, ListBuildersTakeOneSnapshotPerModelInOrder) {
    for (uint32_t count : {0u, 3u}) {
        CDocumentFixture doc(count);
        CStatus status;
        CUnqP<CDocElementLink> placements = doc.data.CreatePlacementElements(&status);
        CUnqP<CDocElementLink> poses = doc.data.CreatePoseElements(&status);
        ASSERT_TRUE(placements && poses); // an empty document gives an empty head, not null
        EXPECT_EQ(placements->CountElements(), count);
        EXPECT_EQ(poses->CountElements(), count);

        uint32_t i = 0;
        ForEachModelElement(placements, [&](const CDocElementModel& snapshot) {
            Platform::Float4x4 m;
            Platform::StoreFloat4x4(&m, snapshot.GetPlacement());
            EXPECT_EQ(snapshot.GetHandle().GetKey(), doc.handles[i].GetKey());
            EXPECT_EQ(m.m[3][0], float(i));
            // A placement snapshot leaves the bones out although the stored model has i + 1
            // matrices.
            EXPECT_EQ(snapshot.GetBones().GetBoneMatrices().GetCount(), 0u);
            ++i;
        });
        i = 0;
        ForEachModelElement(poses, [&](const CDocElementModel& snapshot) {
            EXPECT_EQ(snapshot.GetHandle().GetKey(), doc.handles[i].GetKey());
            EXPECT_EQ(snapshot.GetBones().GetBoneMatrices().GetCount(), i + 1);
            EXPECT_EQ(snapshot.GetMorfs().GetWeights().GetCount(), i + 2);
            EXPECT_EQ(snapshot.GetVisible(), i % 2);
            ++i;
        });
    }
}

TEST(DocDataTest, ClearModelsEmptiesTheOrderAndActionsButKeepsTheStore) {
    CDocumentFixture doc(2);
    CStatus status;
    // Both values are nonzero so that a reset to zero in ClearModels would show.
    doc.data.GetActiveModelIndex() = 1;
    doc.data.GetFrame() = 30;
    ASSERT_TRUE(doc.data.GetUndoManager().PushAction(
        CDocUndoAction(CDocUndoAction::KindModelImported, doc.handles[0], {}, {}, 0, 1, 0, 0), &status));
    doc.data.ClearModels();
    EXPECT_EQ(doc.data.GetModelOrder().GetCount(), 0u);
    EXPECT_EQ(doc.data.GetUndoManager().GetActions().GetCount(), 0u);
    EXPECT_EQ(doc.data.GetUndoManager().GetCursor(), 0u);
    EXPECT_EQ(doc.data.GetActiveModelIndex(), 1u);
    EXPECT_EQ(doc.data.GetFrame(), 30u);
    EXPECT_NE(doc.handles[1].Get(&status), nullptr); // undo can still bring the model back
}

} // namespace
} // namespace DocData
