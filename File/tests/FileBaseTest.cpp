/*
 * Exercises the load and save framework with a small format of its own and with the PMX and VMD
 * formats. Tests in memory cover versions, blocks and status codes; tests on disk share a fixture
 * that gives each one a fresh temporary folder. Saves that need a changed user or file-size limit
 * run in a forked child, which sends its status back through a pipe. How much a load reads is
 * judged by the growth of the process's read counter, and when it stops by cancel objects that
 * count how often they are asked.
 */
#include "File/FileBase.h"

#include "File/FilePMX.h"
#include "File/FileVMD.h"
#include "File/TextBuf.h"
#include "File/tests/PmxFixture.h"
#include "Platform/FileError.h"
#include "Platform/tests/BytesRead.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using FileUtil::CFileBase;
using FileUtil::CFileMemory;
using FileUtil::CFileVersion;

namespace {

// A small format: magic "TST ", a u32, a block holding two u32 (a reader may know only the first),
// a text, and then a u32 after the block.
class CTestFile : public CFileBase {
public:
    uint32_t GetMagic() const override { return FileUtil::MakeMagic('T', 'S', 'T', ' '); }
    // One method serves both directions: the mode set by the load or save decides whether the
    // values are read or written, so the order of the calls is the file layout. The || chain stops
    // at the first failure, whose status is then passed on.
    BOOL Serialize(CFileMemory& file, CStatus* pStatus) override {
        if (m_failSave && GetMode() == ModeSave) {
            return ErrorReturn(pStatus, StatusBadArgument);
        }
        CFileMemory block;
        // With m_blockFields at 1 the second value is left alone, and a load then relies on
        // EndBlock to move past its four bytes; otherwise the text and m_last would be read from
        // the wrong place.
        if (!SerializeMagic(file, pStatus) || !SerializeValue(file, m_first, pStatus) ||
            !BeginBlock(file, block, pStatus) || !SerializeValue(block, m_inBlock[0], pStatus) ||
            (m_blockFields == 2 && !SerializeValue(block, m_inBlock[1], pStatus)) ||
            !EndBlock(file, block, pStatus) || !SerializeTextBuf(file, m_text, 1, pStatus) ||
            !SerializeValue(file, m_last, pStatus)) {
            return PassThrough(pStatus);
        }
        return CFileBase::Serialize(file, pStatus);
    }

    // The four numbers differ from each other, so a value read from a neighbour's place shows up
    // in a comparison.
    uint32_t m_first = 1;
    uint32_t m_inBlock[2] = {2, 3};
    uint32_t m_last = 4;
    int m_blockFields = 2;
    bool m_failSave = false;
    FileUtil::CTextBuf m_text;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error, so callers see it as a
    // difference in content or size.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class FileBaseDisk : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "filebase-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and pattern holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        // Entries cannot be removed from a folder without write permission, so the owner's rights
        // come back first, even if a test ended before restoring them.
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
};

struct SSaveResult {
    uint32_t code;
    uint32_t hresult;
    bool operator==(const SSaveResult&) const = default;
};

// GoogleTest prints both sides of a failed EXPECT_EQ through this operator; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const SSaveResult& result) {
    return out << std::hex << result.code << " hr " << result.hresult;
}

// Saves in a child process (so a changed user or file-size limit stays there) and gives its status;
// a child that ends otherwise gives all bits set.
template <typename Prepare>
SSaveResult SaveInChild(CTestFile& file, const std::filesystem::path& path, Prepare prepare) {
    // The child works on its own copy of file after the fork, so nothing the save changes in that
    // object reaches the caller; the pipe carries the result back.
    int channel[2];
    if (::pipe(channel) != 0) {
        return {0xFFFFFFFFu, 0xFFFFFFFFu};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // Runs in the child alone, before the save, so the limits and user it sets never touch the
        // test process.
        prepare();
        CStatus status;
        file.SaveFile(path.u16string(), &status);
        const SSaveResult result{status.GetStatus(), status.GetHResult()};
        status.Clear();
        // The eight bytes fit a pipe's atomic write, so the parent gets them in one read. The
        // child then leaves through _exit, because returning would run the rest of the test a
        // second time and delete the fixture's folder under the parent.
        const bool sent = ::write(channel[1], &result, sizeof result) == ssize_t(sizeof result);
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    SSaveResult result{0xFFFFFFFFu, 0xFFFFFFFFu};
    // The parent has closed its own write end by now, so a child that dies without writing makes
    // this read return 0 instead of blocking forever.
    if (::read(channel[0], &result, sizeof result) != ssize_t(sizeof result)) {
        result = {0xFFFFFFFFu, 0xFFFFFFFFu};
    }
    ::close(channel[0]);
    // Waiting collects the child so that no zombie stays behind. Its exit code is not examined,
    // since a missing result already shows as all bits set.
    int exit = 0;
    ::waitpid(child, &exit, 0);
    return result;
}

} // namespace

