// Fixed-width stand-ins for the Windows scalar types the design is written in.
// The design's `unsigned long` is 32 bits wide: use uint32_t (on Linux `long` is 64 bits).
#pragma once

#include <cstdint>

namespace Platform {

using BOOL = int32_t;     // 1 success, 0 failure
using DWORD = uint32_t;
using HRESULT = int32_t;  // negative values are failures, as on Windows
using UINT = uint32_t;
using UINT64 = uint64_t;

} // namespace Platform

using Platform::BOOL;
using Platform::DWORD;
using Platform::HRESULT;
using Platform::UINT;
using Platform::UINT64;
