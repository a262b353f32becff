// The pose records of one model's bones with their update order and skinning palette, and the bone
// queries.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"
#include "Doc/BoneMarker.h"
#include "Doc/BoneMatrix.h"
#include "Doc/DocElement.h"
#include "Doc/VirtualIKBone.h"
#include "File/FilePMX.h"
#include "Platform/String.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace DocData {

// The pose records of one model's bones (one per PMX bone, same index), the order in which the bones
// are updated and the skinning palette. The PMX bones and the bone markers belong to the model; this
// element links to them.
class CDocBones : public CDocElement {
public:
    using PMXBone = MMDFileUtil::CFilePMX::CBone;
    using PMXBones = CVecArray<PMXBone>;
    using BoneMarkers = CVecArrayMove<CBoneMarker>;
    using BoneMatrices = CVecArray<CBoneMatrix>;
    using UpdateOrder = CVecArray<uint32_t>;
    using VirtualIKBones = CVecArray<CVirtualIKBone>;
    using NameList = CVecArray<const char16_t*>;
    // The skinning palette's size: bones from this index on have no palette entry. The palette is held
    // only by an element with bones (sized when the update order is built or the palette refreshed);
    // without one every entry reads as the identity.
    static constexpr uint32_t PaletteSize = 1024;
    // The index that names no bone once an index field of the PMX bones has been read through
    // LinkedIndex.
    static constexpr uint32_t NoBone = 0xFFFFFFFF;
    // The most work one IK bone does in a frame, whatever its file asks: loop counts above the limit, and
    // negative ones, are solved with the limit; links past the limit are not turned.
    static constexpr uint32_t MostIKLoops = 1000;
    static constexpr uint32_t MostIKLinks = 256;
    // The IK work one pose update may do, in bone placements: each link step of a solve counts the link,
    // its parent and the effector's chain up to the root, and each walk after a solve every bone. Real
    // models need a few thousand; past it the pose update's remaining solves are skipped, so that no
    // file can stall a frame.
    static constexpr uint64_t IKWorkPerPose = uint64_t(1) << 19;

    // How UpdatePose walks a phase. Playback does each piece of work once: after an IK solve only the
    // bones that depend on its links are brought up to date again, a solve ends at the iteration that
    // repeats the previous one bit for bit, the effector is placed from above the topmost link, each
    // local matrix is computed once and the palette and markers are written once at the end. Its poses
    // are bit for bit those of Straightforward, which takes the steps one by one as they are written
    // down and which Playback itself takes for a phase whose update order does not allow its
    // shortcuts (a bone updated before its parent or its inherit source, an IK chain that reaches
    // bones updated after the IK bone) and while IK bones are snapped to their targets.
    enum class EUpdatePath : uint32_t { Playback, Straightforward };

    // PMX bone flags read here besides those that decide the PMX file layout.
    enum : uint16_t {
        BoneRotatable = 0x0002,
        BoneTranslatable = 0x0004,
        BoneAfterPhysics = 0x1000,
    };

    CDocBones();
    CDocBones(const CDocBones&) = default;
    CDocBones& operator=(const CDocBones&) = default;
    CDocBones(CDocBones&&) = default;
    CDocBones& operator=(CDocBones&&) = default;
    ~CDocBones() override = default;

    // The number of linked PMX bones; 0 when not linked.
    virtual uint32_t GetBoneCount() const;
    virtual const BoneMarkers* GetBoneMarkers() const { return m_pBoneMarkers; }
    virtual const BoneMatrices& GetBoneMatrices() const { return m_boneMatrices; }
    virtual const Float4x4* GetPalette() const;
    virtual const uint32_t& GetDisplayMode() const { return m_displayMode; }
    virtual const float& GetMarkerColourFactor() const { return m_markerColourFactor; }
    virtual const UpdateOrder& GetUpdateOrder() const { return m_updateOrder; }
    virtual const VirtualIKBones& GetVirtualIKBones() const { return m_virtualIKBones; }
    virtual BoneMatrices& GetBoneMatrices() { return m_boneMatrices; }
    virtual uint32_t& GetDisplayMode() { return m_displayMode; }
    virtual float& GetMarkerColourFactor() { return m_markerColourFactor; }
    virtual VirtualIKBones& GetVirtualIKBones() { return m_virtualIKBones; }

