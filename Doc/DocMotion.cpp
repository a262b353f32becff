/*
 * Evaluates a model's motion tracks at a given time and tells whether the result differs from the
 * current state. Visibility and IK hold the earlier key's value, while bones and morphs blend
 * between two keys. Evaluation writes its result only from the first key on, so callers preset the
 * value that applies before it. Bone and morph evaluation also update memos inside const tracks,
 * so two threads must not evaluate the same track at once.
 */
#include "Doc/DocMotion.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace DocData {

using namespace Platform;

namespace {

// Visibility and IK switch at their keys: between two keys the earlier one holds.
template <class Keys, class ValueOf>
BOOL EvaluateStep(const Keys& keys, uint32_t frame, uint32_t* pValue, ValueOf valueOf) {
    // With keys at frames 10 and 20, frames 10 to 19 take the first key's value and frame 20 takes
    // the second's; frame 9 returns 0 and leaves *pValue as the caller set it.
    const SKeyPosition position = FindKeyPosition(keys, frame);
    if (position.kind == SKeyPosition::None)
        return 0;
    *pValue = valueOf(*keys.GetAt(position.index));
    return 1;
}

// A key's rotation as posing takes it: a rotation with a component that is not finite, or so large that
// its squared length is not, would make the bone and every child non-finite, so it counts as none. The
// key itself keeps its bytes, for export.
Vector RotationOf(const CVMDMotionBone& key) {
    const float* q = key.GetRotation();
    const Vector rotation = VectorSet(q[0], q[1], q[2], q[3]);
    // A component of 1e20 is finite, but its square exceeds the float range, so the dot product
    // becomes infinite and the identity is used.
    return std::isfinite(Vector4Dot(rotation, rotation)) ? rotation : QuaternionIdentity();
}

// The same for a key's position: one that is not finite counts as no translation.
Float3 PositionOf(const CVMDMotionBone& key) {
    const float* p = key.GetPosition();
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return {};
    return {p[0], p[1], p[2]};
}

// The pose's IK switch is left alone; EvaluateIK reports it separately.
void SetPose(CBoneMatrix* pPose, const Float3& position, Vector rotation) {
    *pPose->GetPoseTranslation() = position;
    *pPose->GetPoseRotation() = rotation;
}

} // namespace

BOOL CDocMotionsModel::IsTrivial() const {
    return m_keys.GetCount() == 0 || (m_keys.GetCount() == 1 && m_keys.GetAt(0)->GetVisible() == 1);
}

BOOL CDocMotionsModel::DiffersAtFrame(uint32_t frame, uint32_t modelVisible) const {
    // This preset survives when the frame lies before the first key: with a first key at frame 10,
    // a hidden model differs at frame 5.
    uint32_t visible = 1;
    EvaluateAt(frame, &visible);
    return visible != modelVisible;
}

BOOL CDocMotionsModel::EvaluateAt(uint32_t frame, uint32_t* pVisible) const {
    return EvaluateStep(m_keys, frame, pVisible, [](const CVMDMotionModel& key) { return key.GetVisible(); });
}

BOOL CDocMotionsBone::IsTrivial() const {
    if (m_boneKeys.GetCount() == 0)
        return 1;
    if (m_boneKeys.GetCount() > 1)
        return 0;
    const float* p = m_boneKeys.GetAt(0)->GetPosition();
    const float* q = m_boneKeys.GetAt(0)->GetRotation();
    // The test is exact and on components, so a w of -1, although the same rotation, makes the key
    // count as non-trivial.
    return p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f && q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f &&
           q[3] == 1.0f;
}

BOOL CDocMotionsBone::IsIKTrivial() const {
    return m_ikKeys.GetCount() == 0 || (m_ikKeys.GetCount() == 1 && m_ikKeys.GetAt(0)->GetEnabled() == 1);
}

BOOL CDocMotionsBone::PoseDiffersAtFrame(uint32_t frame, const CBoneMatrix& current) const {
    CBoneMatrix pose;
    // The result can be ignored: before the first key the freshly built pose stays as it is and
    // serves as the rest pose.
    Evaluate(TimeOfFrame(frame), &pose);
    return !pose.IsNearlyEqual(current);
}

