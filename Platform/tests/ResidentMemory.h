// The process's resident memory as the kernel counts it, for the tests that hold a program to what it
// keeps in memory. Such a test is a program of its own whose __asan_default_options turn the address
// sanitizer's quarantine off ("quarantine_size_mb=0"), so that freed blocks leave the resident set at
// once. What it measures is its own process's, which tests running beside it do not change.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace MvTest {

inline constexpr uint64_t MiB = uint64_t(1) << 20;

struct SResident {
    uint64_t now = 0;
    uint64_t peak = 0;
};

inline SResident ReadResident() {
    std::ifstream status("/proc/self/status");
    SResident resident;
    for (std::string line; std::getline(status, line);) {
        const auto kilobytes = [&] {
            return std::stoull(line.substr(6)) * 1024;
        };
        if (line.starts_with("VmRSS:"))
            resident.now = kilobytes();
        else if (line.starts_with("VmHWM:"))
            resident.peak = kilobytes();
    }
    return resident;
}

// Makes the peak the present; false where the kernel does not.
inline bool ResetResidentPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    const SResident resident = ReadResident();
    return resident.now != 0 && resident.peak <= resident.now + MiB;
}

} // namespace MvTest
