// Import and export of generated motions in every stressing shape give exactly the tracks and bytes
// they gave before import sorted once and export merged through a heap: the values below are digests
// of those earlier results.
#include "Doc/tests/GeneratedMotion.h"

#include <gtest/gtest.h>

namespace DocData {
namespace {

using GeneratedMotion::EShape;

// FNV-1a over everything a motion holds, track by track.
class CDigest {
public:
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Each byte is XORed in and the product wraps modulo 2^64, so the result depends on byte
        // order but not on how the data is split over calls.
        for (size_t i = 0; i < size; ++i)
            m_value = (m_value ^ bytes[i]) * 0x100000001b3u;
    }
    // Hashes the object's own bytes, so it suits plain numbers, not types with padding or
    // pointers. For a CString the overload below is chosen and hashes the text.
    template <class T> void Add(const T& value) { Add(&value, sizeof value); }
    void Add(const CString& text) { Add(text.GetString(), size_t(text.GetLength()) * sizeof(char16_t)); }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 0xcbf29ce484222325u;
};

// Values enter in a fixed order, and key counts go in ahead of bone, IK and morph keys so that a
// key moved from one track to the next changes the digest. Adding, dropping or reordering a field
// here changes the motion digests in the table.
uint64_t MotionDigest(const CDocMotions& motion) {
    CDigest digest;
    digest.Add(motion.GetLastFrame());
    // The whole fixed field is hashed, including what lies behind the terminator, so leftover
    // bytes there would count as a difference.
    digest.Add(motion.GetModelTrack().GetName(), TrackNameBytes);
    for (uint32_t k = 0; k < motion.GetModelTrack().GetKeys().GetCount(); ++k) {
        const CVMDMotionModel& key = *motion.GetModelTrack().GetKeys().GetAt(k);
        digest.Add(key.GetFrame());
        digest.Add(key.GetVisible());
    }
    for (uint32_t t = 0; t < motion.GetBoneTracks().GetCount(); ++t) {
        const CDocMotionsBone& track = *motion.GetBoneTracks().GetAt(t);
        digest.Add(track.GetName(), TrackNameBytes);
        digest.Add(track.GetBoneName());
        digest.Add(track.GetBoneIndex());
        digest.Add(track.GetBoneKeys().GetCount());
        for (uint32_t k = 0; k < track.GetBoneKeys().GetCount(); ++k) {
            const CVMDMotionBone& key = *track.GetBoneKeys().GetAt(k);
            digest.Add(key.GetFrame());
            // The sizes are three floats, four floats and the 64 curve bytes.
            digest.Add(key.GetPosition(), 12);
            digest.Add(key.GetRotation(), 16);
            digest.Add(key.GetInterpolation(), 64);
        }
        digest.Add(track.GetIKKeys().GetCount());
        for (uint32_t k = 0; k < track.GetIKKeys().GetCount(); ++k) {
            digest.Add(track.GetIKKeys().GetAt(k)->GetFrame());
            digest.Add(track.GetIKKeys().GetAt(k)->GetEnabled());
        }
    }
    for (uint32_t t = 0; t < motion.GetMorfTracks().GetCount(); ++t) {
        const CDocMotionsMorf& track = *motion.GetMorfTracks().GetAt(t);
        digest.Add(track.GetName(), MorfTrackNameBytes);
        digest.Add(track.GetMorfName());
        digest.Add(track.GetMorfIndex());
        digest.Add(track.GetKeys().GetCount());
        for (uint32_t k = 0; k < track.GetKeys().GetCount(); ++k) {
            digest.Add(track.GetKeys().GetAt(k)->GetFrame());
            digest.Add(track.GetKeys().GetAt(k)->GetWeight());
        }
    }
    return digest.Value();
}

uint64_t BytesDigest(const std::string& bytes) {
    CDigest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Value();
}

TEST(MotionGenerated, ImportAndExportGiveTheEarlierResults) {
    struct SCase {
        EShape shape;
        uint32_t keys;
        uint64_t seed;
        uint64_t motion;
        uint64_t exported;
    };
    // The first three columns drive the generator, the last two are the digests of the imported
    // motion and of the exported bytes. Changing what the generator makes shifts both digests of a
    // row, even if import and export are unchanged.
    const SCase cases[] = {
        {EShape::DescendingKeys, 3000, 1, 0xccca7d4f672226acu, 0x946aa87968dbaba5u},
        {EShape::DistinctBoneNames, 3000, 2, 0x4bae8279e2479f68u, 0x0f9aea77ac0b5b24u},
        {EShape::DistinctMorphNames, 3000, 3, 0x5924550ca2de6491u, 0x2f1924be46287223u},
        // Enough names for the track array to grow many times over.
        {EShape::DistinctMorphNames, 20000, 8, 0x3bc5bfae101cf5ccu, 0xb5306cbd7369458fu},
        {EShape::IKEntries, 3000, 4, 0x10889f1f25cac878u, 0x5da6d83a2d60a142u},
        {EShape::Mixed, 5000, 5, 0x25b02a65b5d4bd58u, 0xf2b75c5468f759f0u},
        {EShape::Mixed, 5000, 6, 0x4b19a6974a19b1bfu, 0xe53c492d9aa8c848u},
        {EShape::TrackPerFrame, 3000, 7, 0x5cf0c27909f3f21au, 0xb191114630fe6c7cu},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " seed " << c.seed);
        // A new model for each row, so no tracks carry over from the row before.
        auto model = GeneratedMotion::Model(64, 64);
        Import(*model, FileBytes(GeneratedMotion::Motion(c.shape, c.keys, c.seed)));
        // Exported before the motion is hashed, so a change that the export made to the motion
        // would show up in its digest as well.
        const std::string exported = Export(*model);
        EXPECT_EQ(MotionDigest(model->GetMotions()), c.motion);
        EXPECT_EQ(BytesDigest(exported), c.exported);
    }
}

} // namespace
} // namespace DocData
