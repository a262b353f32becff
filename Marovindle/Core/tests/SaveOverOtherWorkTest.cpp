// Saves that would write over work the document has not seen: the file of another open document, or
// a model or motion file an open document reads, taken as the target of Save As, and a file that
// another program (or another instance of this one) wrote since the document read or last wrote it.
#include "Common/CommonHelpers.h"
#include "Common/tests/LogCapture.h"
#include "Marovindle/Core/MarovindleApp.h"
#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/File.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace Application {
namespace {

namespace fs = std::filesystem;
using test::Utf8;

// The documents of an application object, on a headless device.
class SaveOverOtherWork : public ::testing::Test {
protected:
    void SetUp() override {
        platform.executableFolder = GetModuleDirectory();
        manager.SetMainFrame(&frame);
        ASSERT_TRUE(frame.HasDevice());
        SApplicationServices services;
        services.platform = &platform;
        services.framework = &framework;
        services.prompt = &prompt;
        services.fileChooser = &chooser;
        services.progressRunner = &progress;
        services.userInterfaceThread = &ui;
        app = std::make_unique<CMarovindleApp>(manager, services);
    }
    void TearDown() override { app.reset(); }

    CString PathOf(const fs::path& name) const { return ToCString(files.Path() / name); }
    CMarovindleDoc& NewDocument() {
        CStatus status;
        CMarovindleDoc* pDocument = app->NewDocument(&status);
        EXPECT_NE(pDocument, nullptr) << std::hex << status.GetStatus();
        pDocument->SetTitle(u"Scene");
        return *pDocument;
    }
    // The scene file read into a new document, as File → 開く reads it.
    CMarovindleDoc& OpenDocument(const CString& path) {
        auto document = std::make_unique<CMarovindleDoc>(manager);
        CStatus status;
        EXPECT_TRUE(document->OnOpenDocument(path, &status)) << std::hex << status.GetStatus();
        return *app->AddDocument(std::move(document));
    }
    // A new document's first save, to the file the user chooses.
    void SaveNew(CMarovindleDoc& document, const CString& path) {
        chooser.savePaths.push_back(path);
        CStatus status;
        EXPECT_TRUE(document.DoSave(CString(), &status)) << std::hex << status.GetStatus();
    }
    // A new document saved to the file and modified since, the file then rewritten by another program.
    CMarovindleDoc& SavedAndRewrittenElsewhere(const CString& path) {
        CMarovindleDoc& document = NewDocument();
        SaveNew(document, path);
        document.SetModifiedFlag(1);
        std::ofstream(Utf8(path), std::ios::binary) << "another program's scene";
        return document;
    }
    // What the document writes: its bytes as a copy of its own.
    std::string BytesOf(CMarovindleDoc& document) {
        const fs::path copy = files.Path() / "copy-of-document.vkd";
        CStatus status;
        EXPECT_TRUE(document.SaveCopyAs(ToCString(copy), &status)) << std::hex << status.GetStatus();
        std::string bytes = ReadFileBytes(copy);
        fs::remove(copy);
        return bytes;
    }

