// The bytes this process has read from files and pipes so far, as the system counts them: a test
// that a load left a file unread, or stopped part-way, compares the count before and after it.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace MvTest {

inline uint64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        uint64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    return 0;
}

} // namespace MvTest