    virtual BOOL Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const;
    virtual BOOL SetSourceLink(const PMXBones* pBones, CStatus* pStatus);
    virtual BOOL SetBonePrimitives(BoneMarkers* pMarkers, CStatus* pStatus);
    // The value an index field of the linked PMX bones (parent, inherit parent, IK target and links,
    // tail bone) holds for "none": the limit of the file's bone index size (CFilePMX::GetNoIndex), so
    // that with a 1-byte index a stored 255 is no bone even in a model of more bones.
    virtual void SetNoIndex(uint32_t noIndex);
    // The pose rotation of bone i, only when the bone is rotatable; the raw form always writes.
    virtual void SetBoneRotation(uint32_t i, Vector rotation);
    virtual void SetBoneRotationRaw(uint32_t i, Vector rotation);
    // The pose translation of bone i, only when the bone is translatable; the raw form always writes.
    virtual void SetBoneTranslation(uint32_t i, const Float3& translation);
    virtual void SetBoneTranslationRaw(uint32_t i, const Float3& translation);
    // The rest-pose tail of bone i in model space: its tail bone's position, or its own position plus
    // its tail offset; a tail bone out of range puts the tail at the bone's head.
    virtual void GetTailPosition(Float3* pTail, uint32_t i) const;
    // The first PMX bone whose name is exactly the given text; StatusNotFound without one.
    virtual BOOL FindBoneByName(std::u16string_view name, uint32_t* pIndex, CStatus* pStatus) const;
    // Writes the IK switch of every IK bone.
    virtual BOOL SetIKEnabledAll(uint32_t enabled, CStatus* pStatus);
    // Bones transformed before physics, then those after; within each, by ascending transform level
    // (unsigned, so a negative level comes last), ties by index. Every bone is listed exactly once.
    virtual BOOL BuildUpdateOrder(CStatus* pStatus);
    // ResetComputed on every pose record.
    virtual void ResetAllBones();
    // Reset on every pose record, or only on those of physics-driven bones.
    virtual void ResetBones(BOOL physicsOnly);
    // Palette entry i := the transposed bone matrix of bone i, for the first 1024 bones.
    virtual void RefreshPalette();
    // Whether every pose record not driven by physics is nearly the other element's.
    virtual BOOL IsSamePose(const CDocBones& other) const;
    // The pose rotation and translation of every bone at one moment, and whether a bone not driven by
    // physics has left it since (any change of any bit): what the render side's hands, controllers
    // and bone bodies did to the pose in one frame.
    struct SBonePose {
        Vector rotation;
        Float3 translation;
    };
    using PoseCopy = std::vector<SBonePose>;
    virtual void CopyPose(PoseCopy& copy) const;
    virtual BOOL HasPoseMovedSince(const PoseCopy& copy) const;

    // The pose update (DocBonesUpdate.cpp). Bone i's global matrix is T(-rest)·local·T(rest)·parent's;
    // an index outside the bones gives the identity, a parent or inherit parent outside them means
    // none, and a walk up the parents ends where a parent cycle would bring it back.
    // From the pose records alone, up to the root; stores nothing.
    virtual void ComputeBoneMatrixRecursive(Matrix* pMatrix, uint32_t i) const;
    // The parent's matrix recomputed (recurse) or as stored; store keeps the result as bone i's.
    virtual void ComputeBoneMatrix(Matrix* pMatrix, uint32_t i, BOOL recurse, BOOL store);
    // Bone i's share of its inherit parent's rotation and translation.
    virtual void ApplyInherit(uint32_t i);
    // Stores bone i's matrix from its parent's stored one, places its marker, refreshes its palette entry.
    virtual void UpdateBone(uint32_t i, const Matrix& placement);
    // One phase (before or after physics) in update order, with the IK bones snapped and solved on request.
    virtual BOOL UpdatePose(BOOL afterPhysics, const Matrix& placement, BOOL doIK, BOOL snapIKBones,
                            CStatus* pStatus);
    virtual void UpdatePoseNoIK(BOOL afterPhysics, const Matrix& placement);
    // IK (DocBonesIK.cpp): non-zero when bone i is an enabled IK bone and its chain was solved.
    virtual BOOL SolveBoneIK(uint32_t i, CStatus* pStatus);
    // Gives IK bone i its target's global transform by rewriting its pose.
    virtual BOOL MoveIKBoneToTarget(uint32_t ikBone, uint32_t target, CStatus* pStatus);
    // Turns the links of one IK bone, whose global matrix is ikGlobal, so that its target reaches the
    // IK bone; writes only the links' IK rotations. Fails on a bone that is not an enabled IK bone or
    // whose target is not one of the bones, leaving every pose as it was.
    virtual BOOL SolveIK(const PMXBone& ikBone, CBoneMatrix& ikPose, const Matrix& ikGlobal,
                         CStatus* pStatus);
    // Solves IK for the whole model, then folds every IK rotation into its pose rotation.
    virtual void BakeIKIntoPose();