    CTempFolder files;
    test::CScriptedPrompt prompt;
    test::CScriptedFileChooser chooser;
    test::CFakePlatform platform;
    test::CHeadlessProgressRunner progress;
    test::CFakeUserInterfaceThread ui;
    test::CFakeFramework framework;
    test::CRecordingMainFrame frame;
    CMarovindleMan manager;
    std::unique_ptr<CMarovindleApp> app;
};

TEST_F(SaveOverOtherWork, AFileAnotherDocumentHoldsIsRefusedAsSaveTargetAndTheChooserAsksAgain) {
    CMarovindleDoc& holder = NewDocument();
    const CString held = PathOf("held.vkd");
    SaveNew(holder, held);
    // Its work since, not yet in the file.
    holder.GetDocData().GetFrame() = 37;
    holder.SetModifiedFlag(1);
    const std::string heldBytes = ReadFileBytes(Utf8(held));
    fs::create_symlink(Utf8(held), files.Path() / "link.vkd");
    CMarovindleDoc& saved = NewDocument();
    SaveNew(saved, PathOf("saved.vkd"));

    const struct {
        const char* name;
        CMarovindleDoc* pDocument;
        CString target;
    } cases[] = {
        {"the first save of a new document", &NewDocument(), held},
        {"through a link", &NewDocument(), PathOf("link.vkd")},
        {"with \".\" in the path", &NewDocument(), PathOf(fs::path(".") / "held.vkd")},
        {"Save As of a saved document", &saved, held},
    };
    int chosen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.shown.clear();
        chooser.saveRequests.clear();
        c.pDocument->SetModifiedFlag(1);
        const CString other = PathOf("other" + std::to_string(++chosen) + ".vkd");
        chooser.savePaths = {c.target, other};
        CStatus status;
        EXPECT_TRUE(c.pDocument->DoSave(CString(), &status)) << std::hex << status.GetStatus();
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(Utf8(prompt.shown[0].text), "このファイルには保存できません。\n" + Utf8(c.target) +
                                                  "\nこのファイルは別のウィンドウで開いています。"
                                                  "別の名前を指定してください。");
        EXPECT_EQ(prompt.shown[0].icon, EPromptIcon::Warning);
        // The chooser came back, proposing the file refused, and the second choice was taken.
        ASSERT_EQ(chooser.saveRequests.size(), 2u);
        EXPECT_EQ(chooser.saveRequests[1].defaultName, c.target);
        EXPECT_EQ(c.pDocument->GetPathName(), other);
        EXPECT_FALSE(c.pDocument->IsModified());
        // The other document and its file as they were.
        EXPECT_EQ(ReadFileBytes(Utf8(held)), heldBytes);
        EXPECT_EQ(holder.GetPathName(), held);
        EXPECT_TRUE(holder.IsModified());
    }

    // Cancel in the chooser that came back: nothing saved, the document as it was.
    CMarovindleDoc& cancelled = NewDocument();
    cancelled.SetModifiedFlag(1);
    prompt.shown.clear();
    chooser.savePaths = {held, std::nullopt};
    CStatus status;
    EXPECT_FALSE(cancelled.DoSave(CString(), &status));
    EXPECT_EQ(status.GetStatus(), StatusCancelled);
    status.Clear();
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_TRUE(cancelled.GetPathName().IsEmpty());
    EXPECT_TRUE(cancelled.IsModified());
    EXPECT_EQ(ReadFileBytes(Utf8(held)), heldBytes);

    // The document's own file is its to save as.
    prompt.shown.clear();
    chooser.savePaths = {held};
    EXPECT_TRUE(holder.DoSave(CString(), &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ReadFileBytes(Utf8(held)), BytesOf(holder));
}

// How the file changed on disk after the document last saw it, and what the question names as the
// difference.
struct SChange {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* difference;
};

// The file's bytes with the last one changed: as many as before.
std::string ChangedBytes(const fs::path& file) {
    std::string bytes = ReadFileBytes(file);
    bytes.back() ^= 1;
    return bytes;
}

// The system stamps files from a clock that moves in steps of milliseconds: a change within the step
// of the document's own write would carry the same times. A user's change comes later.
void WaitForTheFileClockToPass(const fs::path& file) {
    Platform::SFileStatus written, probed;
    ASSERT_TRUE(Platform::ReadFileStatus(ToCString(file), &written));
    const fs::path probe = file.parent_path() / "clock-probe";
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::ofstream(probe) << 'x';
        ASSERT_TRUE(Platform::ReadFileStatus(ToCString(probe), &probed));
    } while (probed.changedNs <= written.changedNs);
    fs::remove(probe);
}

