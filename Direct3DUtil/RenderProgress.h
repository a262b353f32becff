// How far a render thread has come, for a thread that waits for what its frames bring without taking its
// lock (the phone server waiting for its first image at a new size).
#pragma once

#include <cstdint>

namespace Direct3DUtil {

// The frames begun and those ended; a frame is under way while the two differ.
struct SRenderProgress {
    uint32_t begun = 0;
    uint32_t ended = 0;
};

} // namespace Direct3DUtil