BOOL CDocMotionsBone::IKDiffersAtFrame(uint32_t frame, const CBoneMatrix& current) const {
    uint32_t enabled = 1;
    EvaluateIK(frame, &enabled);
    return enabled != *current.GetIKEnabled();
}

CDocMotionsBone::SInterval CDocMotionsBone::FindInterval(uint32_t time) const {
    // The division drops the part of a frame: time 1250 searches at frame 12. IntervalRatio below
    // gets the undivided time, so between keys at frames 10 and 20 the ratio is still 0.25.
    const SKeyPosition position = FindKeyPositionFrom(m_boneKeys, time / TimePerFrame, m_lastBoneKey.Get());
    SInterval interval;
    if (position.kind == SKeyPosition::None)
        return interval;
    interval.from = m_boneKeys.GetAt(position.index);
    if (position.kind == SKeyPosition::Between) {
        interval.to = m_boneKeys.GetAt(position.index + 1);
        interval.ratio = IntervalRatio(time, interval.from->GetFrame(), interval.to->GetFrame());
    }
    return interval;
}

const SlerpArc& CDocMotionsBone::ArcOf(const SInterval& interval) const {
    SArcMemo& memo = m_lastArc.Get();
    const float* from = interval.from->GetRotation();
    const float* to = interval.to->GetRotation();
    // The stored bytes are compared, not the float values, so a NaN rotation still matches itself
    // and is not recomputed each time. The taken flag is needed because an empty memo would
    // otherwise match two all-zero rotations and return an arc that was never computed.
    if (!memo.taken || std::memcmp(&memo.from, from, sizeof(memo.from)) != 0 ||
        std::memcmp(&memo.to, to, sizeof(memo.to)) != 0) {
        std::memcpy(&memo.from, from, sizeof(memo.from));
        std::memcpy(&memo.to, to, sizeof(memo.to));
        // The arc comes from the checked rotations, while the memo keeps the raw ones, as those
        // are what the next call compares.
        memo.arc = QuaternionSlerpArc(RotationOf(*interval.from), RotationOf(*interval.to));
        memo.taken = true;
    }
    // The reference points into the memo, so it must be used before this track takes another arc.
    return memo.arc;
}

void CDocMotionsBone::Blend(const SInterval& interval, const Float4& curve, CBoneMatrix* pPose) const {
    const Float3 start = PositionOf(*interval.from), end = PositionOf(*interval.to);
    // Each axis follows its own curve and the rotation follows w: from 2 to 6 with a curve value
    // of 0.25 gives 3.
    const Float3 blended = {start.x + (end.x - start.x) * curve.x, start.y + (end.y - start.y) * curve.y,
                            start.z + (end.z - start.z) * curve.z};
    SetPose(pPose, blended, QuaternionSlerpAlong(ArcOf(interval), curve.w));
}

// Between keys k and n the curves stored with n shape the approach to n: VMD writers keep the curve of
// an interval with the interval's later key.
BOOL CDocMotionsBone::Evaluate(uint32_t time, CBoneMatrix* pPose) const {
    // Going through the batch with a count of one keeps single and batched evaluation on the same
    // code, and so on the same results.
    const CDocMotionsBone* track = this;
    BOOL evaluated = 0;
    EvaluateTracks(&track, &pPose, 1, time, &evaluated);
    return evaluated;
}

