// The Direct3D 11 names of the graphics layer, as the device layer's classes use them.
#pragma once

#include "Platform/Gfx/Gfx.h"

namespace Direct3DUtil {
using namespace Platform::Gfx;
} // namespace Direct3DUtil
