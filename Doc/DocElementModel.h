// Snapshots of the parts of one model's state that an edit changes, and the list that strings
// snapshots together when one edit touches several models. Snapshots are the payloads of undo actions.
#pragma once

#include "Common/ElementWrappers.h"
#include "Doc/DocBone.h"
#include "Doc/DocElement.h"
#include "Doc/DocMaterial.h"
#include "Doc/DocModel.h"
#include "Doc/DocMorf.h"
#include "Doc/DocMotion.h"
#include "File/FileVMD.h"
#include "Platform/Math.h"

#include <cstdint>

namespace DocData {

class CDocElementLink;

// Copies the part of a model's motion file that its motion does not hold: the header with the model
// name, and the camera, light and self-shadow sections, which pass unchanged from the file read to
// every file written. The bone, morph and show/IK sections of the target stay as they are: the motion
// writes those. StatusFatalNoMemory (target unchanged) when a copy cannot be made.
BOOL CopyCarriedMotionFile(const MMDFileUtil::CFileVMD& source, MMDFileUtil::CFileVMD& target,
                           CStatus* pStatus);

// A copy of some of one model's state. Whatever a constructor does not take keeps its default: an
// identity placement, empty unlinked elements, visible 0, index 0.
class CDocElementModel : public CDocElement {
public:
    CDocElementModel(CDocModelHandle handle, const Matrix& placement);
    CDocElementModel(CDocModelHandle handle, const CDocBones& bones, const CDocMorfs& morfs,
                     uint32_t visible);
    CDocElementModel(CDocModelHandle handle, const CDocBones& bones, const CDocMorfs& morfs, uint32_t visible,
                     const CDocMotions& motions);
    // The same with the carried part of the model's motion file (CopyCarriedMotionFile), so that an
    // undo step that replaces the motion puts the whole motion file back.
    CDocElementModel(CDocModelHandle handle, const CDocBones& bones, const CDocMorfs& morfs, uint32_t visible,
                     const CDocMotions& motions, const MMDFileUtil::CFileVMD& motionFile);
    CDocElementModel(CDocModelHandle handle, uint32_t visible);
    // The active model index; the handle stays empty.
    explicit CDocElementModel(uint32_t activeIndex);
    // A model and its position in the model order before its removal (the constructor with a handle
    // and one number takes the visible flag).
    static CDocElementModel RemovedAt(CDocModelHandle handle, uint32_t index);
    CDocElementModel(const CDocElementModel&) = default;
    ~CDocElementModel() override = default;

    virtual const CDocModelHandle& GetHandle() const { return m_handle; }
    virtual const Matrix& GetPlacement() const { return m_placement; }
    virtual const CDocMaterials& GetMaterials() const { return m_materials; }
    virtual const CDocBones& GetBones() const { return m_bones; }
    virtual const CDocMorfs& GetMorfs() const { return m_morfs; }
    virtual const CDocMotions& GetMotions() const { return m_motions; }
    // The carried part of the motion file; HasMotionFile says whether the snapshot took it.
    virtual const MMDFileUtil::CFileVMD& GetMotionFile() const { return m_motionFile; }
    virtual BOOL HasMotionFile() const { return m_hasMotionFile; }
    virtual const uint32_t& GetVisible() const { return m_visible; }
    virtual const uint32_t& GetIndex() const { return m_index; }
    virtual CDocModelHandle& GetHandle() { return m_handle; }
    virtual Matrix& GetPlacement() { return m_placement; }
    virtual CDocMaterials& GetMaterials() { return m_materials; }
    virtual CDocBones& GetBones() { return m_bones; }
    virtual CDocMorfs& GetMorfs() { return m_morfs; }
    virtual CDocMotions& GetMotions() { return m_motions; }
    virtual uint32_t& GetVisible() { return m_visible; }
    virtual uint32_t& GetIndex() { return m_index; }

    // A heap copy of the whole snapshot; null and StatusFatalNoMemory when it cannot be made.
    virtual BOOL Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const;
    // A one-link list holding a heap copy of this snapshot.
    virtual BOOL CreateLink(CUnqP<CDocElementLink>* pLink, CStatus* pStatus) const;

private:
    CDocModelHandle m_handle;
    Matrix m_placement = Platform::MatrixIdentity();
    CDocMaterials m_materials;
    CDocBones m_bones;
    CDocMorfs m_morfs;
    CDocMotions m_motions;
    MMDFileUtil::CFileVMD m_motionFile;
    BOOL m_hasMotionFile = 0;
    uint32_t m_visible = 0;
    uint32_t m_index = 0;
};

// One link of a singly linked list of owned elements. A list is its first link; a first link without
// an element is an empty list.
class CDocElementLink : public CDocElement {
public:
    CDocElementLink() = default;
    explicit CDocElementLink(CUnqP<CDocElement> element) : m_element(std::move(element)) {}
    CDocElementLink(const CDocElementLink&) = delete;
    CDocElementLink& operator=(const CDocElementLink&) = delete;
    // The element first, then the rest of the list, link by link (a long list never recurses deeply).
    ~CDocElementLink() override;

    virtual const CDocElementLink* GetNext() const { return m_next; }
    virtual const CDocElement* GetElement() const { return m_element; }
    virtual CDocElementLink* GetNext() { return m_next; }
    virtual CDocElement* GetElement() { return m_element; }

    // The given one-link list's element becomes the first of this list.
    virtual void Prepend(CUnqP<CDocElementLink> link);
    // The given list follows the last element of this list.
    virtual void Append(CUnqP<CDocElementLink> list);
    // Moves this link's element and followers into a new heap link; this link is left empty. The
    // second form gives the new list as an undo payload.
    virtual BOOL Clone(CUnqP<CDocElementLink>* pClone, CStatus* pStatus);
    virtual BOOL Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus);

    // The number of links that hold an element.
    uint32_t CountElements() const;

private:
    template <class Owner> BOOL MoveIntoNewLink(Owner* pOwner, CStatus* pStatus);

    CUnqP<CDocElementLink> m_next;
    CUnqP<CDocElement> m_element;
};

// Calls visit(snapshot) for every element of the list that is a model snapshot, in list order.
template <class Visit> void ForEachModelElement(const CDocElementLink* pList, Visit visit) {
    for (; pList != nullptr; pList = pList->GetNext()) {
        if (const auto* pModel = dynamic_cast<const CDocElementModel*>(pList->GetElement()))
            visit(*pModel);
    }
}

} // namespace DocData