void CDocMotionsBone::EvaluateTracks(const CDocMotionsBone* const* tracks, CBoneMatrix* const* pPoses,
                                     uint32_t count, uint32_t time, BOOL* pEvaluated) {
    // The intervals with a curve to follow are gathered, their curves computed together, then each
    // track is posed. The buffers are kept between calls, as playback evaluates every frame.
    thread_local std::vector<SInterval> intervals;
    // These pointers lead into the tracks' keys and are stale once a key array changes, so they
    // are cleared and gathered again on each call.
    thread_local std::vector<const uint8_t*> curveBytes;
    thread_local std::vector<float> ratios;
    thread_local std::vector<Float4> curves;
    // Entries left from an earlier call need no clearing, as the loop below overwrites all of the
    // first count.
    intervals.resize(count);
    curveBytes.clear();
    ratios.clear();
    for (uint32_t k = 0; k < count; ++k) {
        intervals[k] = tracks[k]->FindInterval(time);
        if (intervals[k].to) {
            curveBytes.push_back(intervals[k].to->GetInterpolation());
            ratios.push_back(intervals[k].ratio);
        }
    }
    curves.resize(curveBytes.size());
    EvalInterpolationChannelsOfKeys(curveBytes.data(), ratios.data(), uint32_t(curveBytes.size()),
                                    curves.data());
    // The curve index advances only on tracks with a later key, matching the order in which the
    // first loop gathered them. If tracks 0 and 2 lie between keys and track 1 does not, track 2
    // reads curves[1].
    for (uint32_t k = 0, curve = 0; k < count; ++k) {
        const SInterval& interval = intervals[k];
        pEvaluated[k] = interval.from != nullptr;
        if (interval.to)
            tracks[k]->Blend(interval, curves[curve++], pPoses[k]);
        else if (interval.from)
            SetPose(pPoses[k], PositionOf(*interval.from), RotationOf(*interval.from));
    }
}

BOOL CDocMotionsBone::EvaluateIK(uint32_t frame, uint32_t* pEnabled) const {
    return EvaluateStep(m_ikKeys, frame, pEnabled, [](const CVMDMotionIK& key) { return key.GetEnabled(); });
}

BOOL CDocMotionsMorf::IsTrivial() const {
    return m_keys.GetCount() == 0 || (m_keys.GetCount() == 1 && m_keys.GetAt(0)->GetWeight() == 0.0f);
}

BOOL CDocMotionsMorf::DiffersAtFrame(uint32_t frame, float current) const {
    float weight = 0.0f;
    EvaluateWeight(TimeOfFrame(frame), &weight);
    // Weights are compared exactly, without the tolerance that bone poses get.
    return weight != current;
}

BOOL CDocMotionsMorf::EvaluateWeight(uint32_t time, float* pWeight) const {
    const SKeyPosition position = FindKeyPositionFrom(m_keys, time / TimePerFrame, m_lastKey.Get());
    if (position.kind == SKeyPosition::None)
        return 0;
    const CVMDMotionMorf& from = *m_keys.GetAt(position.index);
    // On a key or after the last one there is no later key to read, so index + 1 must not be
    // touched here.
    if (position.kind != SKeyPosition::Between) {
        *pWeight = from.GetWeight();
        return 1;
    }
    const CVMDMotionMorf& to = *m_keys.GetAt(position.index + 1);
    // Between weights 0.2 and 0.6 a ratio of 0.25 gives 0.3; morphs have no curve.
    const float r = IntervalRatio(time, from.GetFrame(), to.GetFrame());
    *pWeight = from.GetWeight() + (to.GetWeight() - from.GetWeight()) * r;
    return 1;
}

BOOL CDocMotions::SetSourceLink(MMDFileUtil::CFileVMD* pSource, CStatus* pStatus) {
    m_pSource = pSource;
    return SuccessReturn(pStatus);
}

BOOL CDocMotions::Clone(CUnqP<CDocElement>* pClone, CStatus* pStatus) const {
    return CloneElement(*this, pClone, pStatus);
}

BOOL CDocMotions::HasKeyFrames() const {
    return m_modelTrack.GetKeys().GetCount() > 0 || m_boneTracks.GetCount() > 0 ||
           m_morfTracks.GetCount() > 0;
}

void CDocMotions::Clear() {
    // The link goes too, so a cleared motion has no source file until SetSourceLink is called
    // again.
    m_pSource = nullptr;
    // GetName returns a pointer, so the size has to come from the constant, not from sizeof.
    std::memset(m_modelTrack.GetName(), 0, TrackNameBytes);
    m_modelTrack.GetKeys().Clear();
    m_boneTracks.Clear();
    m_morfTracks.Clear();
    m_lastFrame = 0;
}

} // namespace DocData

MV_INSTANTIATE_VEC_ARRAY(DocData::CDocMotionsBone);
MV_INSTANTIATE_VEC_ARRAY(DocData::CDocMotionsMorf);
