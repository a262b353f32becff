// Rigs built to make the pose update work as hard as a model file can ask, for the hostile-model tests
// and the benchmark that bounds a frame's time.
#pragma once

#include "Doc/tests/IKRig.h"

#include <vector>

namespace DocData {

// 100 IK bones at 1,000 loops, each pulling the tip of one 257-bone chain by all of its 256 links
// towards a goal out of reach: unbounded, some 25 million link steps a pose update.
inline std::vector<SIKRigBone> SharedLongChain() {
    constexpr uint32_t Length = 257, IKBones = 100;
    std::vector<SIKRigBone> bones;
    std::vector<SIKLinkSpec> links;
    for (uint32_t i = 0; i < Length; ++i) {
        bones.push_back({u"link", {0.001f * float(i % 7), -float(i), 0}, i == 0 ? NoBone : i - 1});
        if (i + 1 < Length)
            links.push_back({Length - 2 - i});
    }
    for (uint32_t k = 0; k < IKBones; ++k)
        bones.push_back({u"IK", {float(k), 1000, 500}, NoBone, Movable | IKFlag, Length - 1, 1000, links});
    return bones;
}

} // namespace DocData
