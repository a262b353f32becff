// The motion view's three row filters, which the settings keep between runs.
#pragma once

#include <cstdint>

namespace Application {

struct SMotionViewFilters {
    uint32_t displayOnlyModified = 0; // only elements with a change not yet committed
    uint32_t hideInvalidData = 0;     // no bones under physics, no unmatched group
    uint32_t hideNoData = 0;          // no tracks that hold only the initial state
};

} // namespace Application
