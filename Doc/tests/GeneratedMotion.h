// Motions generated from a seed in the shapes that stress import and export: one bone's keys in
// descending frame order, many distinct bone or morph names, many IK entries against many tracks, and
// distinct names each at a frame of its own, and a mix of all of them with repeated frames and names that
// collide over their first bytes. Shared by the tests that pin the results and the benchmarks that time them.
#pragma once

#include "Doc/tests/MotionModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DocData::GeneratedMotion {

enum class EShape { DescendingKeys, DistinctBoneNames, DistinctMorphNames, IKEntries, Mixed, TrackPerFrame };

// A small fixed-sequence generator, so that a seed gives the same motion everywhere.
class CSequence {
public:
    explicit CSequence(uint64_t seed) : m_state(seed * 6364136223846793005u + 1442695040888963407u) {}
    uint32_t Next(uint32_t bound) {
        m_state = m_state * 6364136223846793005u + 1442695040888963407u;
        return uint32_t((m_state >> 33) % bound);
    }

private:
    uint64_t m_state;
};

// Track names of the generated files: ASCII, with "i" spelt long enough (from 100 on) to reach past
// 15 bytes, so that the longer ones collide over their first 15 bytes.
inline std::u16string TrackName(const char* prefix, uint32_t i) {
    std::string name = prefix + std::to_string(i);
    if (i >= 100 && i % 3 == 0)
        name += "_long_suffix_" + std::to_string(i % 7);
    return std::u16string(name.begin(), name.end());
}

// The model the motions are imported into: bones "bone0".."bone{n-1}" of which every fourth is an IK
// bone (its name past 15 bytes every eighth), and morphs "morph0".."morph{n-1}".
inline std::unique_ptr<CDocModel> Model(uint32_t bones, uint32_t morfs) {
    std::vector<SModelBone> boneList;
    for (uint32_t i = 0; i < bones; ++i) {
        std::u16string name = TrackName("bone", i);
        if (i % 8 == 0)
            name += u"_IK_long_name";
        boneList.push_back({name, uint16_t(i % 4 == 0 ? Posable | IKBone : Posable)});
    }
    std::vector<std::u16string> morfList;
    for (uint32_t i = 0; i < morfs; ++i)
        morfList.push_back(TrackName("morph", i));
    return MakeModel(boneList, morfList);
}

inline SMotionFile Motion(EShape shape, uint32_t keys, uint64_t seed = 1) {
    CSequence random(seed);
    SMotionFile file;
    // Each draw in a statement of its own: the order of a call's arguments is not fixed.
    const auto bone = [&](const std::u16string& name, uint32_t frame) {
        const float x = float(random.Next(1000)) / 10;
        const float angle = float(random.Next(628)) / 100;
        file.bones.push_back(BoneRecord(name, frame, x, angle));
    };
    switch (shape) {
    case EShape::DescendingKeys:
        for (uint32_t k = keys; k-- > 0;)
            bone(u"bone1", k);
        break;
    case EShape::DistinctBoneNames:
        for (uint32_t k = 0; k < keys; ++k)
            bone(TrackName("track", k), random.Next(100));
        break;
    case EShape::TrackPerFrame:
        // Distinct names, each keyed at a frame of its own: export meets as many frames as tracks.
        for (uint32_t k = 0; k < keys; ++k)
            bone(TrackName("track", k), keys - k);
        break;
    case EShape::DistinctMorphNames:
        for (uint32_t k = 0; k < keys; ++k) {
            const uint32_t frame = random.Next(100);
            file.morfs.push_back(MorfRecord(TrackName("m", k), frame, float(random.Next(100)) / 100));
        }
        break;
    case EShape::IKEntries: {
        // Tracks for a twentieth of the entries, then show records of 20 entries each over their names.
        const uint32_t tracks = keys / 20 + 1;
        for (uint32_t t = 0; t < tracks; ++t)
            bone(TrackName("ik", t), 0);
        for (uint32_t r = 0; r < keys / 20; ++r) {
            std::vector<SIKEntry> entries;
            for (uint32_t e = 0; e < 20; ++e)
                entries.push_back({TrackName("ik", random.Next(tracks)), uint8_t(random.Next(2))});
            file.shows.push_back(ShowRecord(r + 1, uint8_t(random.Next(2)), entries));
        }
        break;
    }
    case EShape::Mixed:
        // Model bones (short and long-named IK bones), unknown names, repeated frames in any order,
        // morphs known and unknown, and show records naming IK bones, pose tracks and unknown names.
        for (uint32_t k = 0; k < keys; ++k) {
            const uint32_t kind = random.Next(4);
            const uint32_t frame = random.Next(60);
            if (kind == 0) {
                const std::u16string name = TrackName("bone", random.Next(40));
                bone(random.Next(2) ? name + u"_IK_long_name" : name, frame);
            } else if (kind == 1) {
                bone(TrackName("other", random.Next(300)), frame);
            } else if (kind == 2) {
                const char* prefix = random.Next(2) ? "morph" : "face";
                file.morfs.push_back(MorfRecord(TrackName(prefix, random.Next(200)), frame, 0.5f));
            } else {
                std::vector<SIKEntry> entries;
                for (uint32_t e = random.Next(4); e-- > 0;) {
                    const uint32_t which = random.Next(3);
                    const uint32_t i = 8 * random.Next(6);
                    const std::u16string name = which == 0   ? TrackName("bone", i) + u"_IK_long_name"
                                                : which == 1 ? TrackName("bone", i + 4)
                                                             : TrackName("ghost", random.Next(50));
                    entries.push_back({name, uint8_t(random.Next(2))});
                }
                file.shows.push_back(ShowRecord(frame, uint8_t(random.Next(2)), entries));
            }
        }
        break;
    }
    return file;
}

} // namespace DocData::GeneratedMotion