const SChange Changes[] = {
    {"rewritten by another program",
     [](const fs::path& file) { std::ofstream(file, std::ios::binary) << "another program's scene"; },
     "サイズ"},
    // Same bytes, as a copy kept with its old size; only the time tells.
    {"its time moved on",
     [](const fs::path& file) {
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
     },
     "更新日時"},
    // `cp -p other file`: the same file, other bytes of its size, and its write time put back.
    {"rewritten in place with its size and time kept",
     [](const fs::path& file) {
         const fs::file_time_type time = fs::last_write_time(file);
         const std::string bytes = ChangedBytes(file);
         WaitForTheFileClockToPass(file);
         std::ofstream(file, std::ios::binary) << bytes;
         fs::last_write_time(file, time);
     },
     "状態の変更日時"},
    // `rsync -t`: another file of its size and write time put in its place.
    {"replaced by a file of its size and time",
     [](const fs::path& file) {
         const fs::path other = file.parent_path() / "rsync-temporary";
         std::ofstream(other, std::ios::binary) << ChangedBytes(file);
         fs::last_write_time(other, fs::last_write_time(file));
         fs::rename(other, file);
     },
     "ファイルそのもの"},
};

TEST_F(SaveOverOtherWork, ASaveOverAFileChangedSinceItWasReadOrWrittenAsksAndCancelKeepsTheFile) {
    const struct {
        const char* name;
        std::function<CMarovindleDoc&(const CString&)> take;
    } since[] = {
        {"since it was read",
         [&](const CString& path) -> CMarovindleDoc& {
             CStatus status;
             EXPECT_TRUE(NewDocument().SaveCopyAs(path, &status)) << std::hex << status.GetStatus();
             return OpenDocument(path);
         }},
        {"since it was last written",
         [&](const CString& path) -> CMarovindleDoc& {
             CMarovindleDoc& document = NewDocument();
             SaveNew(document, path);
             return document;
         }},
    };
    int scenes = 0;
    for (const auto& s : since)
        for (const SChange& change : Changes) {
            SCOPED_TRACE(std::string(s.name) + ", " + change.name);
            const CString path = PathOf("scene" + std::to_string(++scenes) + ".vkd");
            CMarovindleDoc& document = s.take(path);
            document.GetDocData().GetFrame() = 37;
            document.SetModifiedFlag(1);
            change.make(Utf8(path));
            const std::string changed = ReadFileBytes(Utf8(path));
            const fs::file_time_type changedTime = fs::last_write_time(Utf8(path));

            // Cancel: the file as the other program left it, the document still to be saved.
            prompt.shown.clear();
            prompt.answers = {EPromptAnswer::Cancel};
            CStatus status;
            EXPECT_FALSE(document.DoSave(document.GetPathName(), &status));
            EXPECT_EQ(status.GetStatus(), StatusCancelled);
            status.Clear();
            ASSERT_EQ(prompt.shown.size(), 1u);
            const std::string question = Utf8(prompt.shown[0].text);
            EXPECT_TRUE(question.starts_with(Utf8(path) + "\n")) << question;
            // The time the document saw and the file's time now.
            const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
            EXPECT_EQ(std::distance(std::sregex_iterator(question.begin(), question.end(), time),
                                    std::sregex_iterator()),
                      2)
                << question;
            // What tells them apart, also where both lines read alike.
            const size_t differs = question.find("\n異なる点: ");
            ASSERT_NE(differs, std::string::npos) << question;
            EXPECT_NE(question.find(change.difference, differs), std::string::npos) << question;
            EXPECT_EQ(prompt.shown[0].buttons, EPromptButtons::OKCancel);
            EXPECT_EQ(ReadFileBytes(Utf8(path)), changed);
            EXPECT_EQ(fs::last_write_time(Utf8(path)), changedTime);
            EXPECT_TRUE(document.IsModified());

            // Overwrite: the document's scene in the file; the next save has nothing to ask.
            prompt.answers = {EPromptAnswer::OK};
            EXPECT_TRUE(document.DoSave(document.GetPathName(), &status)) << std::hex << status.GetStatus();
            EXPECT_EQ(ReadFileBytes(Utf8(path)), BytesOf(document));
            EXPECT_FALSE(document.IsModified());
            document.SetModifiedFlag(1);
            EXPECT_TRUE(document.DoSave(document.GetPathName(), &status)) << std::hex << status.GetStatus();
            EXPECT_EQ(prompt.shown.size(), 2u);
        }
}

