/*
 * Copies parts of a model's state into snapshots and chains heap copies of them into lists that
 * own their elements. A constructor fills the snapshot, CreateLink clones it to the heap and wraps
 * the clone in a single link, and Append or Prepend joins that link to a list. The head link holds
 * the first element itself, so both joins fill a head without an element in place.
 */
#include "Doc/DocElementModel.h"

#include "Common/ContainerBase.h"

#include <cstring>
#include <utility>

namespace DocData {

BOOL CopyCarriedMotionFile(const MMDFileUtil::CFileVMD& source, MMDFileUtil::CFileVMD& target,
                           CStatus* pStatus) {
    // The sections are copied aside first, so that a copy that fails leaves the target whole.
    MMDFileUtil::CFileVMD::CameraKeys camera;
    MMDFileUtil::CFileVMD::LightKeys light;
    MMDFileUtil::CFileVMD::SelfShadowKeys selfShadow;
    if (!GuardedStorageStep(pStatus, [&] {
            camera = source.GetCameraKeys();
            light = source.GetLightKeys();
            selfShadow = source.GetSelfShadowKeys();
        }))
        return PassThrough(pStatus);
    // The header needs no copy aside: it is a fixed number of bytes and takes no memory. The
    // sections are then moved, not copied again.
    std::memcpy(target.GetHeader(), source.GetHeader(), MMDFileUtil::CFileVMD::HeaderBytes);
    target.GetCameraKeys() = std::move(camera);
    target.GetLightKeys() = std::move(light);
    target.GetSelfShadowKeys() = std::move(selfShadow);
    return SuccessReturn(pStatus);
}

CDocElementModel::CDocElementModel(CDocModelHandle handle, const Matrix& placement)
    : m_handle(std::move(handle)), m_placement(placement) {}

CDocElementModel::CDocElementModel(CDocModelHandle handle, const CDocBones& bones, const CDocMorfs& morfs,
                                   uint32_t visible)
    : m_handle(std::move(handle)), m_bones(bones), m_morfs(morfs), m_visible(visible) {}

CDocElementModel::CDocElementModel(CDocModelHandle handle, const CDocBones& bones, const CDocMorfs& morfs,
                                   uint32_t visible, const CDocMotions& motions)
    : m_handle(std::move(handle)), m_bones(bones), m_morfs(morfs), m_motions(motions), m_visible(visible) {}

CDocElementModel::CDocElementModel(CDocModelHandle handle, const CDocBones& bones, const CDocMorfs& morfs,
                                   uint32_t visible, const CDocMotions& motions,
                                   const MMDFileUtil::CFileVMD& motionFile)
    : CDocElementModel(std::move(handle), bones, morfs, visible, motions) {
    // Running short of memory here is fatal and reported when the status goes; the snapshot then
    // holds the motion alone.
    CStatus copied;
    // The flag takes the result of the copy, so check it before using the motion file: after a
    // failed copy that file is still the default one.
    m_hasMotionFile = CopyCarriedMotionFile(motionFile, m_motionFile, &copied);
}

CDocElementModel::CDocElementModel(CDocModelHandle handle, uint32_t visible)
    : m_handle(std::move(handle)), m_visible(visible) {}

CDocElementModel::CDocElementModel(uint32_t activeIndex) : m_index(activeIndex) {}

CDocElementModel CDocElementModel::RemovedAt(CDocModelHandle handle, uint32_t index) {
    CDocElementModel snapshot(std::move(handle), uint32_t(0));
    snapshot.m_index = index;
    return snapshot;
}

BOOL CDocElementModel::Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const {
    if (!CloneElement(*this, pClone, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CDocElementModel::CreateLink(CUnqP<CDocElementLink>* pLink, CStatus* pStatus) const {
    *pLink = CUnqP<CDocElementLink>();
    CUnqP<CDocElement> copy;
    if (!Clone(&copy, pStatus))
        return PassThrough(pStatus);
    CDocElementLink* pNew = nullptr;
    // The copy has an owner throughout, so if the link cannot be allocated the copy is freed and
    // *pLink stays null.
    if (!GuardedStorageStep(pStatus, [&] { pNew = new CDocElementLink(std::move(copy)); }))
        return PassThrough(pStatus);
    *pLink = CUnqP<CDocElementLink>(pNew);
    return SuccessReturn(pStatus);
}

CDocElementLink::~CDocElementLink() {
    m_element = CUnqP<CDocElement>();
    CUnqP<CDocElementLink> rest(std::move(m_next));
    while (rest) {
        // The follower is detached before its predecessor is deleted, so each deleted link has no
        // next and its own destructor stops at once. For A, B, C: A's destructor takes B, detaches
        // C, deletes B, then deletes C.
        CUnqP<CDocElementLink> following(std::move(rest->m_next));
        rest = std::move(following);
    }
}

void CDocElementLink::Prepend(CUnqP<CDocElementLink> link) {
    if (!link)
        return;
    if (!m_element) {
        m_element = std::move(link->m_element);
        return;
    }
    // The given link takes this link's element and followers, then comes second behind the new element.
    link->m_next.Swap(m_next);
    // With this list A, B and a given link X, the swaps leave X here and A, B in the given link,
    // which then becomes the next: X, A, B. The head keeps its address, so pointers to the list
    // stay valid.
    link->m_element.Swap(m_element);
    m_next = std::move(link);
}

void CDocElementLink::Append(CUnqP<CDocElementLink> list) {
    if (!list)
        return;
    if (!m_element) {
        m_element = std::move(list->m_element);
        m_next = std::move(list->m_next);
        return;
    }
    // The walk to the end makes each call cost the length of this list. The given list may have
    // several links, as it is attached whole.
    CDocElementLink* pLast = this;
    while (pLast->m_next)
        pLast = pLast->m_next;
    pLast->m_next = std::move(list);
}

// Nothing moves until the new link exists, so a failed allocation leaves this list whole. pOwner
// must not be the owner of this link, because it is emptied first and would delete the list.
template <class Owner> BOOL CDocElementLink::MoveIntoNewLink(Owner* pOwner, CStatus* pStatus) {
    *pOwner = Owner();
    CDocElementLink* pNew = nullptr;
    if (!GuardedStorageStep(pStatus, [&] { pNew = new CDocElementLink(); }))
        return PassThrough(pStatus);
    pNew->m_element = std::move(m_element);
    pNew->m_next = std::move(m_next);
    *pOwner = Owner(pNew);
    return SuccessReturn(pStatus);
}

BOOL CDocElementLink::Clone(CUnqP<CDocElementLink>* pClone, CStatus* pStatus) {
    return MoveIntoNewLink(pClone, pStatus);
}

BOOL CDocElementLink::Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) {
    return MoveIntoNewLink(pClone, pStatus);
}

uint32_t CDocElementLink::CountElements() const {
    uint32_t count = 0;
    // An empty list still has its head link, so links are counted by their element: a lone empty
    // head gives 0, not 1.
    for (const CDocElementLink* p = this; p != nullptr; p = p->m_next)
        count += p->m_element ? 1 : 0;
    return count;
}

} // namespace DocData
