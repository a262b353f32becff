#include "Platform/SystemMemory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace Platform {

uint64_t GetAvailableMemory() {
    // Lines of "Name:   value kB"; some further down carry no unit.
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string key;
        uint64_t kibibytes = 0;
        if (fields >> key >> kibibytes && key == "MemAvailable:")
            return kibibytes * 1024;
    }
    return 0;
}

} // namespace Platform
