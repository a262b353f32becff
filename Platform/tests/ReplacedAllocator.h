// Replaces the global operator new and delete for a whole test program, so that the program can
// count or fail allocations. Include it in exactly one source file of a program of its own (a
// standalone test), and define ReplacedAllocate in the global namespace in that file:
//     void* ReplacedAllocate(std::size_t size, std::size_t alignment);
// It must return memory that std::free releases, or throw std::bad_alloc. The nothrow forms never
// pass through it: the code under test does not use them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

void* ReplacedAllocate(std::size_t size, std::size_t alignment);

// What a plain allocation of that size and alignment returns, for hooks that only count or fail.
inline void* AllocateUnreplaced(std::size_t size, std::size_t alignment) {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = alignment <= alignof(std::max_align_t)
                      ? std::malloc(size ? size : 1)
                      : std::aligned_alloc(alignment, rounded ? rounded : alignment))
        return p;
    throw std::bad_alloc();
}

void* operator new(std::size_t size) {
    return ReplacedAllocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
    return ReplacedAllocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return ReplacedAllocate(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ReplacedAllocate(size, std::size_t(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
