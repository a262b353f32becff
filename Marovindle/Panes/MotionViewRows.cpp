/*
 * Builds the motion view's list from a model and describes each row's state. Rebuild fills a
 * working copy of the display groups, in which the index of a kept bone or morph element is
 * replaced by the index of its motion track. Rows store only positions in that copy, so ResolveRow
 * has to read it to get back the element kind and track index, and GetRowStatus takes this pair to
 * look up the model's current state. Because positions and track indices are stored, the rows fit
 * only the groups and tracks they were built from.
 */
#include "Marovindle/Panes/MotionViewRows.h"

#include "File/FileVMD.h"
#include "Platform/TextCodec.h"

#include <cstring>
#include <string_view>

namespace Application {

namespace {

using DocData::CDocModel;
using DocData::CDocMotionsBone;
using DocData::CDocMotionsMorf;

// The model file as loaded; its records are only read here, though the file offers no read-only view.
MMDFileUtil::CFilePMX& ModelFile(const CDocModel& model) {
    return const_cast<MMDFileUtil::CFilePMX&>(model.GetModelFile());
}

// A track's stored name: code page 932 bytes up to the first zero.
CString StoredName(const char* bytes, size_t size) {
    // strnlen stops at size, so a name that fills its whole field without a closing zero is not
    // read past the end.
    return CString(Platform::CodePage932ToUtf16(std::string_view(bytes, strnlen(bytes, size))));
}

// "name(stored)" when the motion stored the name otherwise (cut to its byte limit, say).
CString NameWithStored(const CString& name, const CString& stored) {
    if (stored.Str() == name.Str())
        return name;
    return CString::Formatted(u"%s(%s)", name, stored);
}

// Linear search that returns the position of the first track whose element index matches; a later
// track for the same element is not found. indexOf lets bone and morph tracks share the loop.
template <class Tracks, class Index>
uint32_t FindTrack(const Tracks& tracks, uint32_t element, Index indexOf) {
    for (uint32_t i = 0; i < tracks.GetCount(); ++i) {
        if (indexOf(*tracks.GetAt(i)) == element)
            return i;
    }
    return NoMotionTrack;
}

// Reads one flag of a bone's pose through the given getter, so the range check is written once for
// all the flags asked for here. A bone without a pose entry reads as 0.
uint32_t PoseFlag(const CDocModel& model, uint32_t bone,
                  const uint32_t* (DocData::CBoneMatrix::*flag)() const) {
    const auto& poses = model.GetBones().GetBoneMatrices();
    return bone < poses.GetCount() ? *(poses.GetAt(bone)->*flag)() : 0;
}

uint32_t MorfChanged(const CDocModel& model, uint32_t morf) {
    const auto& weights = model.GetMorfs().GetWeights();
    return morf < weights.GetCount() ? weights.GetAt(morf)->GetDiffers() : 0;
}

} // namespace

void CMotionViewRows::Clear() {
    m_displayGroups.Clear();
    m_rows.Clear();
}

// The order of the steps fixes the group indices that the rows store: the model group becomes
// group 0, the model's own groups follow, and the unmatched group comes last. A failure part way
// returns at once and leaves the groups and rows added so far in place.
BOOL CMotionViewRows::Rebuild(const CDocModel& model, const SMotionViewFilters& filters, CStatus* pStatus) {
    Clear();
    if (!AddModelGroup(pStatus) || !AddModelGroups(model, filters, pStatus))
        return PassThrough(pStatus);
    // Unmatched tracks have no element that could be changed or valid, so either of these two
    // filters drops the whole group. hideNoData has no effect on it.
    if (!filters.displayOnlyModified && !filters.hideInvalidData && !AddUnmatchedGroup(model, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// Adds only the group with its single element. The row for it is made in AddModelGroups, where the
// filters are applied.
BOOL CMotionViewRows::AddModelGroup(CStatus* pStatus) {
    CMotionViewDisplayGroup group;
    group.GetName().SetText(u"モデル");
    group.GetNameEnglish().SetText(u"Model");
    group.GetSpecial() = MotionGroupModel;
    MMDFileUtil::CFilePMX::CDisplayGroupElement element;
    element.GetKind() = MotionElementModel;
    element.GetIndex() = 0;
    if (!group.GetElements().Add(element, nullptr, pStatus) || !m_displayGroups.Add(group, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CMotionViewRows::AddRow(uint32_t group, uint32_t element, const CString& text, CStatus* pStatus) {
    if (!m_rows.Add(SMotionViewRow{group, element, text}, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The model group first, then the model's own groups; each element gets its row or is marked as
// having none.
BOOL CMotionViewRows::AddModelGroups(const CDocModel& model, const SMotionViewFilters& filters,
                                     CStatus* pStatus) {
    const auto& fileGroups = ModelFile(model).GetDisplayGroups();
    for (uint32_t i = 0; i < fileGroups.GetCount(); ++i) {
        if (!m_displayGroups.Add(*fileGroups.GetAt(i), nullptr, pStatus))
            return PassThrough(pStatus);
    }
    const uint32_t boneCount = ModelFile(model).GetBones().GetCount();
    const uint32_t morfCount = ModelFile(model).GetMorfs().GetCount();
    // This runs over the working copy, model group included, so the file's group i is found here
    // at index i + 1.
    for (uint32_t g = 0; g < m_displayGroups.GetCount(); ++g) {
        auto& elements = m_displayGroups.GetAt(g)->GetElements();
        for (uint32_t e = 0; e < elements.GetCount(); ++e) {
            auto& element = *elements.GetAt(e);
            CString text;
            if (element.GetKind() == MotionElementModel) {
                if (!KeepModel(model, filters))
                    continue;
                element.GetIndex() = 0;
                text = GetModelRowText(model);
            } else if (element.GetKind() == MotionElementBone || element.GetKind() == MotionElementMorf) {
                // The index still counts bones or morphs at this point. The range check has to
                // come before the Keep call, because KeepBone reads the model's bone at that index
                // without a check of its own.
                const bool bone = element.GetKind() == MotionElementBone;
                // An element beyond the model's bones or morphs keeps its index and gets no row.
                if (element.GetIndex() >= (bone ? boneCount : morfCount))
                    continue;
                // From here on the index means a track: for bone 7 whose track is at position 2,
                // the 7 becomes 2. An element without a track, or one that is filtered out,
                // becomes NoMotionTrack.
                element.GetIndex() = bone ? KeepBone(model, element.GetIndex(), filters, text)
                                          : KeepMorf(model, element.GetIndex(), filters, text);
                if (element.GetIndex() == NoMotionTrack)
                    continue;
            } else {
                continue;
            }
            // e counts all elements of the group, also those without a row, so the element numbers
            // of successive rows can have gaps.
            if (!AddRow(g, e, text, pStatus))
                return PassThrough(pStatus);
        }
    }
    return SuccessReturn(pStatus);
}

// Finds the bone's track and tests it against the filters; text is set only when the bone is kept.
uint32_t CMotionViewRows::KeepBone(const CDocModel& model, uint32_t bone, const SMotionViewFilters& filters,
                                   CString& text) const {
    const auto& tracks = model.GetMotions().GetBoneTracks();
    const uint32_t track = FindTrack(tracks, bone, [](const CDocMotionsBone& t) { return t.GetBoneIndex(); });
    if (track == NoMotionTrack)
        return NoMotionTrack;
    const CDocMotionsBone& found = *tracks.GetAt(track);
    // This filter replaces the other two: a bone with an uncommitted pose or IK change is shown
    // even when it is driven by physics or its track is trivial.
    if (filters.displayOnlyModified) {
        if (!PoseFlag(model, bone, &DocData::CBoneMatrix::GetPoseDiffers) &&
            !PoseFlag(model, bone, &DocData::CBoneMatrix::GetIKDiffers))
            return NoMotionTrack;
    } else {
        if (filters.hideInvalidData && ModelFile(model).GetBones().GetAt(bone)->GetPhysicsDriven())
            return NoMotionTrack;
        // Both parts must be trivial. A track with no pose data but with IK switching still gets
        // its row.
        if (filters.hideNoData && found.IsTrivial() && found.IsIKTrivial())
            return NoMotionTrack;
    }
    text = NameWithStored(found.GetBoneName(), StoredName(found.GetName(), DocData::TrackNameBytes));
    return track;
}

uint32_t CMotionViewRows::KeepMorf(const CDocModel& model, uint32_t morf, const SMotionViewFilters& filters,
                                   CString& text) const {
    const auto& tracks = model.GetMotions().GetMorfTracks();
    const uint32_t track = FindTrack(tracks, morf, [](const CDocMotionsMorf& t) { return t.GetMorfIndex(); });
    if (track == NoMotionTrack)
        return NoMotionTrack;
    const CDocMotionsMorf& found = *tracks.GetAt(track);
    // As with bones, displayOnlyModified takes the place of hideNoData: a changed morph stays
    // visible even if its track is trivial. hideInvalidData is not consulted for morphs.
    if (filters.displayOnlyModified ? !MorfChanged(model, morf) : filters.hideNoData && found.IsTrivial())
        return NoMotionTrack;
    text = NameWithStored(found.GetMorfName(), StoredName(found.GetName(), DocData::MorfTrackNameBytes));
    return track;
}

// The same precedence as for bones and morphs: with displayOnlyModified, only an uncommitted
// visibility change counts, and hideNoData is ignored.
BOOL CMotionViewRows::KeepModel(const CDocModel& model, const SMotionViewFilters& filters) const {
    if (filters.displayOnlyModified)
        return model.GetVisibleDiffers() != 0;
    return !(filters.hideNoData && model.GetMotions().GetModelTrack().IsTrivial());
}

// Every bone track that matches no bone, then every morph track that matches no morph.
BOOL CMotionViewRows::AddUnmatchedGroup(const CDocModel& model, CStatus* pStatus) {
    CMotionViewDisplayGroup group;
    group.GetName().SetText(u"不一致");
    group.GetNameEnglish().SetText(u"Unmatch");
    group.GetSpecial() = MotionGroupUnmatched;
    // The rows are added before the group itself, so its future index is taken here: with 12
    // groups in place, g is 12. No other group may be added before this one at the end of the
    // method, or these rows would point to the wrong group.
    const uint32_t g = m_displayGroups.GetCount();
    const auto addElement = [&](uint32_t kind, uint32_t track, const CString& storedName) {
        MMDFileUtil::CFilePMX::CDisplayGroupElement element;
        element.GetKind() = static_cast<uint8_t>(kind);
        // The track index is stored directly, the same meaning that AddModelGroups gives to the
        // index of a kept element, so ResolveRow needs no special case for this group.
        element.GetIndex() = track;
        // Taken before the Add, so that it is the position the new element will get.
        const uint32_t e = group.GetElements().GetCount();
        return group.GetElements().Add(element, nullptr, pStatus) &&
               AddRow(g, e, CString::Formatted(u"(%s)", storedName), pStatus);
    };
    const auto& bones = model.GetMotions().GetBoneTracks();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        const CDocMotionsBone& track = *bones.GetAt(i);
        // addElement is called only for unmatched tracks, so a 0 from the whole condition's second
        // half means that adding the element or its row failed, with the reason in pStatus.
        if (track.GetBoneIndex() == DocData::UnmatchedIndex &&
            !addElement(MotionElementBone, i, StoredName(track.GetName(), DocData::TrackNameBytes)))
            return PassThrough(pStatus);
    }
    const auto& morfs = model.GetMotions().GetMorfTracks();
    for (uint32_t i = 0; i < morfs.GetCount(); ++i) {
        const CDocMotionsMorf& track = *morfs.GetAt(i);
        if (track.GetMorfIndex() == DocData::UnmatchedIndex &&
            !addElement(MotionElementMorf, i, StoredName(track.GetName(), DocData::MorfTrackNameBytes)))
            return PassThrough(pStatus);
    }
    // Added even when every track found its element; the group is then empty.
    if (!m_displayGroups.Add(group, nullptr, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

// The group is checked first, since the element check reads from it. Only positions are tested, so
// a row kept from before a Rebuild can resolve to a different element without an error.
BOOL CMotionViewRows::ResolveRow(const SMotionViewRow& row, uint32_t& elementKind, uint32_t& trackIndex,
                                 CStatus* pStatus) const {
    if (row.group >= m_displayGroups.GetCount() ||
        row.element >= m_displayGroups.GetAt(row.group)->GetElements().GetCount())
        return ErrorReturn(pStatus, StatusWrongState);
    const auto& element = *m_displayGroups.GetAt(row.group)->GetElements().GetAt(row.element);
    elementKind = element.GetKind();
    trackIndex = element.GetIndex();
    return SuccessReturn(pStatus);
}

CString CMotionViewRows::GetModelRowText(const CDocModel& model) {
    const CString name(ModelFile(model).GetModelName().GetText());
    const auto* header = reinterpret_cast<const char*>(model.GetMotionFile().GetHeader());
    // The name field follows directly after the magic bytes of the motion file's header.
    const CString stored =
        StoredName(header + MMDFileUtil::CFileVMD::MagicBytes, MMDFileUtil::CFileVMD::ModelNameBytes);
    // Without a motion file there is no stored name to show.
    return stored.IsEmpty() ? name : NameWithStored(name, stored);
}

// Starts from the defaults of SMotionRowStatus and sets only what differs for the kind. The track
// index is ignored for the model element. For bones and morphs it is checked together with the
// kind, so an index past the tracks falls through to StatusOutOfRange at the end, with out left at
// its defaults.
BOOL CMotionViewRows::GetRowStatus(const CDocModel& model, uint32_t elementKind, uint32_t trackIndex,
                                   uint32_t ikCheckEnabled, SMotionRowStatus& out, CStatus* pStatus) {
    out = SMotionRowStatus{};
    const auto& motions = model.GetMotions();
    if (elementKind == MotionElementModel) {
        const auto& track = motions.GetModelTrack();
        out.showCheck = 1;
        out.check = model.GetVisible();
        out.hasData = !track.IsTrivial();
        out.text = out.hasData ? u"(On/Offあり)" : u"(データなし)";
        out.markCurrentEnable = model.GetVisibleDiffers();
        return SuccessReturn(pStatus);
    }
    if (elementKind == MotionElementBone && trackIndex < motions.GetBoneTracks().GetCount()) {
        const CDocMotionsBone& track = *motions.GetBoneTracks().GetAt(trackIndex);
        const uint32_t bone = track.GetBoneIndex();
        if (bone >= ModelFile(model).GetBones().GetCount()) {
            // The values follow the member order of SMotionRowStatus: not editable, has data, no
            // check box, and matched 0 at the end. A member added in the middle of the struct
            // would shift them.
            out = SMotionRowStatus{u"(ボーンなし)", 0, 1, 0, 1, 0, 0, 0, 0};
            return SuccessReturn(pStatus);
        }
        const auto& pmxBone = *ModelFile(model).GetBones().GetAt(bone);
        std::u16string text;
        if (pmxBone.GetPhysicsDriven())
            text += u"物理";
        out.editable = pmxBone.GetPhysicsDriven() ? 0 : 1;
        // Only bones with this bit get a check box. It shows the current IK state, while
        // ikCheckEnabled decides whether it can be clicked.
        if (pmxBone.GetFlags() & 0x0020) {
            text += u"IK";
            out.showCheck = 1;
            out.enableCheck = ikCheckEnabled;
            out.check = PoseFlag(model, bone, &DocData::CBoneMatrix::GetIKEnabled);
        }
        // The text is put together in pieces, so a physics bone with a trivial track reads
        // "物理(データなし)".
        out.hasData = !track.IsTrivial();
        if (!out.hasData)
            text += u"(データなし)";
        // Has to come after the pose check, because IK switching alone also counts as data. A
        // track with a trivial pose but IK switching shows both notes and still ends with hasData
        // 1.
        if (!track.IsIKTrivial()) {
            text += u"(On/Offあり)";
            out.hasData = 1;
        }
        out.text = text;
        out.markCurrentKey = PoseFlag(model, bone, &DocData::CBoneMatrix::GetPoseDiffers);
        out.markCurrentEnable = PoseFlag(model, bone, &DocData::CBoneMatrix::GetIKDiffers);
        return SuccessReturn(pStatus);
    }
    if (elementKind == MotionElementMorf && trackIndex < motions.GetMorfTracks().GetCount()) {
        const CDocMotionsMorf& track = *motions.GetMorfTracks().GetAt(trackIndex);
        if (track.GetMorfIndex() >= ModelFile(model).GetMorfs().GetCount()) {
            out = SMotionRowStatus{u"(モーフなし)", 0, 1, 0, 1, 0, 0, 0, 0};
            return SuccessReturn(pStatus);
        }
        out.hasData = !track.IsTrivial();
        out.text = out.hasData ? u"" : u"(データなし)";
        // A morph has no on/off state, so showCheck and markCurrentEnable keep their default 0.
        out.markCurrentKey = MorfChanged(model, track.GetMorfIndex());
        return SuccessReturn(pStatus);
    }
    return ErrorReturn(pStatus, StatusOutOfRange);
}

} // namespace Application

// Pairs with MV_EXTERN_VEC_ARRAY at the end of the header; both stand outside the namespace and so
// name the type in full.
MV_INSTANTIATE_VEC_ARRAY(Application::SMotionViewRow);
