// The playback walk of a phase: the pose update and IK of the straightforward walk (DocBonesUpdate.cpp,
// DocBonesIK.cpp) with the work that does not change a result done once. It relies on the update
// order sending every bone after its parent and its inherit source, and every IK bone after the bones
// its solve reads; it then holds that
// - a bone brought up to date again gives the bits it already has unless something it depends on
//   (its parent, its inherit source, its IK rotation, transitively) changed, so after an IK solve only
//   the bones depending on its links that were already updated are updated again; those after the IK
//   bone are updated by the walk when it reaches them, before anything reads them;
// - an IK solve whose iterations start to repeat ends there, in the state the full loop count ends in;
//   every bone whose matrix a solve changes is brought up to date again by the walk after it, so
//   where no matrix the solve reads can lag behind a turn, the state is the links' IK rotations alone;
// - a bone above the topmost link of the effector's chain keeps its stored matrix through the solve,
//   so the chain is recomputed from there; within the solve a bone's matrix is recomputed only after
//   its T(-rest)·local·T(rest) or its parent's matrix changed, and a link's limit base, which leaves its
//   IK rotation out, is computed once;
// - a bone of the effector's chain below its lowest link that the walk has not reached yet (a toe tip
//   listed after its IK bone) and that inherits nothing holds in its pose record only what the motion
//   and earlier solves wrote, which is what the straightforward solve reads of it;
// - an IK bone whose solve reads other bones the walk has not reached is solved straightforwardly,
//   on the bones as the straightforward walk leaves them: a walk over the rest of the phase once a
//   solve before it changed something, and after the solve a walk again up to the IK bone;
// - a bone's T(-rest)·local·T(rest) changes only when its pose record does, so it is computed once
//   after each change: a bone updated again after a solve keeps it unless it inherits, the solve
//   having kept its links' up to date;
// - the palette and the markers show each bone's last matrix, so they are written once at the end.
// Every value is computed by the operations the straightforward walk uses, in the same order.
#include "Common/RotationMath.h"
#include "Doc/DocBone.h"
#include "Doc/DocBonesSteps.h"

#include <algorithm>
#include <typeinfo>

namespace DocData {

using namespace Platform;
using MMDFileUtil::CFilePMX;

namespace {

constexpr uint16_t BoneInherits = CFilePMX::BoneInheritRotation | CFilePMX::BoneInheritTranslation;

} // namespace

struct CDocBones::SPlaybackPlan {
    const PMXBones* source = nullptr;
    uint32_t count = 0;
    uint32_t noIndex = NoBone;
    // The bones of each phase in update order, and whether the phase may take the shortcuts.
    std::vector<uint32_t> phaseBones[2];
    bool shortcuts[2] = {false, false};
    // Per bone: its parent (NoBone for a root), its place in its phase's bones and, for an IK bone of a
    // phase with shortcuts, the index of its step in ikSteps, or StraightforwardSolve (NoBone otherwise).
    static constexpr uint32_t StraightforwardSolve = NoBone - 1;
    std::vector<uint32_t> parent;
    // Per bone: the bone it inherits from, NoBone where it inherits nothing.
    std::vector<uint32_t> inheritSource;
    // Per bone: its rest position as the point (p, 1), which the solves place again and again.
    std::vector<Platform::Float4> restPoint;
    std::vector<uint32_t> placeInPhase;
    std::vector<uint32_t> ikStep;
    struct SIKStep {
        // The effector's chain from its topmost link down to the target, and the bone above it (NoBone:
        // the chain starts at a root). Empty when no link lies on the chain.
        std::vector<uint32_t> effectorChain;
        uint32_t effectorBase = NoBone;
        // The bones of the effector's chain that the walk has not reached when it solves.
        std::vector<uint32_t> fromRecord;
        // The IK work of one iteration, as the straightforward solve counts it.
        uint64_t iterationWork = 0;
        // Every bone whose matrix or IK rotation an iteration writes, and the links among them.
        std::vector<uint32_t> written;
        std::vector<uint32_t> links;
        // Whether the links' IK rotations are all an iteration hands on to the next: no matrix the
        // solve reads can still lag behind a turn of the iteration before.
        bool rotationsAreState = false;
        // The bones depending on the links that come up to the IK bone in update order, in that order.
        std::vector<uint32_t> rewalk;
    };
    std::vector<SIKStep> ikSteps;
};

namespace {

using SPlan = CDocBones::SPlaybackPlan;

class CPlanBuilder {
public:
    CPlanBuilder(const CDocBones& bones, const CDocBones::PMXBones& source, SPlan& plan)
        : m_bones(bones), m_source(source), m_plan(plan), m_count(source.GetCount()),
          m_position(m_count, CDocBones::NoBone) {}