    // Run-time IK bones (DocBonesVirtualIK.cpp).
    // The global matrix of a run-time IK bone, placed on its run-time parent or else on bone 0; also
    // stored in the pose's bone matrix.
    virtual void ComputeVirtualBoneMatrix(Matrix* pMatrix, const PMXBone& bone, CBoneMatrix& pose);
    // Appends a run-time IK bone from names: its own, its run-time parent's (may name none), its target
    // bone's, then the link bones' in chain order.
    virtual BOOL BuildVirtualIKBones(const NameList& names, uint32_t* pNewIndex, CStatus* pStatus);
    virtual BOOL FindVirtualIKBoneByName(std::u16string_view name, uint32_t* pIndex, CStatus* pStatus) const;
    virtual void ClearVirtualIKBones();
    virtual BOOL SolveVirtualIK(uint32_t v, CStatus* pStatus);
    // The pose update of one phase that solves every run-time IK bone once, bakes its chain into the
    // pose rotations and then discards the run-time IK bones.
    virtual BOOL UpdatePoseWithVirtualIK(BOOL afterPhysics, const Matrix& placement, CStatus* pStatus);
    // On the link bones of run-time IK bone v: fold the IK rotations into the pose rotations, or clear
    // both rotations.
    virtual BOOL BakeVirtualIKChain(uint32_t v, CStatus* pStatus);
    virtual BOOL ResetVirtualIKChain(uint32_t v, CStatus* pStatus);

    // The linked PMX bones; StatusWrongState when not linked.
    const PMXBones* GetSourceBones(CStatus* pStatus) const;
    // Both expect a valid bone index.
    BOOL IsBoneTranslatable(uint32_t i) const {
        return (m_pSourceBones->GetAt(i)->GetFlags() & BoneTranslatable) != 0;
    }
    // The parent of bone i, NoBone for the file's "none".
    uint32_t GetParentIndex(uint32_t i) const { return LinkedIndex(m_pSourceBones->GetAt(i)->GetParent()); }
    // An index field of a PMX bone as the pose update reads it: NoBone for the file's "none".
    uint32_t LinkedIndex(uint32_t index) const { return index == m_noIndex ? NoBone : index; }
    // The stored bone matrix of bone i; the identity for an index outside the bones.
    Matrix GetBoneMatrix(uint32_t i) const;

    void SetUpdatePath(EUpdatePath path) { m_updatePath = path; }
    EUpdatePath GetUpdatePath() const { return m_updatePath; }
    // How many iterations the last IK solve ran (fewer than its loop count when it ended early).
    uint32_t GetLastSolveIterations() const { return m_lastSolveIterations; }
    // The IK work counted since the last pose update began (see IKWorkPerPose).
    uint64_t GetLastPoseIKWork() const { return m_ikWork; }

    // What the playback walk derives from the PMX bones and the update order (DocBonesPlayback.cpp).
    struct SPlaybackPlan;

private:
    uint16_t FlagsOf(uint32_t i) const { return m_pSourceBones->GetAt(i)->GetFlags(); }
    // The loop count and the number of links an IK bone is solved with, held to the limits; the first
    // time a bone of the model is held to them, a trace line says so.
    uint32_t SolvedLoopCount(const PMXBone& ikBone);
    uint32_t SolvedLinkCount(const PMXBone& ikBone);
    void TraceIKClamp(const PMXBone& ikBone);
    void TraceIKBudget(const PMXBone& ikBone);
    // How many of `loops` iterations of `iterationWork` each the pose update's IK budget still pays for,
    // taken from it; the first time it runs out, a trace line names the bone.
    uint32_t AffordableLoops(const PMXBone& ikBone, uint32_t loops, uint64_t iterationWork);
    // The walk over the bones after a solve, taken from the budget.
    void ChargeWalkAfterSolve();
    // One phase of UpdatePose.
    void UpdatePhase(BOOL afterPhysics, const Matrix& placement, BOOL doIK, BOOL snapIKBones);

