// Material display modes and morph weights of the active model. The list forms check every index
// before the first change, so that a bad index changes nothing.
#include "Marovindle/Core/DocumentEdit.h"
#include "Marovindle/Core/MarovindleDoc.h"

namespace Application {

namespace {

// Array can be any container with IsValidIndex, so material modes and morph weights share this
// check. It stops at the first bad index with the status IsValidIndex left; an empty list passes.
template <class Array>
BOOL CheckAllIndices(const CVecArray<uint32_t>& indices, const Array& array, CStatus* pStatus) {
    for (uint32_t i = 0; i < indices.GetCount(); ++i) {
        if (!array.IsValidIndex(*indices.GetAt(i), pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace

BOOL CMarovindleDoc::SetMaterialDisplayAt(uint32_t material, uint32_t display, CStatus* pStatus) {
    CVecArray<uint32_t> one;
    if (!one.Add(material, nullptr, pStatus))
        return PassThrough(pStatus);
    return SetMaterialDisplay(one, display, pStatus);
}

BOOL CMarovindleDoc::SetMaterialDisplay(const CVecArray<uint32_t>& materials, uint32_t display,
                                        CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    DocData::CDocMaterials::Modes& modes = edit.Model().GetMaterials().GetModes();
    // The loop below dereferences GetAt without a test, so it relies on this check having passed
    // for the whole list.
    if (!CheckAllIndices(materials, modes, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < materials.GetCount(); ++i)
        modes.GetAt(*materials.GetAt(i))->GetMode() = display;
    // Set even when the list is empty or the modes already had this value.
    SetModifiedFlag(1);
    return SuccessReturn(pStatus);
}

BOOL CMarovindleDoc::SetMorfWeightAt(uint32_t morf, float weight, uint32_t* pMark, CStatus* pStatus) {
    CVecArray<uint32_t> one;
    if (!one.Add(morf, nullptr, pStatus))
        return PassThrough(pStatus);
    return SetMorfWeights(one, weight, pMark, pStatus);
}

// pDiffers may be null. It is written only once the edit has begun and all indices have passed;
// before that, an early return leaves the caller's value alone.
BOOL CMarovindleDoc::SetMorfWeights(const CVecArray<uint32_t>& morfs, float weight, uint32_t* pDiffers,
                                    CStatus* pStatus) {
    CDocumentEdit edit;
    if (!edit.Begin(*this, CDocumentEdit::EReach::Model, pStatus))
        return PassThrough(pStatus);
    DocData::CDocModel& model = edit.Model();
    DocData::CDocMorfs& weights = model.GetMorfs();
    if (!CheckAllIndices(morfs, weights.GetWeights(), pStatus))
        return PassThrough(pStatus);
    uint32_t frame = 0;
    GetCurrentFrame(frame);
    if (pDiffers)
        *pDiffers = 0;
    for (uint32_t i = 0; i < morfs.GetCount(); ++i) {
        const uint32_t morf = *morfs.GetAt(i);
        // A weight that cannot be set after others were is still a change: it is kept and marked.
        if (!weights.SetWeight(morf, weight, pStatus)) {
            // With morphs {4, 7, 9} and a failure at 7, i is 1: morph 4 keeps its new weight, 9 is
            // never tried, and the document is marked. A failure at i = 0 skips both calls.
            if (i > 0) {
                SetModifiedFlag(1);
                FollowPoseChanges(model);
            }
            return PassThrough(pStatus);
        }
        // Runs after SetWeight so that the comparison sees the new weight. A null pDiffers
        // short-circuits the test, so MarkMorfChangesAtFrame is then not called at all. One
        // differing morph is enough for 1.
        if (pDiffers && model.GetMotions().MarkMorfChangesAtFrame(frame, weights, morf, nullptr))
            *pDiffers = 1;
    }
    SetModifiedFlag(1);
    FollowPoseChanges(model);
    return SuccessReturn(pStatus);
}

} // namespace Application
