// Test support: a file's time as the program shows it to the user, worked out apart from the program.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

namespace MvTest {

// The local date and time of a file time, "YYYY-MM-DD hh:mm:ss".
inline std::string LocalTimeText(std::filesystem::file_time_type time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace MvTest