    void Build() {
        const CDocBones::UpdateOrder& order = m_bones.GetUpdateOrder();
        m_plan.parent.resize(m_count);
        m_plan.inheritSource.resize(m_count);
        m_plan.restPoint.resize(m_count);
        m_plan.ikStep.assign(m_count, CDocBones::NoBone);
        for (uint32_t i = 0; i < m_count; ++i) {
            m_plan.parent[i] = Valid(m_bones.GetParentIndex(i));
            m_plan.inheritSource[i] = InheritSource(i);
            StoreFloat4(&m_plan.restPoint[i], RestPoint(Bone(i).GetPosition()));
        }
        m_plan.placeInPhase.assign(m_count, CDocBones::NoBone);
        for (uint32_t k = 0; k < order.GetCount(); ++k) {
            const uint32_t i = *order.GetAt(k);
            if (i < m_count && m_position[i] == CDocBones::NoBone) {
                m_position[i] = k;
                m_plan.placeInPhase[i] = uint32_t(m_plan.phaseBones[PhaseOf(i)].size());
                m_plan.phaseBones[PhaseOf(i)].push_back(i);
            }
        }
        for (uint32_t phase = 0; phase < 2; ++phase) {
            m_plan.shortcuts[phase] =
                std::all_of(m_plan.phaseBones[phase].begin(), m_plan.phaseBones[phase].end(),
                            [&](uint32_t i) { return ReadsSettled(i); });
            if (!m_plan.shortcuts[phase])
                continue;
            for (const uint32_t i : m_plan.phaseBones[phase]) {
                if (!IsIK(i))
                    continue;
                if (SolvesOnUpdatedBones(i))
                    AddIKStep(i);
                else
                    m_plan.ikStep[i] = SPlan::StraightforwardSolve;
            }
        }
    }

private:
    uint32_t Valid(uint32_t index) const { return index < m_count ? index : CDocBones::NoBone; }
    const CDocBones::PMXBone& Bone(uint32_t i) const { return *m_source.GetAt(i); }
    uint32_t PhaseOf(uint32_t i) const { return (Bone(i).GetFlags() & CDocBones::BoneAfterPhysics) ? 1 : 0; }
    bool IsIK(uint32_t i) const { return (Bone(i).GetFlags() & CFilePMX::BoneIK) != 0; }
    uint32_t InheritSource(uint32_t i) const {
        return (Bone(i).GetFlags() & BoneInherits) ? Valid(m_bones.LinkedIndex(Bone(i).GetInheritParent()))
                                                   : CDocBones::NoBone;
    }
    uint32_t Target(uint32_t i) const { return Valid(m_bones.LinkedIndex(Bone(i).GetIKTarget())); }
    uint32_t LinkCount(uint32_t i) const {
        return std::min(Bone(i).GetIKLinks().GetCount(), CDocBones::MostIKLinks);
    }
    uint32_t Link(uint32_t i, uint32_t l) const {
        return Valid(m_bones.LinkedIndex(Bone(i).GetIKLinks().GetAt(l)->GetBone()));
    }

    // Whether bone i of a phase can read `dependency` (none, or a bone before it in the same phase,
    // or a bone of the phase before physics while i is after it) as the straightforward walk would.
    bool ReadsSettled(uint32_t i, uint32_t dependency) const {
        if (dependency == CDocBones::NoBone)
            return true;
        if (PhaseOf(dependency) != PhaseOf(i))
            return PhaseOf(dependency) < PhaseOf(i);
        return m_position[dependency] < m_position[i];
    }
    // Whether the solve of IK bone i reads and writes only bones the walk has updated before it.
    bool UpdatedBefore(uint32_t i, uint32_t bone) const {
        return bone == CDocBones::NoBone || (PhaseOf(bone) == PhaseOf(i) && m_position[bone] < m_position[i]);
    }