TEST_F(SaveOverOtherWork, TheQuestionAtCloseAsksTooAndAFileGoneOrUnchangedIsSimplyWritten) {
    const CString path = PathOf("scene.vkd");
    CMarovindleDoc& document = SavedAndRewrittenElsewhere(path);
    const std::string changed = ReadFileBytes(Utf8(path));

    // "Save changes?" Yes, then Cancel at the file changed: the document stays open, the file as it was.
    prompt.answers = {EPromptAnswer::Yes, EPromptAnswer::Cancel};
    EXPECT_FALSE(document.SaveModified());
    EXPECT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(ReadFileBytes(Utf8(path)), changed);
    EXPECT_TRUE(document.IsModified());
    // Yes, then overwrite: saved, the document may close.
    prompt.answers = {EPromptAnswer::Yes, EPromptAnswer::OK};
    EXPECT_TRUE(document.SaveModified());
    EXPECT_EQ(ReadFileBytes(Utf8(path)), BytesOf(document));

    // A file deleted since it was written, or one nobody touched: written without a question.
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "unchanged");
        if (deleted)
            fs::remove(Utf8(path));
        prompt.shown.clear();
        document.GetDocData().GetFrame() += 1;
        document.SetModifiedFlag(1);
        CStatus status;
        EXPECT_TRUE(document.DoSave(document.GetPathName(), &status)) << std::hex << status.GetStatus();
        EXPECT_TRUE(prompt.shown.empty());
        EXPECT_EQ(ReadFileBytes(Utf8(path)), BytesOf(document));
    }
}

