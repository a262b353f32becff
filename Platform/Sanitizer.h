// Which sanitizer the program is built with, from the compiler's own marks (GCC's __SANITIZE_*__,
// clang's __has_feature): MV_SANITIZER_ALLOCATOR where a sanitizer's allocator serves every allocation
// in place of glibc's (AddressSanitizer, ThreadSanitizer, MemorySanitizer), MV_THREAD_SANITIZER under
// ThreadSanitizer.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define MV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MV_THREAD_SANITIZER 1
#endif
#endif

#if defined(MV_THREAD_SANITIZER) || defined(__SANITIZE_ADDRESS__)
#define MV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MV_SANITIZER_ALLOCATOR 1
#endif
#endif