    // Whether bone i reads its parent and its inherit source as the straightforward walk would. Where one
    // of them is updated after it, every pass of that walk over the phase may give the bone another
    // value, and the phase is left to it.
    bool ReadsSettled(uint32_t i) const {
        return ReadsSettled(i, m_plan.parent[i]) && ReadsSettled(i, InheritSource(i));
    }
    // Whether the pose record of `bone`, which the walk reaches after IK bone i, holds before i's solve
    // what the straightforward solve reads of it: the motion's and earlier solves' values, nothing
    // another pass of the walk would have written.
    bool ReadFromRecord(uint32_t i, uint32_t bone) const {
        return PhaseOf(bone) == PhaseOf(i) && m_position[bone] > m_position[i] &&
               InheritSource(bone) == CDocBones::NoBone;
    }
    bool IsLinkOf(uint32_t i, uint32_t bone) const {
        for (uint32_t l = 0; l < LinkCount(i); ++l)
            if (Link(i, l) == bone)
                return true;
        return false;
    }
    // Whether one of bone b's ancestors is a link. A link's matrix is placed again right after its
    // turn, but a bone between two links is placed only when the effector's chain passes it: a link
    // below it may read it before then.
    bool HasLinkAbove(uint32_t b, const std::vector<bool>& isLink) const {
        uint32_t steps = 0;
        for (uint32_t a = m_plan.parent[b]; a != CDocBones::NoBone && steps < m_count;
             a = m_plan.parent[a], ++steps)
            if (isLink[a])
                return true;
        return false;
    }
    // The target's chain up to the root; a parent cycle, which the phase's order rules out, ends it.
    std::vector<uint32_t> TargetChain(uint32_t i) const {
        std::vector<uint32_t> chain;
        for (uint32_t b = Target(i); b != CDocBones::NoBone && chain.size() < m_count; b = m_plan.parent[b])
            chain.push_back(b);
        return chain;
    }

    // Whether the solve of IK bone i reads and writes only bones the walk has updated before it, or,
    // below the lowest link of the effector's chain, bones whose pose records it may read.
    bool SolvesOnUpdatedBones(uint32_t i) const {
        if (Target(i) == CDocBones::NoBone)
            return true;
        const std::vector<uint32_t> chain = TargetChain(i);
        const bool linked =
            std::any_of(chain.begin(), chain.end(), [&](uint32_t b) { return IsLinkOf(i, b); });
        bool belowLinks = linked;
        for (const uint32_t b : chain) {
            belowLinks = belowLinks && !IsLinkOf(i, b);
            if (!UpdatedBefore(i, b) && !(belowLinks && ReadFromRecord(i, b)))
                return false;
        }
        for (uint32_t l = 0; l < LinkCount(i); ++l) {
            const uint32_t j = Link(i, l);
            if (j == CDocBones::NoBone)
                continue;
            const uint32_t p = m_plan.parent[j];
            if (!UpdatedBefore(i, j) || !UpdatedBefore(i, p) ||
                (p != CDocBones::NoBone && !UpdatedBefore(i, m_plan.parent[p])))
                return false;
        }
        return true;
    }

    void AddIKStep(uint32_t i) {
        SPlan::SIKStep step;
        std::vector<bool> isLink(m_count), depends(m_count);
        for (uint32_t l = 0; l < LinkCount(i); ++l)
            if (const uint32_t j = Link(i, l); j != CDocBones::NoBone) {
                isLink[j] = true;
                depends[j] = true;
                step.links.push_back(j);
                step.written.push_back(j);
                if (m_plan.parent[j] != CDocBones::NoBone)
                    step.written.push_back(m_plan.parent[j]);
            }
        if (Target(i) != CDocBones::NoBone) {
            std::vector<uint32_t> chain = TargetChain(i);
            std::reverse(chain.begin(), chain.end());
            const auto topmost =
                std::find_if(chain.begin(), chain.end(), [&](uint32_t b) { return isLink[b]; });
            if (topmost != chain.end()) {
                step.effectorChain.assign(topmost, chain.end());
                step.effectorBase = m_plan.parent[*topmost];
            }
            step.written.insert(step.written.end(), step.effectorChain.begin(), step.effectorChain.end());
            std::copy_if(step.effectorChain.begin(), step.effectorChain.end(),
                         std::back_inserter(step.fromRecord),
                         [&](uint32_t b) { return m_position[b] > m_position[i]; });
        }
        // Parents and inherit sources come first in the phase, so one pass in update order finds every
        // bone that depends on a link.
        for (const uint32_t b : m_plan.phaseBones[PhaseOf(i)]) {
            if (m_position[b] > m_position[i])
                break;
            const uint32_t parent = m_plan.parent[b], source = InheritSource(b);
            if ((parent != CDocBones::NoBone && depends[parent]) ||
                (source != CDocBones::NoBone && depends[source]))
                depends[b] = true;
            if (depends[b])
                step.rewalk.push_back(b);
        }
        if (Target(i) != CDocBones::NoBone)
            step.iterationWork = IKIterationWork(m_bones, Target(i), LinkCount(i));
        step.rotationsAreState = std::all_of(step.links.begin(), step.links.end(), [&](uint32_t j) {
            const uint32_t p = m_plan.parent[j];
            return p == CDocBones::NoBone || isLink[p] || !HasLinkAbove(p, isLink);
        });
        m_plan.ikStep[i] = uint32_t(m_plan.ikSteps.size());
        m_plan.ikSteps.push_back(std::move(step));
    }