// Another program writes the file while the question is up: 上書き lets go the version the question
// showed, not that one, which is asked about in turn.
TEST_F(SaveOverOtherWork, AFileWrittenWhileTheQuestionIsUpIsAskedAboutAgain) {
    const CString path = PathOf("scene.vkd");
    CMarovindleDoc& document = SavedAndRewrittenElsewhere(path);
    const std::string during = "the version written while the question was up";
    prompt.whileShown = [&, writes = 1]() mutable {
        if (writes-- > 0)
            std::ofstream(Utf8(path), std::ios::binary) << during;
    };

    prompt.answers = {EPromptAnswer::OK, EPromptAnswer::Cancel};
    CStatus status;
    EXPECT_FALSE(document.DoSave(path, &status));
    EXPECT_EQ(status.GetStatus(), StatusCancelled);
    status.Clear();
    ASSERT_EQ(prompt.shown.size(), 2u);
    // The second question shows the file as that version left it.
    EXPECT_NE(Utf8(prompt.shown[1].text).find("(" + std::to_string(during.size()) + " バイト)"),
              std::string::npos)
        << Utf8(prompt.shown[1].text);
    EXPECT_EQ(ReadFileBytes(Utf8(path)), during);
    EXPECT_TRUE(document.IsModified());

    prompt.shown.clear();
    prompt.answers = {EPromptAnswer::OK};
    EXPECT_TRUE(document.DoSave(path, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(ReadFileBytes(Utf8(path)), BytesOf(document));
}

// A scene written over a model or a motion file would leave the scenes that read it without it: such
// a file is refused as the target of Save As, whichever open document reads it, the scene itself too.
TEST_F(SaveOverOtherWork, AModelOrMotionFileAnOpenDocumentReadsIsRefusedAsSaveTarget) {
    const fs::path demo = fs::path(Utf8(GetModuleDirectory())) / "Demo";
    for (const char* name : {"Demo.pmx", "Demo.vmd"})
        fs::copy_file(demo / name, files.Path() / name);
    const CString model = PathOf("Demo.pmx"), motion = PathOf("Demo.vmd");
    // The model's scene, opened, with the motion read into its model.
    CMarovindleDoc& reader = NewDocument();
    {
        DocData::CDocData data;
        DocData::CDocModel loaded;
        CStatus status;
        ASSERT_TRUE(loaded.GetModelFile().LoadFile(model, &status)) << std::hex << status.GetStatus();
        DocData::CDocModelHandle handle;
        ASSERT_TRUE(data.AddModel(std::move(loaded), &handle, &status));
        ASSERT_TRUE(data.AddModelHandle(handle, nullptr, &status));
        ASSERT_TRUE(handle.Get(&status)->InitElements(&status));
        ASSERT_TRUE(V7KFileUtil::CFileVKD().SaveDocument(PathOf("reader.vkd"), &data, &status));
    }
    CMarovindleDoc& scene = OpenDocument(PathOf("reader.vkd"));
    CStatus status;
    ASSERT_TRUE(scene.ImportMotion(motion, &status)) << std::hex << status.GetStatus();
    const std::string modelBytes = ReadFileBytes(Utf8(model)), motionBytes = ReadFileBytes(Utf8(motion));
    fs::create_symlink(Utf8(model), files.Path() / "link.pmx");

    const struct {
        const char* name;
        CMarovindleDoc* pDocument;
        CString target;
        const char* why;
    } cases[] = {
        {"the scene's own model", &scene, model, "モデル"},
        {"the scene's own motion", &scene, motion, "モーション"},
        {"another scene's model, through a link", &reader, PathOf("link.pmx"), "モデル"},
        {"another scene's motion", &reader, motion, "モーション"},
    };
    int chosen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.shown.clear();
        const CString other = PathOf("other" + std::to_string(++chosen) + ".vkd");
        chooser.savePaths = {c.target, other};
        EXPECT_TRUE(c.pDocument->OnFileSaveAs(&status)) << std::hex << status.GetStatus();
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(Utf8(prompt.shown[0].text), "このファイルには保存できません。\n" + Utf8(c.target) +
                                                  "\nこのファイルは開いているシーンが" + c.why +
                                                  "として読み込んでいます。別の名前を指定してください。");
        EXPECT_EQ(prompt.shown[0].icon, EPromptIcon::Warning);
        EXPECT_EQ(c.pDocument->GetPathName(), other);
        EXPECT_EQ(ReadFileBytes(Utf8(model)), modelBytes);
        EXPECT_EQ(ReadFileBytes(Utf8(motion)), motionBytes);
    }
    // Closed, the scene reads its files no more.
    CStatus closed;
    ASSERT_TRUE(app->CloseDocument(&scene, &closed)) << std::hex << closed.GetStatus();
    prompt.shown.clear();
    chooser.savePaths = {motion};
    EXPECT_TRUE(reader.OnFileSaveAs(&status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ReadFileBytes(Utf8(motion)), BytesOf(reader));
}

// The scene file has a second name (a hard link): the save leaves both names on the new scene.
TEST_F(SaveOverOtherWork, ASceneFileWithASecondNameIsSavedUnderBoth) {
    const CString path = PathOf("scene.vkd");
    CStatus status;
    ASSERT_TRUE(NewDocument().SaveCopyAs(path, &status)) << std::hex << status.GetStatus();
    fs::create_hard_link(Utf8(path), files.Path() / "second.vkd");
    CMarovindleDoc& document = OpenDocument(path);
    document.GetDocData().GetFrame() = 37;
    document.SetModifiedFlag(1);

    ASSERT_TRUE(document.DoSave(path, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(ReadFileBytes(Utf8(path)), BytesOf(document));
    EXPECT_EQ(ReadFileBytes(files.Path() / "second.vkd"), BytesOf(document));
    EXPECT_TRUE(fs::equivalent(Utf8(path), files.Path() / "second.vkd"));
    // The next save has nothing to ask: the file is as this save left it.
    document.SetModifiedFlag(1);
    EXPECT_TRUE(document.DoSave(path, &status)) << std::hex << status.GetStatus();
    EXPECT_TRUE(prompt.shown.empty());
}

} // namespace
} // namespace Application
