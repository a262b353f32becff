// What every container template shares: the index type, the value that names no element, and the
// catch-all around the storage steps that can throw.
//
//     if (!GuardedStorageStep(pStatus, [&] { m_elements.push_back(x); }))
//         return 0; // traced at this line with StatusFatalNoMemory, the container unchanged
#pragma once

#include "Common/Status.h"

#include <cstdint>
#include <cxxabi.h>
#include <limits>
#include <type_traits>
#include <utility>

// Indices count from 0; the largest value of the index type names no element.
using ContainerIndex = uint32_t;
inline constexpr ContainerIndex NoIndex = 0xFFFFFFFF;

template <class Idx> constexpr Idx NoIndexOf() {
    static_assert(std::is_unsigned_v<Idx>, "container indices are unsigned");
    return std::numeric_limits<Idx>::max();
}

// Whether step ran without throwing: the one catch-all of the containers. The unwind of a thread that
// is terminated while it waits inside the step is never caught; it goes on to end the thread. (That
// unwind has no exception object, so its handler binds a null reference, which is not checked here.)
template <class Step> __attribute__((no_sanitize("null"))) bool TryStep(Step&& step) {
    try {
        step();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return false;
    }
    return true;
}

// Runs a step that grows the storage or constructs elements. Any exception there (the free store
// exhausted, a length limit, an element's constructor) becomes the fatal out-of-memory status,
// traced at the caller's line; the step itself must leave the container as it was when it throws.
// On success the status is left alone: the caller clears it when the whole operation succeeds.
template <class Step>
BOOL GuardedStorageStep(CStatus* pStatus, Step&& step, SourceLine where = SourceLine::current()) {
    if (!TryStep(std::forward<Step>(step)))
        return ErrorReturn(pStatus, StatusFatalNoMemory, where);
    return 1;
}

// Whether index names one of count elements from min on; a refusal is StatusOutOfRange traced at the
// caller's line. Number may be wider than the index type, so that a distance below zero is refused too.
template <class Number>
BOOL CheckIndexRange(Number index, Number min, Number count, CStatus* pStatus,
                     SourceLine where = SourceLine::current()) {
    if (index < min || index >= count)
        return ErrorReturn(pStatus, StatusOutOfRange, where);
    return SuccessReturn(pStatus);
}

// The first step of turning an index into a position: the container's own IsValidIndex runs under a
// status of its own (its trace stays, its code is dropped), and a refusal reports failure instead.
template <class Container, class Idx>
BOOL CheckLookupIndex(const Container& self, Idx i, uint32_t failure, CStatus* pStatus, SourceLine where) {
    CStatus check;
    if (!self.IsValidIndex(i, &check))
        return ErrorReturn(pStatus, failure, where);
    return SuccessReturn(pStatus);
}

// The signed distance in whole elements from first to position, computed on addresses so that a
// position outside the block (which the checking operations refuse) is never pointer arithmetic.
template <class T> int64_t ElementDistance(const T* first, const T* position) {
    const auto bytes =
        static_cast<int64_t>(reinterpret_cast<uintptr_t>(position) - reinterpret_cast<uintptr_t>(first));
    return bytes < 0 ? -1 : bytes / static_cast<int64_t>(sizeof(T));
}
