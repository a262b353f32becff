#include "Platform/SystemMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// In bytes, between what lies unused (half of it, as the figure moves on a busy machine) and all the
// machine has: a figure in kibibytes or pages, or read from the wrong line, falls outside.
TEST(SystemMemory, AvailableMemoryIsInBytesBetweenWhatIsUnusedAndAllThereIs) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t total = uint64_t(sysconf(_SC_PHYS_PAGES)) * page;
    const uint64_t unused = uint64_t(sysconf(_SC_AVPHYS_PAGES)) * page;
    const uint64_t available = Platform::GetAvailableMemory();
    EXPECT_GE(available, unused / 2);
    EXPECT_LE(available, total);
}

} // namespace