    // The playback path (DocBonesPlayback.cpp): 0 when it does not take the phase (index 0 before
    // physics, 1 after), which is then left to the straightforward walk.
    BOOL UpdatePhaseByPlayback(uint32_t phase, const Matrix& placement, BOOL doIK, BOOL snapIKBones);
    const SPlaybackPlan& PlaybackPlan();
    // Bone i's inheritance and matrix; its T(-rest)·local·T(rest) is computed again where it inherits
    // or `poseChanged` says its pose record may have changed since.
    void UpdateBoneOnce(const SPlaybackPlan& plan, uint32_t i, bool poseChanged);
    BOOL SolveIKOnce(const SPlaybackPlan& plan, uint32_t ikBone);
    // Inheritance and matrices of the phase's bones from place `first` up to `end` in update order.
    void WalkPhase(const SPlaybackPlan& plan, uint32_t phase, uint32_t first, uint32_t end);
    // The straightforward solve of an IK bone within the playback walk, on the bones as the
    // straightforward walk would leave them (afterSolve: a solve of the phase before it changed the pose).
    BOOL SolveIKStraightforwardly(const SPlaybackPlan& plan, uint32_t phase, uint32_t ikBone,
                                  bool afterSolve);
    // Within a solve: bone b's matrix from its T(-rest)·local·T(rest) and its parent's matrix, recomputed
    // only when either changed since it was last computed (the recomputation would give the bits it
    // holds), and where that puts its head; the effector's chain placed so; bone b's T(-rest)·local·T(rest)
    // recomputed after its IK rotation changed.
    Vector PlaceInSolve(const SPlaybackPlan& plan, uint32_t b);
    // Bone i's matrix, the identity for NoBone.
    const Matrix& StoredOrIdentity(uint32_t i) const;
    Vector PlaceEffector(const SPlaybackPlan& plan, const std::vector<uint32_t>& effectorChain,
                         uint32_t target);
    void ChangeAboutRest(const SPlaybackPlan& plan, uint32_t b);
    // The matrix of the parent of link l of the current solve (the identity for NoBone) and its inverse.
    struct SLinkParent;
    const SLinkParent& LinkParentInSolve(uint32_t l, uint32_t parent);
    void PublishPhase(const SPlaybackPlan& plan, uint32_t phase, const Matrix& placement);
    // PaletteSize identity entries once the element has pose records; none before.
    BOOL SizePalette(CStatus* pStatus);

    const PMXBones* m_pSourceBones = nullptr;
    BoneMarkers* m_pBoneMarkers = nullptr;
    BoneMatrices m_boneMatrices;
    UpdateOrder m_updateOrder;
    uint32_t m_displayMode = 0;
    CVecArray<Float4x4> m_palette;
    float m_markerColourFactor = 1.0f;
    VirtualIKBones m_virtualIKBones;
    uint32_t m_noIndex = NoBone;
    EUpdatePath m_updatePath = EUpdatePath::Playback;
    bool m_tracedIKClamp = false;
    bool m_tracedIKBudget = false;
    // The IK work done in the current (or last) pose update, and what it may reach: unlimited outside
    // a pose update, for the solves an edit asks for.
    uint64_t m_ikWork = 0;
    uint64_t m_ikWorkLimit = UINT64_MAX;
    uint32_t m_lastSolveIterations = 0;
    // Derived from the PMX bones and the update order, shared by copies; rebuilt when either changes.
    std::shared_ptr<const SPlaybackPlan> m_plan;
    // T(-rest)·local·T(rest) of each bone, valid for the bones the current playback phase has updated.
    std::vector<Matrix> m_aboutRest;
    // Per bone, how often the current solve changed its T(-rest)·local·T(rest) and its matrix, and which
    // of those versions (its own and its parent's) its matrix was last computed from, and where that
    // matrix puts its head.
    struct SSolvePlacement {
        uint32_t local = 0, matrix = 0, builtFromLocal = 0, builtFromParent = 0;
        Platform::Float4 head = {};
    };
    std::vector<SSolvePlacement> m_solvePlacements;
    // Per link of the current solve, its parent's matrix and that matrix's inverse, and the version of
    // the parent's matrix they were taken from (NoBone: none yet).
    struct SLinkParent {
        uint32_t matrix = NoBone;
        Matrix global, inverse;
    };
    std::vector<SLinkParent> m_linkParents;
    // The base of each link's limits (IKLinkBase) through the current solve.
    std::vector<Platform::Float4> m_linkBases;
    // What an IK iteration wrote, to tell whether the next one repeats it.
    std::vector<Matrix> m_iterationMatrices;
    std::vector<Platform::Float4> m_iterationRotations;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY(Platform::Float4x4);
