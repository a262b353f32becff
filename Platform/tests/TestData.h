// Files written by other tools live in ../shared/testdata beside the source tree. A test that reads
// them starts with MV_REQUIRE_TESTDATA(): without the folder the test is skipped (the folder is named
// once per program), unless MV_REQUIRE_TESTDATA is set in the environment, as CI sets it, which
// turns the missing folder into a failure.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace MvTest {

inline const std::filesystem::path& TestDataDir() {
    static const std::filesystem::path folder = MV_TESTDATA_DIR;
    return folder;
}

inline bool TestDataRequired() {
    const char* value = std::getenv("MV_REQUIRE_TESTDATA");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// True when the folder exists; otherwise says so on the first call of the program.
inline bool TestDataPresent() {
    static const bool present = [] {
        const bool found = std::filesystem::is_directory(TestDataDir());
        if (!found)
            std::fprintf(stderr, "Test data folder %s is missing: tests that read it are skipped.\n",
                         TestDataDir().string().c_str());
        return found;
    }();
    return present;
}

} // namespace MvTest

#define MV_REQUIRE_TESTDATA()                                                                                \
    do {                                                                                                     \
        if (!MvTest::TestDataPresent()) {                                                                    \
            if (MvTest::TestDataRequired())                                                                  \
                FAIL() << "test data folder " << MvTest::TestDataDir() << " is required";                    \
            GTEST_SKIP() << "no test data folder";                                                           \
        }                                                                                                    \
    } while (0)