TEST(FileBase, VersionComparisonsOrderMajorMinorBuildRevision) {
    struct SCase {
        CFileVersion version;
        BOOL atLeast;
        BOOL atMost;
    };
    const SCase cases[] = {
        {{0, 8, 5, 0}, 1, 1},
        {{0, 8, 4, 255}, 0, 1},
        {{0, 9, 0, 0}, 1, 0},
        {{1, 0, 0, 0}, 1, 0},
    };
    for (const SCase& test : cases) {
        CTestFile file;
        file.GetReadVersion() = test.version;
        EXPECT_EQ(file.IsVersionAtLeast(0, 8, 5, 0), test.atLeast) << std::hex << test.version.GetValue();
        EXPECT_EQ(file.IsVersionAtMost(0, 8, 5, 0), test.atMost) << std::hex << test.version.GetValue();
    }
    // Each part takes one byte with the major number on top: 0, 8, 5, 0 gives 00 08 05 00.
    EXPECT_EQ(CFileVersion(0, 8, 5, 0).GetValue(), 0x00080500u);
}

TEST(FileBase, BlocksNestAndReadersSkipWhatTheyDoNotKnow) {
    CTestFile writer;
    writer.m_text.SetTextUtf8("名前");
    CFileMemory memory;
    CStatus status;
    ASSERT_TRUE(writer.SaveToMemory(memory, &status));
    std::vector<uint8_t> bytes(memory.GetData(), memory.GetData() + memory.GetLength());
    // magic, first, block of 8 bytes, text, last
    EXPECT_EQ(bytes.size(), 4u + 4 + 4 + 8 + 4 + 6 + 4);
    // Offset 8 follows the magic and m_first, four bytes each. It holds the low byte of the
    // block's count, which is 8 for two u32.
    EXPECT_EQ(bytes[8], 8);

    CTestFile reader;
    reader.m_blockFields = 1;
    // Cleared from its default of 3, so that the check below can tell a field that was skipped
    // from one that was read.
    reader.m_inBlock[1] = 0;
    ASSERT_TRUE(reader.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), &status));
    EXPECT_EQ(reader.m_inBlock[0], 2u);
    EXPECT_EQ(reader.m_inBlock[1], 0u);
    EXPECT_EQ(reader.m_last, 4u);
    EXPECT_EQ(std::u16string(reader.m_text.GetText()), u"名前");
    EXPECT_EQ(reader.GetLoaded(), 1u);
    EXPECT_EQ(reader.GetMode(), CFileBase::ModeIdle);
}