    const CDocBones& m_bones;
    const CDocBones::PMXBones& m_source;
    SPlan& m_plan;
    const uint32_t m_count;
    std::vector<uint32_t> m_position;
};

} // namespace

const CDocBones::SPlaybackPlan& CDocBones::PlaybackPlan() {
    if (!m_plan || m_plan->source != m_pSourceBones || m_plan->count != GetBoneCount() ||
        m_plan->noIndex != m_noIndex) {
        auto plan = std::make_shared<SPlaybackPlan>();
        plan->source = m_pSourceBones;
        plan->count = GetBoneCount();
        plan->noIndex = m_noIndex;
        CPlanBuilder(*this, *m_pSourceBones, *plan).Build();
        m_plan = std::move(plan);
    }
    return *m_plan;
}

BOOL CDocBones::UpdatePhaseByPlayback(uint32_t phase, const Matrix& placement, BOOL doIK, BOOL snapIKBones) {
    // A derived element may have replaced the steps the straightforward walk calls.
    if (m_updatePath != EUpdatePath::Playback || snapIKBones || typeid(*this) != typeid(CDocBones) ||
        GetBoneCount() == 0 || m_boneMatrices.GetCount() != GetBoneCount())
        return 0;
    const SPlaybackPlan& plan = PlaybackPlan();
    if (!plan.shortcuts[phase])
        return 0;
    m_aboutRest.resize(plan.count);
    const std::vector<uint32_t>& walk = plan.phaseBones[phase];
    // Whether a solve of this phase has changed the pose so far.
    bool solved = false;
    for (const uint32_t i : walk) {
        UpdateBoneOnce(plan, i, true);
        if (!doIK || plan.ikStep[i] == NoBone)
            continue;
        if (plan.ikStep[i] == SPlaybackPlan::StraightforwardSolve) {
            solved = SolveIKStraightforwardly(plan, phase, i, solved) || solved;
        } else if (SolveIKOnce(plan, i)) {
            solved = true;
            ChargeWalkAfterSolve();
            // The solve kept the links' T(-rest)·local·T(rest) up to date, and nothing else of the
            // bones before it changed their pose records but inheritance.
            for (const uint32_t b : plan.ikSteps[plan.ikStep[i]].rewalk)
                UpdateBoneOnce(plan, b, false);
        }
    }
    PublishPhase(plan, phase, placement);
    return 1;
}

void CDocBones::WalkPhase(const SPlaybackPlan& plan, uint32_t phase, uint32_t first, uint32_t end) {
    const std::vector<uint32_t>& walk = plan.phaseBones[phase];
    for (uint32_t k = first; k < end; ++k)
        UpdateBoneOnce(plan, walk[k], true);
}

BOOL CDocBones::SolveIKStraightforwardly(const SPlaybackPlan& plan, uint32_t phase, uint32_t ikBone,
                                         bool afterSolve) {
    // The straightforward walk goes over the whole phase after each solve, so after one the bones
    // ahead hold what that pass gave them; before the first they hold what the last frame left.
    const uint32_t place = plan.placeInPhase[ikBone];
    if (afterSolve)
        WalkPhase(plan, phase, place + 1, uint32_t(plan.phaseBones[phase].size()));
    CStatus status; // a solve that cannot run leaves the pose as it is
    if (!SolveBoneIK(ikBone, &status))
        return 0;
    ChargeWalkAfterSolve();
    // The bones ahead are brought up to date by the walk, or by the next straightforward solve.
    WalkPhase(plan, phase, 0, place + 1);
    return 1;
}

void CDocBones::UpdateBoneOnce(const SPlaybackPlan& plan, uint32_t i, bool poseChanged) {
    // ApplyInherit leaves a bone that inherits nothing as it is.
    const bool inherits = plan.inheritSource[i] != NoBone;
    if (inherits)
        CDocBones::ApplyInherit(i);
    CBoneMatrix& pose = *m_boneMatrices.GetAt(i);
    if (inherits || poseChanged)
        m_aboutRest[i] = AboutRestPosition(pose, &plan.restPoint[i].x);
    *pose.GetBoneMatrix() = MatrixMultiply(m_aboutRest[i], StoredOrIdentity(plan.parent[i]));
}

const Matrix& CDocBones::StoredOrIdentity(uint32_t i) const {
    static const Matrix Identity = MatrixIdentity();
    return i == NoBone ? Identity : *m_boneMatrices.GetAt(i)->GetBoneMatrix();
}

Vector CDocBones::PlaceInSolve(const SPlaybackPlan& plan, uint32_t b) {
    SSolvePlacement& placement = m_solvePlacements[b];
    const uint32_t parent = plan.parent[b];
    const uint32_t parentVersion = parent == NoBone ? 0 : m_solvePlacements[parent].matrix;
    if (placement.builtFromLocal != placement.local || placement.builtFromParent != parentVersion) {
        Matrix& global = *m_boneMatrices.GetAt(b)->GetBoneMatrix();
        global = MatrixMultiply(m_aboutRest[b], StoredOrIdentity(parent));
        placement.builtFromLocal = placement.local;
        placement.builtFromParent = parentVersion;
        ++placement.matrix;
        StoreFloat4(&placement.head, Vector3Transform(LoadFloat4(&plan.restPoint[b]), global));
    }
    return LoadFloat4(&placement.head);
}

const CDocBones::SLinkParent& CDocBones::LinkParentInSolve(uint32_t l, uint32_t parent) {
    SLinkParent& cached = m_linkParents[l];
    if (parent == NoBone) {
        if (cached.matrix == NoBone) {
            cached.global = MatrixIdentity();
            cached.inverse = MatrixInverse(cached.global);
            cached.matrix = 0;
        }
    } else if (cached.matrix != m_solvePlacements[parent].matrix) {
        cached.global = *m_boneMatrices.GetAt(parent)->GetBoneMatrix();
        cached.inverse = MatrixInverse(cached.global);
        cached.matrix = m_solvePlacements[parent].matrix;
    }
    return cached;
}

Vector CDocBones::PlaceEffector(const SPlaybackPlan& plan, const std::vector<uint32_t>& effectorChain,
                                uint32_t target) {
    // Without a link on its chain the target does not move in the solve.
    if (effectorChain.empty())
        return Vector3Transform(LoadFloat4(&plan.restPoint[target]),
                                *m_boneMatrices.GetAt(target)->GetBoneMatrix());
    Vector head = VectorZero();
    for (const uint32_t b : effectorChain)
        head = PlaceInSolve(plan, b);
    return head;
}

void CDocBones::ChangeAboutRest(const SPlaybackPlan& plan, uint32_t b) {
    m_aboutRest[b] = AboutRestPosition(*m_boneMatrices.GetAt(b), &plan.restPoint[b].x);
    ++m_solvePlacements[b].local;
}

BOOL CDocBones::SolveIKOnce(const SPlaybackPlan& plan, uint32_t ikBone) {
    const PMXBone& bone = *m_pSourceBones->GetAt(ikBone);
    CBoneMatrix& ikPose = *m_boneMatrices.GetAt(ikBone);
    const uint32_t target = LinkedIndex(bone.GetIKTarget());
    if (*ikPose.GetIKEnabled() == 0 || target >= plan.count)
        return 0;
    const SPlaybackPlan::SIKStep& step = plan.ikSteps[plan.ikStep[ikBone]];
    const Vector goal = Vector3Transform(RestPoint(bone.GetPosition()), *ikPose.GetBoneMatrix());
    const uint32_t loops = SolvedLoopCount(bone);
    const uint32_t linkCount = SolvedLinkCount(bone);
    const CVecArray<CFilePMX::CIKLink>& links = bone.GetIKLinks();
    m_lastSolveIterations = 0;
    const uint32_t affordable = AffordableLoops(bone, loops, step.iterationWork);
    if (affordable == 0 && loops > 0)
        return 0;
    // Bones of earlier solves or frames may have changed since their versions were taken: every bone
    // the solve writes is computed afresh the first time it is placed.
    m_solvePlacements.resize(plan.count);
    for (const uint32_t b : step.written)
        ++m_solvePlacements[b].local;
    for (const uint32_t b : step.fromRecord)
        ChangeAboutRest(plan, b);
    // Only the IK rotation of a link changes in the solve, so the base its limits are measured
    // against stays as it was.
    m_linkBases.resize(linkCount);
    m_linkParents.assign(linkCount, SLinkParent());
    for (uint32_t l = 0; l < linkCount; ++l) {
        const CFilePMX::CIKLink& link = *links.GetAt(l);
        const uint32_t j = LinkedIndex(link.GetBone());
        StoreFloat4(&m_linkBases[l], j < plan.count && link.GetHasLimit()
                                         ? IKLinkBase(*m_boneMatrices.GetAt(j))
                                         : QuaternionIdentity());
    }
    // Where every matrix the solve reads is built afresh from the links' IK rotations, those rotations
    // are the whole state an iteration hands on; elsewhere the matrices it leaves count too.
    static const std::vector<uint32_t> NoMatrices;
    CIKIterationRecord record(m_iterationMatrices, m_iterationRotations,
                              step.rotationsAreState ? NoMatrices : step.written,
                              step.rotationsAreState ? step.links : step.written);
    for (uint32_t n = 0; n < affordable; ++n) {
        ++m_lastSolveIterations;
        for (uint32_t l = 0; l < linkCount; ++l) {
            const CFilePMX::CIKLink& link = *links.GetAt(l);
            const uint32_t j = LinkedIndex(link.GetBone());
            if (j >= plan.count)
                continue;
            const Vector linkHead = PlaceInSolve(plan, j);
            const uint32_t p = plan.parent[j];
            const Vector toParent =
                p == NoBone ? VectorZero() : VectorSubtract(PlaceInSolve(plan, p), linkHead);
            // The parent's inverse is computed again only after the parent moved.
            const SLinkParent& parent = LinkParentInSolve(l, p);
            const Vector effector = PlaceEffector(plan, step.effectorChain, target);
            const Vector toGoal = VectorSubtract(goal, linkHead);
            const Vector turn = QuaternionFromTwoVectors(VectorSubtract(effector, linkHead), toGoal);
            CBoneMatrix& pose = *m_boneMatrices.GetAt(j);
            *pose.GetIKRotation() =
                TurnedIKRotation(*pose.GetIKRotation(), LoadFloat4(&m_linkBases[l]), link, parent.global,
                                 parent.inverse, turn, toParent, toGoal, float(n) / float(loops));
            ChangeAboutRest(plan, j);
            PlaceInSolve(plan, j);
        }
        if (record.Ends(m_boneMatrices, n, affordable)) {
            // The bones may have been put back to an earlier iteration's state.
            for (const uint32_t b : step.written)
                ChangeAboutRest(plan, b);
            break;
        }
    }
    return 1;
}

void CDocBones::PublishPhase(const SPlaybackPlan& plan, uint32_t phase, const Matrix& placement) {
    for (const uint32_t i : plan.phaseBones[phase]) {
        const Matrix& global = *m_boneMatrices.GetAt(i)->GetBoneMatrix();
        if (m_pBoneMarkers && i < m_pBoneMarkers->GetCount()) {
            PlaceMarker(*m_pBoneMarkers->GetAt(i), global, placement,
                        m_displayMode != 0 && *m_boneMatrices.GetAt(i)->GetDisplayFlag() == 0);
        }
        if (i < m_palette.GetCount())
            StoreFloat4x4(m_palette.GetAt(i), MatrixTranspose(global));
    }
}

} // namespace DocData
