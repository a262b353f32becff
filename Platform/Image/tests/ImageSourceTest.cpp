/*
 * Checks CImageFile and the path conversion, the former against real paths. The fixture gives a
 * test its own folder; a test puts a file or a FIFO there, opens it by path and compares the
 * HRESULT, the byte counts and the bytes. Reads move on through the file, so the order of the
 * calls matters.
 */
#include "Platform/Image/ImageSource.h"

#include "Platform/Image/tests/ImageFiles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Platform::Image;

namespace {

class ImageSource : public testing::Test {
protected:
    MvTest::CTemporaryFolder m_folder;
};

} // namespace

TEST_F(ImageSource, OpensARegularFileByItsNameIgnoringCaseAndReadsItExactly) {
    std::ofstream(m_folder.Path() / "Hair.PNG") << "abcdef";
    CImageFile file;
    ASSERT_EQ(file.Open((m_folder.Path() / "hair.png").string()), S_OK);
    EXPECT_EQ(file.GetLength(), 6u);
    char bytes[4] = {};
    EXPECT_EQ(file.Read(bytes, 4), S_OK);
    EXPECT_EQ(std::string(bytes, 4), "abcd");
    EXPECT_EQ(file.GetRemaining(), 2u);
    // Three bytes are asked for with two left: the read fails and uses up nothing, so
    // ReadRemaining still gets "ef".
    EXPECT_EQ(file.Read(bytes, 3), E_FAIL);
    std::vector<uint8_t> rest;
    EXPECT_EQ(ReadRemaining(file, rest), S_OK);
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "ef");
}

// A FIFO without a writer would block an ordinary open for ever: the test would hang.
TEST_F(ImageSource, RefusesWhatIsNotARegularFileAtOnce) {
    const std::filesystem::path fifo = m_folder.Path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        // 0x80070002 is Win32 error 2, file not found, in HRESULT form.
        HRESULT result;
    } cases[] = {
        {fifo.string(), E_ACCESSDENIED},
        {m_folder.Path().string(), E_ACCESSDENIED},
        {"/dev/zero", E_ACCESSDENIED},
        {(m_folder.Path() / "missing.png").string(), static_cast<HRESULT>(0x80070002u)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        CImageFile file;
        EXPECT_EQ(file.Open(test.path), test.result);
    }
}

TEST(ImagePath, TurnsAModelsWindowsPathIntoAPathHere) {
    EXPECT_EQ(ImagePathFromText(u"tex\\髪.png"), "tex/髪.png");
}