TEST(FileBase, LoadFailuresReportTheirStatus) {
    CTestFile writer;
    CFileMemory memory;
    CStatus status;
    ASSERT_TRUE(writer.SaveToMemory(memory, &status));
    std::vector<uint8_t> good(memory.GetData(), memory.GetData() + memory.GetLength());

    std::vector<uint8_t> wrongMagic = good;
    wrongMagic[0] = 'X';
    std::vector<uint8_t> longBlock = good;
    longBlock[8] = 0xFF; // the block's count runs past the end
    struct SCase {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t status;
    };
    // The good file has 28 bytes, since its text is only a zero count. The block's count stands at
    // offset 8, so 0xFF there claims 255 bytes where 16 remain. A cut at 14 falls in the middle of
    // the first block value at offsets 12 to 15, and dropping two bytes from the end halves
    // m_last.
    const SCase cases[] = {
        {"empty file", {}, StatusShortRead},
        {"wrong magic", wrongMagic, StatusBadData},
        {"block past the end", longBlock, StatusShortRead},
        {"cut inside the block", std::vector<uint8_t>(good.begin(), good.begin() + 14), StatusShortRead},
        {"cut after the block", std::vector<uint8_t>(good.begin(), good.end() - 2), StatusShortRead},
    };
    for (const SCase& test : cases) {
        CTestFile reader;
        EXPECT_FALSE(reader.LoadFromMemory(test.bytes.data(), uint32_t(test.bytes.size()), &status))
            << test.what;
        EXPECT_EQ(status.GetStatus(), test.status) << test.what;
        EXPECT_EQ(reader.GetLoaded(), 0u) << test.what;
        // A failed load has to return to idle as a successful one does, or the object would stay
        // in load mode.
        EXPECT_EQ(reader.GetMode(), CFileBase::ModeIdle) << test.what;
    }
}

