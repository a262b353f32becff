// The foundation library: result status, trace log, container, handle and allocator templates.
#pragma once

#include "Common/RelTrace.h"
#include "Common/Status.h"
#include "Common/RotationMath.h"
#include "Common/VecArray.h"
#include "Common/Allocator.h"
#include "Common/ElementWrappers.h"
#include "Common/IndexedContainer.h"
#include "Common/VecArrayMove.h"
#include "Common/Thread.h"
#include "Common/Socket.h"
#include "Common/StrideArray.h"
#include "Common/ListArray.h"
#include "Common/Handle.h"
#include "Common/HandleArray.h"
