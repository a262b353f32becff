// The bytes the program holds in the heap, for the tests that hold a program to what it keeps in
// memory: what every allocation of the process (the program's, the driver's, the libraries') has taken
// and not freed, counted by the allocator, and the most of it since a chosen moment. Unlike the
// resident size, it does not move with what the allocator, the sanitizer or the driver keep besides
// on one machine or another; a texture of a scene that was not freed shows in it whole.
//
// The count is exact under AddressSanitizer, whose allocator calls hooks on every allocation. Under
// ThreadSanitizer the hooks miss the allocations of the libraries scripts/tsan.supp names (Mesa's)
// though not their frees, so the count is the sanitizer allocator's own of bytes in use, each block
// rounded up to its size class, without a peak; a plain build reads glibc's count of bytes in use,
// also without a peak (ResetHeldPeak says so, and NoHeldPeak is the reason to give).
#pragma once

#include "Platform/Sanitizer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#if defined(MV_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#if !defined(MV_THREAD_SANITIZER)
#define MV_HELD_MEMORY_HOOKS 1
#endif
#else
#include <malloc.h>
#endif

namespace MvTest {

inline constexpr uint64_t MiB = uint64_t(1) << 20;

struct SHeld {
    int64_t now = 0;
    int64_t peak = 0;
};

#ifdef MV_HELD_MEMORY_HOOKS

// Counts from the first use on: blocks freed that were taken before count below zero, which only
// moves every reading by the same amount.
class CHeldCount {
public:
    static CHeldCount& Process() {
        static CHeldCount count;
        return count;
    }
    SHeld Read() const { return {m_now.load(), m_peak.load()}; }
    void ResetPeak() { m_peak.store(m_now.load()); }

private:
    CHeldCount() { __sanitizer_install_malloc_and_free_hooks(&Taken, &Freed); }

    static void Taken(const volatile void*, size_t bytes) { Process().Add(int64_t(bytes)); }
    static void Freed(const volatile void* block) {
        Process().Add(-int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(block))));
    }
    void Add(int64_t bytes) {
        const int64_t now = m_now.fetch_add(bytes) + bytes;
        int64_t peak = m_peak.load();
        while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
        }
    }

    std::atomic<int64_t> m_now{0};
    std::atomic<int64_t> m_peak{0};
};

inline SHeld ReadHeld() {
    return CHeldCount::Process().Read();
}

// Makes the peak the present; false where the allocator counts no peak.
inline bool ResetHeldPeak() {
    CHeldCount::Process().ResetPeak();
    return true;
}

#else

inline SHeld ReadHeld() {
#ifdef MV_SANITIZER_ALLOCATOR
    const int64_t now = int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    const int64_t now = int64_t(info.uordblks + info.hblkhd);
#endif
    return {now, now};
}

inline bool ResetHeldPeak() {
    return false;
}

#endif

// Why a test of the peak skips where ResetHeldPeak is false.
inline constexpr const char* NoHeldPeak =
    "this build's allocator counts no peak of the bytes held (AddressSanitizer's does)";

} // namespace MvTest