TEST(FileBase, EmptyBlockIsFourZeroBytes) {
    // Serialize never calls SerializeMagic here, so the block's count is the whole file.
    class CEmptyBlock : public CFileBase {
    public:
        BOOL Serialize(CFileMemory& file, CStatus* pStatus) override {
            CFileMemory block;
            if (!BeginBlock(file, block, pStatus) || !EndBlock(file, block, pStatus)) {
                return PassThrough(pStatus);
            }
            return CFileBase::Serialize(file, pStatus);
        }
    } format;
    CFileMemory memory;
    CStatus status;
    ASSERT_TRUE(format.SaveToMemory(memory, &status));
    // An assertion that ends the test, because the next check reads four bytes from the buffer.
    ASSERT_EQ(memory.GetLength(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(memory.GetData(), memory.GetData() + 4),
              (std::vector<uint8_t>{0, 0, 0, 0}));
    const uint8_t bytes[4] = {};
    EXPECT_TRUE(format.LoadFromMemory(bytes, 4, &status));
}

TEST(FileBase, SerializeOutsideLoadAndSaveIsWrongState) {
    CTestFile file;
    CFileMemory memory;
    CStatus status;
    uint32_t value = 0;
    // No load or save is running, so the mode is idle and gives no direction to move the data in;
    // the calls must refuse instead of guessing one.
    EXPECT_FALSE(file.SerializeData(memory, &value, 4, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    EXPECT_FALSE(file.SerializeTextBuf(memory, file.m_text, 0, &status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

TEST_F(FileBaseDisk, SavesAndLoadsThroughTheDiskAndFindsNamesIgnoringCase) {
    CTestFile writer;
    writer.m_first = 77;
    CStatus status;
    ASSERT_TRUE(writer.SaveFile((m_folder / "Model.TST").u16string(), &status));
    EXPECT_EQ(writer.GetPath(), CString((m_folder / "Model.TST").u16string()));
    CTestFile reader;
    // The name differs from the saved one in case only. On a case-sensitive file system a plain
    // open would miss it, so the load has to search the folder for it.
    ASSERT_TRUE(reader.LoadFile((m_folder / "model.tst").u16string(), &status))
        << std::hex << status.GetStatus();
    EXPECT_EQ(reader.m_first, 77u);
    EXPECT_FALSE(reader.LoadFile((m_folder / "other.tst").u16string(), &status));
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    // Nothing but the saved file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);
}

// What the user is told of a file that cannot be read or written comes from the HRESULT beside the code.
TEST_F(FileBaseDisk, FilesThatCannotBeOpenedSayWhyInTheirHResult) {
    const std::filesystem::path folder = m_folder / "folder.tst", fifo = m_folder / "fifo.tst";
    std::filesystem::create_directory(folder);
    // Opening a FIFO normally blocks until the other end is opened, so a load or save that did not
    // check the file type first could hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct SCase {
        const char* what;
        bool save;
        std::filesystem::path path;
        HRESULT result;
    };
    // The two directions differ for a missing folder: a load reports the file as not found, a save
    // reports the path.
    const SCase cases[] = {
        {"load a missing file", false, m_folder / "missing.tst", Platform::HResultFileNotFound},
        {"load from a missing folder", false, m_folder / "gone" / "x.tst", Platform::HResultFileNotFound},
        {"load a folder", false, folder, Platform::HResultIsFolder},
        {"load a FIFO", false, fifo, Platform::HResultNotRegularFile},
        {"save over a folder", true, folder, Platform::HResultIsFolder},
        {"save over a FIFO", true, fifo, Platform::HResultNotRegularFile},
        {"save into a missing folder", true, m_folder / "gone" / "x.tst", Platform::HResultPathNotFound},
    };
    for (const SCase& test : cases) {
        CTestFile file;
        CStatus status;
        EXPECT_FALSE(test.save ? file.SaveFile(test.path.u16string(), &status)
                               : file.LoadFile(test.path.u16string(), &status))
            << test.what;
        EXPECT_EQ(status.GetStatus(), StatusOpenFailed) << test.what;
        EXPECT_EQ(status.GetHResult(), uint32_t(test.result))
            << test.what << std::hex << ": " << status.GetHResult();
        status.Clear();
    }
}

TEST_F(FileBaseDisk, FailedSavesLeaveThePreviousFileUntouched) {
    const std::filesystem::path target = m_folder / "scene.tst";
    const std::vector<uint8_t> previous(5000, 0xAB);
    CTestFile file;
    // The new file comes to 28 + 20000 = 20028 bytes, well beyond the 4096-byte limit set below,
    // so the write is certain to run into it.
    file.m_text.SetTextUtf8(std::string(20000, 'x').c_str());
    CStatus status;

    // The content cannot be produced: the disk is never touched.
    WriteBytes(target, previous);
    file.m_failSave = true;
    EXPECT_FALSE(file.SaveFile(target.u16string(), &status));
    EXPECT_EQ(status.GetStatus(), StatusBadArgument);
    file.m_failSave = false;

    // The disk fills while the new content is written.
    EXPECT_EQ(SaveInChild(file, target,
                          [] {
                              ::signal(SIGXFSZ, SIG_IGN);
                              // SIGXFSZ would kill the child at the limit. Once it is ignored, the
                              // write fails with an error instead, which the save can report.
                              const rlimit limit{4096, 4096};
                              ::setrlimit(RLIMIT_FSIZE, &limit);
                          }),
              (SSaveResult{StatusShortWrite, uint32_t(Platform::HResultDiskFull)}));

    // The folder cannot take a new file (for root, whom permissions do not stop, as another user).
    std::filesystem::permissions(
        m_folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    EXPECT_EQ(SaveInChild(file, target,
                          [] {
                              // The group has to change first, as a process that has given up root
                              // may no longer do so. If either call fails, the child exits without
                              // a result and the comparison sees all bits set.
                              if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                                  ::_exit(0x7F);
                              }
                          }),
              (SSaveResult{StatusOpenFailed, uint32_t(Platform::HResultAccessDenied)}));
    // The remaining cases need a writable folder again, or their refusals could come from the
    // folder instead of from the cause under test.
    std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all);

    // A folder that does not exist.
    EXPECT_FALSE(file.SaveFile((m_folder / "missing" / "scene.tst").u16string(), &status));
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    EXPECT_EQ(status.GetHResult(), uint32_t(Platform::HResultPathNotFound));

    // The file itself is read-only, which stops root too.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    // The folder accepts new files at this point, so the refusal can only come from the target's
    // own mode.
    EXPECT_FALSE(file.SaveFile(target.u16string(), &status));
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    EXPECT_EQ(status.GetHResult(), uint32_t(Platform::HResultAccessDenied));
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The target was written once, before the first attempt, so this one comparison covers the
    // failing saves above; the count after it shows that they left no temporary file either.
    EXPECT_EQ(ReadBytes(target), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);
}

TEST_F(FileBaseDisk, SaveKeepsThePermissionsOfTheFileItReplaces) {
    const std::filesystem::path target = m_folder / "scene.tst";
    WriteBytes(target, {1, 2, 3});
    // Read and write for the owner alone is narrower than what a new file usually gets, so a save
    // that swaps in a fresh file without carrying the mode over would be noticed.
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    CTestFile file;
    CStatus status;
    ASSERT_TRUE(file.SaveFile(target.u16string(), &status));
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The 28 bytes of a file with an empty text, against the three written before, prove that the
    // content really was replaced.
    EXPECT_EQ(ReadBytes(target).size(), 4u + 4 + 4 + 8 + 4 + 4);
}

namespace {

// A file of the given length whose first bytes are start and whose rest is a hole: it costs no disk.
void WriteSparseFile(const std::filesystem::path& path, const std::string& start, uint64_t length) {
    WriteBytes(path, std::vector<uint8_t>(start.begin(), start.end()));
    // resize_file cuts as well as extends, so length must not be below the size of start. The
    // added part reads as zeros.
    std::filesystem::resize_file(path, length);
}

} // namespace

TEST_F(FileBaseDisk, RecognisesAFileBeforeReadingItWhole) {
    constexpr uint64_t Limit = FileUtil::MaxLoadFileLength;
    // The lengths are given because the strings contain zero bytes, at which the constructor
    // without a length would stop.
    const std::string pmx("PMX \0\0\0\x40", 8), vmd("Vocaloid Motion Data 0002\0\0\0\0\0", 30);
    MMDFileUtil::CFilePMX pmxFile;
    MMDFileUtil::CFileVMD vmdFile;
    CTestFile testFile;
    struct SCase {
        const char* what;
        CFileBase& format;
        std::string start;
        uint64_t length;
        uint32_t status;
    };
    // The last two cases differ in length alone. At three times the limit the size is reported
    // although the magic is wrong as well; a file of exactly the limit passes the size check, and
    // its magic decides.
    const SCase cases[] = {
        {"PMX beyond the limit", pmxFile, pmx, Limit + 1, StatusTooLarge},
        {"VMD beyond the limit", vmdFile, vmd, Limit + 1, StatusTooLarge},
        {"another format's magic", pmxFile, "VKD ", Limit, StatusBadData},
        {"another VMD version", vmdFile, "Vocaloid Motion Data file", Limit, StatusBadData},
        {"any format beyond the limit", testFile, pmx, 3 * Limit, StatusTooLarge},
        {"the framework's magic check", testFile, pmx, Limit, StatusBadData},
    };
    const std::filesystem::path path = m_folder / "big.bin";
    for (const SCase& test : cases) {
        WriteSparseFile(path, test.start, test.length);
        CStatus status;
        const uint64_t before = MvTest::BytesReadByProcess();
        EXPECT_FALSE(test.format.LoadFile(path.u16string(), &status)) << test.what;
        EXPECT_EQ(status.GetStatus(), test.status) << test.what;
        // The counter covers the whole process, so 1 MiB is left for unrelated reads and for the
        // start of the file.
        EXPECT_LT(MvTest::BytesReadByProcess() - before, 1u << 20) << test.what << ": read whole";
        EXPECT_EQ(test.format.GetLoaded(), 0u) << test.what;
    }
}

// Requested from the given look on; counts every look.
class CCountingCancel : public FileUtil::CLoadCancel {
public:
    explicit CCountingCancel(uint32_t requestedAt) : m_requestedAt(requestedAt) {}
    // The count goes up before the comparison, so a value of 1 cancels at the very first look, and
    // the answer stays yes from then on. The counter is mutable because the method is const.
    bool IsRequested() const override { return ++looks >= m_requestedAt; }
    mutable uint32_t looks = 0;

private:
    const uint32_t m_requestedAt;
};

// A model of four pieces, the last one byte long, and eleven sections: it looks at its cancel before
// each piece it reads and before each section it parses, and at no other time.
TEST_F(FileBaseDisk, ALoadReadsNoMoreThanItsLimitsAcceptAndStopsAtTheLookAfterItsCancel) {
    constexpr uint32_t Pieces = 4, Sections = 11, Never = 0xFFFFFFFF;
    // Three full pieces and one byte, so the fourth piece is as short as it can be.
    constexpr uint64_t Length = (Pieces - 1) * uint64_t(FileUtil::LoadPieceBytes) + 1;
    const std::vector<uint8_t> model = PmxFixture::BuildModel(PmxFixture::SGlobals{}).Bytes();
    const std::filesystem::path path = m_folder / "model.pmx";
    WriteSparseFile(path, std::string(model.begin(), model.end()), Length);

    MMDFileUtil::CFilePMX file;
    CStatus status;
    uint64_t before = MvTest::BytesReadByProcess();
    // The accepted length is one byte below the real one, as if the file had grown since the
    // caller measured it. It must be refused before its content is read.
    EXPECT_FALSE(file.LoadFile(path.u16string(), FileUtil::SLoadLimits{Length - 1, nullptr}, &status));
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    EXPECT_EQ(status.GetHResult(), uint32_t(FileUtil::HResultFileChanged));
    EXPECT_LT(MvTest::BytesReadByProcess() - before, 1u << 20) << "a file longer than accepted was read";
    status.Clear();

    // Sixteen rounds: 1 to 15 cancel at that look, through the four pieces and then the eleven
    // sections, and round 16 lets the load finish.
    for (uint32_t requestedAt = 1; requestedAt <= Pieces + Sections + 1; ++requestedAt) {
        SCOPED_TRACE(requestedAt);
        const bool never = requestedAt > Pieces + Sections;
        CCountingCancel cancel(never ? Never : requestedAt);
        before = MvTest::BytesReadByProcess();
        const BOOL loaded = file.LoadFile(path.u16string(), FileUtil::SLoadLimits{Length, &cancel}, &status);
        // Equality in both directions: a higher count would mean the load went on after the
        // request, a lower one that it failed earlier for another reason.
        EXPECT_EQ(cancel.looks, never ? Pieces + Sections : requestedAt);
        if (never) {
            EXPECT_TRUE(loaded) << std::hex << status.GetStatus();
            // The bare model, without the zeros that pad the file, is loaded from memory as the
            // reference for what the load in pieces should have found.
            MMDFileUtil::CFilePMX whole;
            ASSERT_TRUE(whole.LoadFromMemory(model.data(), uint32_t(model.size()), &status));
            EXPECT_EQ(file.GetBones().GetCount(), whole.GetBones().GetCount());
            EXPECT_EQ(file.GetJoints().GetCount(), whole.GetJoints().GetCount());
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(status.GetStatus(), StatusCancelled);
        status.Clear();
        // The pieces before the request, and not one more.
        const uint64_t pieces = std::min(requestedAt - 1, Pieces);
        // A cancel at look 3 comes after two pieces, so between two pieces and two pieces plus 1
        // MiB may have been read. From look 5 on the file has been read to its end, and the lower
        // bound becomes Length because the last piece is a single byte.
        EXPECT_LT(MvTest::BytesReadByProcess() - before, pieces * FileUtil::LoadPieceBytes + (1u << 20));
        EXPECT_GE(MvTest::BytesReadByProcess() - before,
                  pieces == Pieces ? Length : pieces * FileUtil::LoadPieceBytes);
    }
}

// A model whose vertices and whose one vertex morph's offsets are one record more than a load parses
// between two looks at its cancel, in one piece of the file.
std::vector<uint8_t> BuildLongSectionsModel(uint32_t records) {
    PmxFixture::SGlobals globals;
    globals.extraUVCount = 0;
    // The caller asks for 65537 records, so the highest index is 65536, one more than two bytes
    // can hold.
    globals.vertexIndexSize = 4;
    PmxFixture::CWriter w(globals);
    w.Header();
    for (const char* text : {"長い", "long", "", ""})
        w.Text(text);
    w.U32(records);
    for (uint32_t i = 0; i < records; ++i)
        w.Vertex(0, float(i));
    // No faces, textures, materials or bones.
    for (int section = 0; section < 4; ++section)
        w.U32(0);
    w.U32(1);
    w.Text("モーフ");
    w.Text("morph");
    w.U8(1);
    w.U8(1);
    w.U32(records);
    for (uint32_t i = 0; i < records; ++i) {
        // The offsets run through the same indices as the vertices written above, so each one
        // names a vertex that exists.
        w.Index(4, i);
        w.Floats({0, 0, 1});
    }
    // No display groups, rigid bodies or joints.
    for (int section = 0; section < 3; ++section)
        w.U32(0);
    return w.Bytes();
}

// The vertices and the morph offsets of a large model take seconds to parse: a load looks at its
// cancel within them too, and stops at the first look after the request.
TEST_F(FileBaseDisk, ALoadLooksAtItsCancelWithinALongSectionToo) {
    constexpr uint32_t Records = (1u << 16) + 1, Never = 0xFFFFFFFF;
    const std::vector<uint8_t> model = BuildLongSectionsModel(Records);
    // In a single piece, reading accounts for exactly one look; a longer file would shift the
    // expected counts below.
    ASSERT_LT(model.size(), FileUtil::LoadPieceBytes);
    const std::filesystem::path path = m_folder / "long.pmx";
    WriteBytes(path, model);
    struct SCase {
        const char* what;
        uint32_t requestedAt, looks;
    } const cases[] = {
        // The piece, the eleven sections and one look within each long one.
        {"never", Never, 1 + 11 + 2},
        // After the piece, the header, the model's names and the start of the vertices.
        {"within the vertices", 5, 5},
        // ... the rest of the vertices, the four empty sections and the start of the morphs.
        {"within the morph's offsets", 11, 11},
    };
    // Traced for the full load: look 1 is the piece, 2 to 4 the header, names and start of the
    // vertices, 5 falls within the vertices, 6 to 9 are the empty sections, 10 and 11 the morphs,
    // and 12 to 14 the last three sections.
    for (const SCase& test : cases) {
        MMDFileUtil::CFilePMX file;
        CCountingCancel cancel(test.requestedAt);
        CStatus status;
        const BOOL loaded =
            file.LoadFile(path.u16string(), FileUtil::SLoadLimits{model.size(), &cancel}, &status);
        EXPECT_EQ(cancel.looks, test.looks) << test.what;
        EXPECT_EQ(loaded, test.requestedAt == Never) << test.what;
        if (loaded)
            EXPECT_EQ(file.GetVertexCount(), Records);
        else
            EXPECT_EQ(status.GetStatus(), StatusCancelled) << test.what;
    }
}

// Never requested; at the given look it cuts the file to a length, as another program writing the file
// while it is read would.
class CShrinkingCancel : public FileUtil::CLoadCancel {
public:
    CShrinkingCancel(std::filesystem::path path, uint32_t at, uint64_t length)
        : m_path(std::move(path)), m_at(at), m_length(length) {}
    bool IsRequested() const override {
        // The cut happens once, at exactly that look. Since a load looks before each piece, the
        // file shrinks just before the read of that piece, and the answer false lets the read go
        // ahead.
        if (++m_looks == m_at)
            std::filesystem::resize_file(m_path, m_length);
        return false;
    }

private:
    std::filesystem::path m_path;
    uint32_t m_at;
    uint64_t m_length;
    mutable uint32_t m_looks = 0;
};

// A file that ends before the length it had when its read began has changed while it was read, as one
// that has grown since it was measured.
TEST_F(FileBaseDisk, AFileThatShrinksWhileItIsReadHasChanged) {
    // Three pieces, the last of one byte, so looks 2 and 3 come before the second and third piece.
    constexpr uint64_t Piece = FileUtil::LoadPieceBytes, Length = 2 * Piece + 1;
    const std::vector<uint8_t> model = PmxFixture::BuildModel(PmxFixture::SGlobals{}).Bytes();
    const std::filesystem::path path = m_folder / "model.pmx";
    const struct {
        const char* what;
        uint32_t look;
        uint64_t length;
    } cases[] = {
        {"cut in the piece being read", 2, Piece + 10},
        {"cut where the next piece begins", 3, 2 * Piece},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the previous one has cut the file.
        WriteSparseFile(path, std::string(model.begin(), model.end()), Length);
        const CShrinkingCancel shrinking(path, c.look, c.length);
        MMDFileUtil::CFilePMX file;
        CStatus status;
        // The accepted length equals the size at the start, so the length limit cannot cause the
        // failure. In the first case the second piece yields 10 bytes before the file ends; in the
        // second the third piece yields none.
        EXPECT_FALSE(file.LoadFile(path.u16string(), FileUtil::SLoadLimits{Length, &shrinking}, &status));
        EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
        EXPECT_EQ(status.GetHResult(), uint32_t(FileUtil::HResultFileChanged));
        status.Clear();
    }
}
