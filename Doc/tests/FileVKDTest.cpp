/*
 * Exercises saving and loading a VKD scene document: a header, a record per model with placement,
 * modes, bones, weights and an optional motion, then the active index and the frame. Some inputs
 * are saved by CFileVKD and loaded back; others are laid down by CVkdWriter, which can store
 * versions, counts and paths that a plain round trip would not give. Subclasses of CFileVKD
 * override LoadModelFile to count, refuse, swap or hold up model reads, while a scripted question
 * plays the user. That override may run on read-ahead workers, so the subclasses given workers
 * guard their shared state and call AbandonLoad in their own destructors.
 */
#include "Doc/FileVKD.h"

#include "Common/tests/FatalCounter.h"
#include "Common/tests/LogCapture.h"
#include "Doc/DocData.h"
#include "File/tests/HoldingCancel.h"
#include "File/tests/PmxFixture.h"
#include "Platform/FileError.h"
#include "Platform/tests/BytesRead.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace V7KFileUtil {
namespace {

using DocData::CDocData;
using DocData::CDocModel;
using DocData::CDocModelHandle;
using FileUtil::test::CHoldingCancel;
namespace fs = std::filesystem;

// The fixture model: 2 materials, 4 bones, 9 morphs, named "テストモデル".
constexpr uint32_t FixtureMaterials = 2, FixtureBones = 4, FixtureMorfs = 9;

// The stream is a temporary, so the file is flushed and closed when the function returns and can
// be read, resized or renamed at once. An existing file is truncated first, which lets a test put
// back a model file it has removed or replaced.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Copies the matrix into plain floats, so that tests can compare single elements or all 64 bytes.
// The translation lies in m[3][0] to m[3][2].
Platform::Float4x4 Stored(const Platform::Matrix& m) {
    Platform::Float4x4 stored;
    Platform::StoreFloat4x4(&stored, m);
    return stored;
}

// A VKD file written field by field, independently of the reader.
class CVkdWriter {
public:
    // Writes the 12 bytes before the record count. The version goes in with its least significant
    // part first, so the default {0, 5, 8, 0} reads as 0.8.5.0. Four bytes are copied whatever the
    // vector's size, so it must hold at least four. The caller then writes the record count, that
    // many records and End, in this order, as nothing here checks it.
    explicit CVkdWriter(std::vector<uint8_t> version = {0, 5, 8, 0}) {
        Raw("VKD ", 4);
        Raw(version.data(), 4);
        U32(0);
    }
    void U8(uint8_t v) { m_bytes.push_back(v); }
    // The value is copied as it lies in memory, so the bytes follow the order of the machine that
    // runs the test.
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    // The length counts bytes, not characters, and no terminator follows: u"名前" is written as 4
    // and then four bytes, an empty text as a lone 0.
    void Text(const std::u16string& text) {
        U32(uint32_t(text.size() * 2));
        Raw(text.data(), text.size() * 2);
    }
    // Starts a material, bone or morph entry. The names are the same in each entry and are not
    // those of the fixture model, so a value that arrives at the right element was placed by its
    // position.
    void Names() {
        Text(u"名前");
        Text(u"name");
    }
    // One record without a motion: the materials' modes, the bones' display flags (every other bone
    // value derived from the flag) and the morphs' weights.
    void Record(const std::u16string& path, Platform::Float3 translation, uint32_t visible,
                const std::vector<uint8_t>& modes, const std::vector<uint32_t>& boneFlags,
                const std::vector<float>& weights) {
        // The record carries its own model name, which differs from the name inside the fixture's
        // PMX file. The question put to the user quotes this one.
        Text(u"モデル");
        Text(path);
        // An identity matrix with the translation in its last row: {1, 2, 3} ends the sixteen
        // floats with 1, 2, 3, 1. The translation's x, y and z are reached by index from the
        // address of x.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                F32(row == 3 && column < 3 ? (&translation.x)[column] : row == column ? 1.0f : 0.0f);
        U32(visible);
        U32(uint32_t(modes.size()));
        // The count written above comes from the vector and not from a model, so a record can hold
        // more or fewer entries than its PMX file has.
        for (uint8_t mode : modes) {
            Names();
            U8(mode);
            U32(0);
        }
        U32(uint32_t(boneFlags.size()));
        for (uint32_t flag : boneFlags) {
            Names();
            U32(flag);
            // Four floats of rotation, of unit length since 0.36 + 0.64 = 1, then three of
            // translation. The translation's x repeats the flag: a bone stored with flag 6 must
            // come back with x = 6, which shows that both fields were read from the same entry.
            for (float v : {0.0f, 0.0f, 0.6f, 0.8f, float(flag), 2.0f, 3.0f})
                F32(v);
            // The bone's IK state is among these zeros. A bone that the file does not mention has
            // IK on, so a 0 read back must have come from the record.
            U32(0);
            U32(0);
        }
        U32(uint32_t(weights.size()));
        for (float weight : weights) {
            Names();
            F32(weight);
            U32(0);
        }
        U32(0); // block
        U32(0); // no motion
        U32(0); // block
    }
    // Closes the document. The index is written unchecked, which lets a test store an active model
    // that does not exist.
    void End(uint32_t activeIndex, uint32_t frame) {
        U32(activeIndex);
        U32(frame);
        U32(0);
    }
    // Refers to the writer's own buffer, so it must not outlive the writer, and further writes
    // change it.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    void Raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    std::vector<uint8_t> m_bytes;
};

// Answers the missing-model question from a script and records what it was asked.
class CScriptedQuestion : public IModelFileQuestion {
public:
    // The answers must not be empty, or the first question throws. The choices may be, as long as
    // no answer leads to the file dialog.
    CScriptedQuestion(std::vector<uint32_t> answers, std::vector<CString> choices)
        : m_answers(std::move(answers)), m_choices(std::move(choices)) {}
    // The last answer repeats once the script runs out: with {Retry, Ignore} the third question
    // gets Ignore as well. The text is noted first, so the size is at least 1 when the index is
    // taken. As extra questions are answered without complaint, tests compare the number asked.
    uint32_t AskAbortRetryIgnore(const CString& text) override {
        asked.push_back(text);
        return m_answers.at(std::min(asked.size(), m_answers.size()) - 1);
    }
    // Choices do not repeat, unlike answers: one dialog more than scripted makes at() throw. An
    // empty string plays the cancelled dialog. The filter and the extension are checked at each
    // call, so a changed dialog fails any test that reaches it.
    CString ChooseFileToOpen(const CString& filter, const CString& extension) override {
        EXPECT_EQ(filter, CString(u"PMX Files(*.pmx)|*.pmx|X Files(*.x)|*.x|All Files(*.*)|*.*||"));
        EXPECT_EQ(extension, CString(u".x"));
        return m_choices.at(chosen++);
    }
    std::vector<CString> asked;
    // Index of the next choice, and so also the number of dialogs opened.
    size_t chosen = 0;

private:
    std::vector<uint32_t> m_answers;
    std::vector<CString> m_choices;
};

// Gives each test its own folder for model files and documents, and one reader that several loads
// of a test may share. Because m_file is reused, its GetRecords and GetAbortedModelPath tell of
// the latest save or load, and must be checked before the next one starts.
class FileVKDTest : public ::testing::Test {
protected:
    // Writes the fixture model afresh at each call, so calling it again with the same name
    // restores a file that was deleted, resized or replaced in the meantime.
    CString ModelFile(const std::string& name) {
        const fs::path path = m_folder.Path() / name;
        WriteBytes(path, PmxFixture::BuildModel(PmxFixture::SGlobals{}).Bytes());
        return ToCString(path);
    }
    // Names a file in the test's folder without creating it.
    CString PathOf(const std::string& name) const { return ToCString(m_folder.Path() / name); }

    // Stores a model (loaded from path, or a placeholder for an empty path) and gives its state values
    // that follow from seed. Storing may move the models stored before: reach them through the order.
    static void AddModel(CDocData& doc, const CString& path, uint32_t seed, bool withMotion) {
        CStatus status;
        CDocModel model;
        // With an empty path no file is loaded, so the model has no materials, bones or morphs.
        // The loops below then do nothing, while placement, visibility and motion are still set.
        if (!path.IsEmpty()) {
            EXPECT_TRUE(model.GetModelFile().LoadFile(path, &status));
        }

        // The document keeps its models and their order apart, so the handle has to be added to
        // the order as a second step. The pointer is taken from the handle after both.
        CDocModelHandle handle;
        EXPECT_TRUE(doc.AddModel(std::move(model), &handle, &status));
        EXPECT_TRUE(doc.AddModelHandle(handle, nullptr, &status));
        CDocModel* m = handle.Get(&status);
        // Must come before the loops below, because they fill the entries they find and add none.
        EXPECT_TRUE(m->InitElements(&status));
        const float s = float(seed);
        // Rotation and translation together fill more of the matrix than either would, so a
        // swapped row or column shows. Seed 2 turns by 1 radian about Y and then moves by (2, 4,
        // -2).
        m->GetPlacement() = Platform::MatrixMultiply(Platform::MatrixRotationY(0.5f * s),
                                                     Platform::MatrixTranslation(s, 2 * s, -s));
        m->GetVisible() = seed % 2;
        auto& modes = m->GetMaterials().GetModes();
        // Neighbouring materials get different modes, and so do the same materials under another
        // seed: seed 1 gives the two materials 1 and 2, seed 2 gives them 2 and 0.
        for (uint32_t i = 0; i < modes.GetCount(); ++i)
            modes.GetAt(i)->GetMode() = (i + seed) % 3;
        auto& bones = m->GetBones().GetBoneMatrices();
        // Each field follows from both the bone's index and the seed, so entries that slip by one
        // bone or one model are seen. Bone 2 under seed 1 gets flag 3, translation (2, 1, -1) and
        // IK on, since (2 + 1) % 2 = 1.
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            DocData::CBoneMatrix& b = *bones.GetAt(i);
            *b.GetDisplayFlag() = i + seed;
            *b.GetPoseRotation() = Platform::QuaternionRotationRollPitchYaw(0.1f * s, 0.2f * float(i), 0.3f);
            *b.GetPoseTranslation() = {float(i), s, -0.5f * float(i)};
            *b.GetIKEnabled() = (i + seed) % 2;
        }
        auto& weights = m->GetMorfs().GetWeights();
        // Steps of 0.125 are exact in a float, so the weights can be compared with plain equality.
        // Morph 8 under seed 2 gets 1 + 2 = 3.
        for (uint32_t i = 0; i < weights.GetCount(); ++i)
            weights.GetAt(i)->GetWeight() = 0.125f * float(i) + s;
        // One track with one key is the least motion that has something to read back. Its frame
        // gives away the seed: seed 1 puts the key at frame 10.
        if (withMotion) {
            DocData::CDocMotionsBone track;
            std::strcpy(track.GetName(), "bone");
            DocData::CVMDMotionBone key;
            key.GetFrame() = 10 * seed;
            // The rotation's last element is w, so this is the identity quaternion.
            key.GetRotation()[3] = 1.0f;
            EXPECT_TRUE(track.GetBoneKeys().Add(key, nullptr, &status));
            EXPECT_TRUE(m->GetMotions().GetBoneTracks().Add(track, nullptr, &status));
        }
    }

    // Compares what AddModel sets, apart from the motion. Placement and poses are compared bit by
    // bit, so a value that was recomputed or rounded on the way fails. The ASSERT lines leave this
    // function alone and not the calling test, and they keep the loops from indexing past the
    // shorter of two lists.
    static void ExpectSameState(CDocModel& loaded, CDocModel& saved) {
        EXPECT_EQ(std::memcmp(Stored(loaded.GetPlacement()).m, Stored(saved.GetPlacement()).m, 64), 0);
        EXPECT_EQ(loaded.GetVisible(), saved.GetVisible());
        const auto& modes = loaded.GetMaterials().GetModes();
        ASSERT_EQ(modes.GetCount(), saved.GetMaterials().GetModes().GetCount());
        for (uint32_t i = 0; i < modes.GetCount(); ++i)
            EXPECT_EQ(modes.GetAt(i)->GetMode(), saved.GetMaterials().GetModes().GetAt(i)->GetMode());
        const auto& bones = loaded.GetBones().GetBoneMatrices();
        ASSERT_EQ(bones.GetCount(), saved.GetBones().GetBoneMatrices().GetCount());
        for (uint32_t i = 0; i < bones.GetCount(); ++i) {
            const DocData::CBoneMatrix& a = *bones.GetAt(i);
            const DocData::CBoneMatrix& b = *saved.GetBones().GetBoneMatrices().GetAt(i);
            EXPECT_EQ(*a.GetDisplayFlag(), *b.GetDisplayFlag());
            EXPECT_EQ(*a.GetIKEnabled(), *b.GetIKEnabled());
            EXPECT_EQ(std::memcmp(a.GetPoseTranslation(), b.GetPoseTranslation(), 12), 0);
            // The rotations are stored into plain floats first, which gives the comparison 16
            // bytes of known layout.
            Platform::Float4 ra, rb;
            Platform::StoreFloat4(&ra, *a.GetPoseRotation());
            Platform::StoreFloat4(&rb, *b.GetPoseRotation());
            EXPECT_EQ(std::memcmp(&ra, &rb, 16), 0);
        }
        const auto& weights = loaded.GetMorfs().GetWeights();
        ASSERT_EQ(weights.GetCount(), saved.GetMorfs().GetWeights().GetCount());
        for (uint32_t i = 0; i < weights.GetCount(); ++i)
            EXPECT_EQ(weights.GetAt(i)->GetWeight(), saved.GetMorfs().GetWeights().GetAt(i)->GetWeight());
    }

    // The index must be one the order has: the status is dropped here, and the callers use the
    // pointer without a check.
    static CDocModel* ModelAt(CDocData& doc, uint32_t i) {
        CStatus status;
        return doc.GetModelAt(i, &status);
    }

    // The question is set at each call, also to null. A load without one therefore never turns to
    // the script of an earlier load, which may no longer exist.
    BOOL Load(const std::vector<uint8_t>& bytes, CDocData& doc, CStatus* pStatus,
              IModelFileQuestion* q = nullptr) {
        m_file.SetQuestion(q);
        return m_file.LoadDocumentFromMemory(bytes.data(), uint32_t(bytes.size()), &doc, pStatus);
    }

    // Declared before m_file and so destroyed after it, which keeps the folder in place for as
    // long as the reader lives.
    CTempFolder m_folder;
    CFileVKD m_file;
};

// The save and the load use separate CFileVKD objects, so nothing can reach the loaded document
// except through the file on disk.
TEST_F(FileVKDTest, SavedDocumentLoadsBackWithEveryEditedState) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, true);
    AddModel(saved, ModelFile("b.pmx"), 2, false);
    // Neither value is the 0 that an empty document stores, so a load that forgets them cannot
    // pass.
    saved.GetActiveModelIndex() = 1;
    saved.GetFrame() = 123;
    CStatus status;
    const CString path = PathOf("scene.vkd");
    ASSERT_TRUE(CFileVKD().SaveDocument(path, &saved, &status));

    CDocData loaded;
    CFileVKD file;
    ASSERT_TRUE(file.LoadDocument(path, &loaded, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(loaded.GetModelOrder().GetCount(), 2u);
    EXPECT_EQ(loaded.GetActiveModelIndex(), 1u);
    EXPECT_EQ(loaded.GetFrame(), 123u);
    ExpectSameState(*ModelAt(loaded, 0), *ModelAt(saved, 0));
    ExpectSameState(*ModelAt(loaded, 1), *ModelAt(saved, 1));
    EXPECT_EQ(ModelAt(loaded, 1)->GetModelFile().GetPath(), PathOf("b.pmx"));

    // The motion came back as the model's VMD body, linked for the document to build its tracks.
    CDocModel& moving = *ModelAt(loaded, 0);
    EXPECT_EQ(moving.GetMotions().GetSourceLink(), &moving.GetMotionFile());
    const auto& keys = moving.GetMotionFile().GetBoneKeys();
    ASSERT_EQ(keys.GetCount(), 1u);
    // The name and frame 10 come from the track that AddModel made with seed 1. They show that the
    // document's tracks, and not an earlier motion file, were turned into the embedded body.
    EXPECT_STREQ(keys.GetAt(0)->name, "bone");
    EXPECT_EQ(keys.GetAt(0)->frame, 10u);
    EXPECT_EQ(ModelAt(loaded, 1)->GetMotionFile().GetBoneKeys().GetCount(), 0u);
    ASSERT_EQ(file.GetRecords().size(), 2u);
    EXPECT_EQ(file.GetRecords()[0].hasMotion, 1u);
    EXPECT_EQ(file.GetRecords()[1].hasMotion, 0u);
    // Loaded elements are linked to their own model and ready to pose.
    EXPECT_EQ(moving.GetBones().GetSourceBones(&status), &moving.GetModelFile().GetBones());
    EXPECT_EQ(moving.GetBones().GetUpdateOrder().GetCount(), FixtureBones);
}

// A reader that shows its progress learns every record's name and path before it reads the first
// model, reads one model a step, and ends with the document LoadDocument reads; a failing record
// leaves the file free for the next load.
TEST_F(FileVKDTest, ModelsReadOneAtATimeGiveTheDocumentOfOneLoad) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, true);
    AddModel(saved, ModelFile("b.pmx"), 2, false);
    saved.GetActiveModelIndex() = 1;
    saved.GetFrame() = 7;
    CStatus status;
    const CString path = PathOf("scene.vkd");
    ASSERT_TRUE(CFileVKD().SaveDocument(path, &saved, &status));
    // Reduces a document to the bytes it saves as, so that one comparison covers everything a save
    // writes. A string is used because it compares directly.
    const auto bytesOf = [](CDocData& doc) {
        FileUtil::CFileMemory memory;
        CStatus saving;
        EXPECT_TRUE(CFileVKD().SaveDocumentToMemory(memory, &doc, &saving));
        return std::string(reinterpret_cast<const char*>(memory.GetData()), size_t(memory.GetLength()));
    };

    CDocData stepped;
    CFileVKD file;
    ASSERT_TRUE(file.BeginLoad(path, &stepped, &status)) << std::hex << status.GetStatus();
    ASSERT_EQ(file.GetFileRecords().size(), 2u);
    EXPECT_EQ(file.GetFileRecords()[1].name, CString(u"テストモデル"));
    EXPECT_EQ(file.GetFileRecords()[1].path, PathOf("b.pmx"));
    // BeginLoad leaves the document without models. Each successful step below then adds exactly
    // one, so a caller can count its progress from the order.
    EXPECT_EQ(stepped.GetModelOrder().GetCount(), 0u);
    for (uint32_t record = 0; record < 2; ++record) {
        EXPECT_EQ(file.GetNextRecord(), record);
        ASSERT_TRUE(file.LoadNextModel(&status)) << std::hex << status.GetStatus();
        EXPECT_EQ(stepped.GetModelOrder().GetCount(), record + 1);
    }
    // With both records read there is no next model, so the call fails, yet the load stays open
    // for EndLoad. The status holds that refusal and is cleared before EndLoad reports into it.
    EXPECT_FALSE(file.LoadNextModel(&status));
    status.Clear();
    ASSERT_TRUE(file.EndLoad(&status)) << std::hex << status.GetStatus();
    CDocData whole;
    ASSERT_TRUE(CFileVKD().LoadDocument(path, &whole, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(bytesOf(stepped), bytesOf(whole));

    // The second model's file is gone: without a question the load stops there.
    fs::remove(m_folder.Path() / "b.pmx");
    CDocData partial;
    ASSERT_TRUE(file.BeginLoad(path, &partial, &status));
    ASSERT_TRUE(file.LoadNextModel(&status));
    // A failed step ends the whole load, unlike the step past the last record above: the file goes
    // idle, its record list is emptied and EndLoad has nothing left to finish.
    EXPECT_FALSE(file.LoadNextModel(&status));
    status.Clear();
    EXPECT_EQ(file.GetMode(), uint32_t(FileUtil::CFileBase::ModeIdle));
    EXPECT_TRUE(file.GetFileRecords().empty());
    EXPECT_FALSE(file.EndLoad(&status));
    status.Clear();
    // Puts the deleted model back. The same reader object is used again, to show that the failed
    // load left nothing behind in it.
    ModelFile("b.pmx");
    CDocData again;
    EXPECT_TRUE(file.LoadDocument(path, &again, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(bytesOf(again), bytesOf(whole));
}

// A motion is embedded when the motions element has any track, even one without keys, or a
// visibility key.
TEST_F(FileVKDTest, MotionIsEmbeddedWhenAnyTrackExists) {
    const CString model = ModelFile("a.pmx");
    const struct {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*fill)(DocData::CDocMotions&);
        uint32_t hasMotion;
    } cases[] = {
        {"nothing", [](DocData::CDocMotions&) {}, 0},
        {"bone track without keys",
         [](DocData::CDocMotions& m) {
             CStatus s;
             EXPECT_TRUE(m.GetBoneTracks().Add(DocData::CDocMotionsBone(), nullptr, &s));
         },
         1},
        {"morph track without keys",
         [](DocData::CDocMotions& m) {
             CStatus s;
             EXPECT_TRUE(m.GetMorfTracks().Add(DocData::CDocMotionsMorf(), nullptr, &s));
         },
         1},
        {"visibility key",
         [](DocData::CDocMotions& m) {
             CStatus s;
             EXPECT_TRUE(m.GetModelTrack().GetKeys().Add({}, nullptr, &s));
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDocData doc;
        // Added without a motion, so whatever fill does is all the motions element holds.
        AddModel(doc, model, 1, false);
        c.fill(ModelAt(doc, 0)->GetMotions());
        FileUtil::CFileMemory memory;
        CStatus status;
        ASSERT_TRUE(m_file.SaveDocumentToMemory(memory, &doc, &status));
        // After a save the records describe what was written. The load below replaces them with
        // what was read, and the flag must be the same from both sides.
        EXPECT_EQ(m_file.GetRecords().at(0).hasMotion, c.hasMotion);
        const std::vector<uint8_t> bytes(memory.GetData(), memory.GetData() + memory.GetLength());
        CDocData loaded;
        ASSERT_TRUE(Load(bytes, loaded, &status));
        EXPECT_EQ(m_file.GetRecords().at(0).hasMotion, c.hasMotion);
    }
}

// Pins the bytes of the frame round the records: 4 for the mark, 4 for the version, 4 zeros and 4
// for the record count make 16, then the active index, the frame and a closing zero add 12, which
// gives 28.
TEST_F(FileVKDTest, EmptyDocumentIsTwentyEightBytes) {
    CDocData doc;
    FileUtil::CFileMemory memory;
    CStatus status;
    ASSERT_TRUE(m_file.SaveDocumentToMemory(memory, &doc, &status));
    const std::vector<uint8_t> expected = {'V', 'K', 'D', ' ', 0, 5, 8, 0, 0, 0, 0, 0, 0, 0,
                                           0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(memory.GetLength(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(memory.GetData(), memory.GetData() + memory.GetLength()), expected);
}

TEST_F(FileVKDTest, OldestVersionsStorePlacementsTenTimesSmaller) {
    const struct {
        std::vector<uint8_t> version; // revision, build, minor, major
        float scale;
    } cases[] = {
        {{9, 0, 0, 0}, 10}, {{1, 0, 0, 0}, 10}, {{0, 1, 0, 0}, 1}, {{0, 5, 8, 0}, 1}, {{0, 0, 0, 1}, 1}};
    for (const auto& c : cases) {
        CVkdWriter w(c.version);
        w.U32(1);
        // An empty path makes the record a placeholder, which still gets its placement, so no
        // model file is needed here.
        w.Record(u"", {1, 2, 3}, 1, {}, {}, {});
        w.End(0, 0);
        CDocData doc;
        CStatus status;
        ASSERT_TRUE(Load(w.Bytes(), doc, &status));
        const Platform::Float4x4 m = Stored(ModelAt(doc, 0)->GetPlacement());
        EXPECT_EQ(m.m[3][0], 1 * c.scale);
        EXPECT_EQ(m.m[3][1], 2 * c.scale);
        EXPECT_EQ(m.m[3][2], 3 * c.scale);
        // The scale applies to the translation alone. Multiplying the whole matrix would turn
        // these elements into 10.
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[0][0], 1.0f);
    }
}

// Sections whose counts differ from the model's PMX file (it changed after the save): the model keeps
// one entry per PMX record, and the fields after each section still land where they belong.
TEST_F(FileVKDTest, SectionCountsThatDifferFromTheModelKeepTheModelsCounts) {
    const CString model = ModelFile("m.pmx");
    // Two records make 0 and 1 the valid indices. An index one past the end and the largest 32-bit
    // value both fall back to the first model.
    const struct {
        uint32_t storedActive;
        uint32_t active;
    } cases[] = {{1, 1}, {2, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) {
        CVkdWriter w;
        w.U32(2);
        // Three modes are stored for 2 materials, two bones for 4 and ten weights for 9, so both a
        // surplus and a shortage are covered. The surplus has to be read and dropped, or the next
        // section would start in the middle of an entry.
        w.Record(model.Str(), {4, 5, 6}, 0, {2, 1, 2}, {5, 6}, {0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f});
        w.Record(u"", {7, 8, 9}, 1, {}, {3}, {});
        w.End(c.storedActive, 42);
        CDocData doc;
        CStatus status;
        ASSERT_TRUE(Load(w.Bytes(), doc, &status)) << std::hex << status.GetStatus();
        EXPECT_EQ(doc.GetActiveModelIndex(), c.active);
        EXPECT_EQ(doc.GetFrame(), 42u);

        CDocModel& m = *ModelAt(doc, 0);
        EXPECT_EQ(m.GetVisible(), 0u);
        const auto& modes = m.GetMaterials().GetModes();
        ASSERT_EQ(modes.GetCount(), FixtureMaterials);
        EXPECT_EQ(modes.GetAt(0)->GetMode(), 2u);
        EXPECT_EQ(modes.GetAt(1)->GetMode(), 1u);
        const auto& bones = m.GetBones().GetBoneMatrices();
        ASSERT_EQ(bones.GetCount(), FixtureBones);
        EXPECT_EQ(*bones.GetAt(1)->GetDisplayFlag(), 6u);
        // The x was written from the flag, 6, so the pose belongs to the same entry as the flag
        // checked above.
        EXPECT_EQ(bones.GetAt(1)->GetPoseTranslation()->x, 6.0f);
        EXPECT_EQ(*bones.GetAt(1)->GetIKEnabled(), 0u);
        EXPECT_EQ(*bones.GetAt(2)->GetDisplayFlag(), 0u); // not in the file: defaults
        EXPECT_EQ(*bones.GetAt(2)->GetIKEnabled(), 1u);
        EXPECT_EQ(m.GetBones().GetUpdateOrder().GetCount(), FixtureBones);
        const auto& weights = m.GetMorfs().GetWeights();
        ASSERT_EQ(weights.GetCount(), FixtureMorfs);
        // The ninth stored weight is 8 * 0.5 = 4. The tenth, 4.5, has no morph to go to.
        EXPECT_EQ(weights.GetAt(8)->GetWeight(), 4.0f);

        // The placeholder after it read its own record, and its bone entry went nowhere.
        CDocModel& placeholder = *ModelAt(doc, 1);
        EXPECT_TRUE(placeholder.GetModelFile().GetPath().IsEmpty());
        EXPECT_EQ(Stored(placeholder.GetPlacement()).m[3][0], 7.0f);
        EXPECT_EQ(placeholder.GetBones().GetBoneMatrices().GetCount(), 0u);

        // The record info keeps the counts found in the file, 3, 2 and 10, and not the model's 2,
        // 4 and 9.
        const SVKDRecordInfo& record = m_file.GetRecords().at(0);
        EXPECT_EQ(record.materialCount, 3u);
        EXPECT_EQ(record.boneCount, 2u);
        EXPECT_EQ(record.morfCount, 10u);
        EXPECT_EQ(record.loaded, 1u);
        EXPECT_EQ(m_file.GetRecords().at(1).loaded, 0u);
    }
}

// The record in the middle is the one in trouble, and it carries a motion. If an answer left any
// of its bytes unread, the third model would come back with the wrong state.
TEST_F(FileVKDTest, AnswersToAMissingModelKeepEveryRecordOnItsModel) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, false);
    AddModel(saved, ModelFile("gone.pmx"), 2, true);
    AddModel(saved, ModelFile("c.pmx"), 3, false);
    const CString replacement = ModelFile("replacement.pmx");
    CStatus status;
    FileUtil::CFileMemory memory;
    ASSERT_TRUE(CFileVKD().SaveDocumentToMemory(memory, &saved, &status));
    const std::vector<uint8_t> bytes(memory.GetData(), memory.GetData() + memory.GetLength());
    // Deleted after the save and not before, because AddModel has to load the file to fill the
    // model.
    fs::remove(m_folder.Path() / "gone.pmx");
    const CString question = u"\"テストモデル\"のモデルファイル読み込みでエラーが発生しました。";

    // A cancelled dialog returns an empty path, and the question is then put again. That is why
    // that case needs two answers and counts two questions, while a retry with a usable file is
    // settled after one.
    const struct {
        const char* name;
        std::vector<uint32_t> answers;
        std::vector<CString> choices;
        BOOL loads;
        uint32_t questions;
        bool secondLoaded;
    } cases[] = {
        {"ignore", {IModelFileQuestion::AnswerIgnore}, {}, 1, 1, false},
        {"abort", {IModelFileQuestion::AnswerAbort}, {}, 0, 1, false},
        {"retry with another file", {IModelFileQuestion::AnswerRetry}, {replacement}, 1, 1, true},
        {"cancelled dialog, then ignore",
         {IModelFileQuestion::AnswerRetry, IModelFileQuestion::AnswerIgnore},
         {CString()},
         1,
         2,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedQuestion q(c.answers, c.choices);
        CDocData doc;
        const BOOL loaded = Load(bytes, doc, &status, &q);
        ASSERT_EQ(loaded, c.loads);
        EXPECT_EQ(q.asked.size(), c.questions);
        EXPECT_EQ(q.asked.at(0), question);
        // The failure names the model file it was, so that the user can be told which.
        EXPECT_EQ(m_file.GetAbortedModelPath(), c.loads ? CString() : PathOf("gone.pmx"));
        if (!c.loads) {
            // Abort passes on the failure of the model file itself, with its reason, instead of a
            // status of its own.
            EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
            EXPECT_EQ(status.GetHResult(), uint32_t(Platform::HResultFileNotFound));
            EXPECT_EQ(doc.GetModelOrder().GetCount(), 1u); // what was added before stays
            continue;
        }
        ASSERT_EQ(doc.GetModelOrder().GetCount(), 3u);
        ExpectSameState(*ModelAt(doc, 0), *ModelAt(saved, 0));
        ExpectSameState(*ModelAt(doc, 2), *ModelAt(saved, 2));
        CDocModel& second = *ModelAt(doc, 1);
        // An ignored model stays in the order as a placeholder with no path and no bones, so the
        // models after it keep their index. A retried one takes the path of the file the user
        // chose.
        EXPECT_EQ(second.GetModelFile().GetPath(), c.secondLoaded ? replacement : CString());
        EXPECT_EQ(second.GetBones().GetBoneMatrices().GetCount(), c.secondLoaded ? FixtureBones : 0u);
        EXPECT_EQ(second.GetMotionFile().GetBoneKeys().GetCount(), 1u); // its motion was consumed
    }
    CDocData doc;
    EXPECT_FALSE(Load(bytes, doc, &status, nullptr)); // nobody to ask: as abort
    EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
    EXPECT_EQ(m_file.GetAbortedModelPath(), PathOf("gone.pmx"));
}

// The conversion drops a drive letter with its colon and turns backslashes into slashes. Relative
// paths, paths already in this form and the empty path keep their meaning.
TEST_F(FileVKDTest, WindowsPathsAreConvertedAndFoundIgnoringCase) {
    const struct {
        std::u16string stored, converted;
    } paths[] = {{u"C:\\Users\\me\\model.pmx", u"/Users/me/model.pmx"},
                 {u"d:/x.pmx", u"/x.pmx"},
                 {u"models\\m.pmx", u"models/m.pmx"},
                 {u"/home/me/m.pmx", u"/home/me/m.pmx"},
                 {u"", u""}};
    for (const auto& p : paths)
        EXPECT_EQ(PathFromDocumentFile(p.stored), CString(p.converted));

    fs::create_directory(m_folder.Path() / "Models");
    const fs::path real = m_folder.Path() / "Models" / "Miku.pmx";
    WriteBytes(real, PmxFixture::BuildModel(PmxFixture::SGlobals{}).Bytes());
    // The stored path differs from the disk in three ways at once: a drive letter, backslashes and
    // the case of its last two parts. The temporary folder's own part keeps its case.
    std::u16string stored = u"C:" + Platform::Utf8ToUtf16((m_folder.Path() / "MODELS" / "MIKU.PMX").string());
    std::replace(stored.begin(), stored.end(), u'/', u'\\');
    CVkdWriter w;
    w.U32(1);
    w.Record(stored, {0, 0, 0}, 1, {}, {}, {});
    w.End(0, 0);
    CDocData doc;
    CStatus status;
    ASSERT_TRUE(Load(w.Bytes(), doc, &status)) << std::hex << status.GetStatus();
    // The record stores no bones, so these four can have come from nowhere but the model file that
    // was found.
    EXPECT_EQ(ModelAt(doc, 0)->GetModelFile().GetBones().GetCount(), FixtureBones);
    // The record info shows the path as the document has it, drive letter included. The converted
    // and matched path goes to the model.
    EXPECT_EQ(m_file.GetRecords().at(0).path, CString(stored));
    EXPECT_EQ(ModelAt(doc, 0)->GetModelFile().GetPath(), ToCString(real)) << "kept as spelt on the disk";
}

// Loads a document without reading any model file: each one is refused as a failed open (so the user
// is asked), and counted.
class CCountingVKD : public CFileVKD {
public:
    // Counts the calls, refused ones included, so 0 means that the load never got as far as a
    // model file.
    uint32_t loads = 0;
    uint32_t failure = 0; // the status each model load fails with; 0 loads the model
protected:
    BOOL LoadModelFile(CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        ++loads;
        // A set failure returns before the base class is called, so the model file is not opened.
        if (failure != 0)
            return ErrorReturn(pStatus, failure);
        return CFileVKD::LoadModelFile(model, path, limits, pStatus);
    }
};

// The models of a document read that have a model file: the others are the placeholders of records
// left out.
uint32_t LoadedModels(CDocData& doc) {
    // The order's count would not do, as a record left out still holds its place there: two models
    // read and one ignored give 3 in the order and 2 here.
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < doc.GetModelOrder().GetCount(); ++i) {
        CStatus status;
        loaded += doc.GetModelAt(i, &status)->GetModelFile().GetPath().IsEmpty() ? 0 : 1;
    }
    return loaded;
}

// The records' count, then that many records naming the path.
std::vector<uint8_t> DocumentOf(uint32_t records, const CString& path) {
    // The sections are left empty, which keeps large counts cheap: a record without a path takes
    // 106 bytes, so 40,000 of them with the 28 bytes round them make 4,240,028.
    CVkdWriter w;
    w.U32(records);
    for (uint32_t i = 0; i < records; ++i)
        w.Record(path.Str(), {0, 0, 0}, 1, {}, {}, {});
    w.End(0, 0);
    return w.Bytes();
}

TEST_F(FileVKDTest, DocumentsBeyondTheirBoundsAreRefusedBeforeAnyModelIsLoaded) {
    // The bound is on records and not on files to open, so records without any path are refused as
    // well. 257 has to stay above CFileVKD::MaxModels for the second case to mean anything.
    const struct {
        const char* name;
        uint32_t records;
        CString path;
    } refused[] = {
        {"40,000 empty records", 40000, CString()},
        {"257 models", 257, ModelFile("small.pmx")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = DocumentOf(c.records, c.path);
        CCountingVKD file;
        CDocData doc;
        CStatus status;
        EXPECT_FALSE(file.LoadDocumentFromMemory(bytes.data(), uint32_t(bytes.size()), &doc, &status));
        EXPECT_EQ(status.GetStatus(), StatusTooLarge);
        EXPECT_EQ(status.GetHResult(), HResultTooManyModels);
        // No load was tried and no model was added, so the count is checked before the first
        // record takes effect.
        EXPECT_EQ(file.loads, 0u);
        EXPECT_EQ(doc.GetModelOrder().GetCount(), 0u);
    }

    // The bound itself is still accepted. The last model is looked at for its bones below, which a
    // mere placeholder would not have.
    const std::vector<uint8_t> bytes = DocumentOf(CFileVKD::MaxModels, ModelFile("small.pmx"));
    CCountingVKD file;
    CDocData doc;
    CStatus status;
    ASSERT_TRUE(file.LoadDocumentFromMemory(bytes.data(), uint32_t(bytes.size()), &doc, &status))
        << std::hex << status.GetStatus();
    EXPECT_EQ(doc.GetModelOrder().GetCount(), CFileVKD::MaxModels);
    EXPECT_EQ(ModelAt(doc, CFileVKD::MaxModels - 1)->GetBones().GetBoneMatrices().GetCount(), FixtureBones);
}

// Reads the small fixture model in place of any model file whose length passes the limits of its
// read, and notes the length each read was accepted at; a file that does not pass is refused as a
// load of its own would refuse it, before any of it is read.
class CStandInVKD : public CFileVKD {
public:
    // Sets the workers before any load can begin. With 0 the model files are read on the thread
    // that runs the load.
    CStandInVKD(CString standIn, uint32_t workers) : m_standIn(std::move(standIn)) {
        SetReadAheadWorkers(workers);
    }
    // Joins the workers while this object is still whole. The members below are destroyed before
    // the base destructor runs, so a worker still inside the override by then would use a dead
    // mutex and list.
    ~CStandInVKD() override { AbandonLoad(); }
    // Sorted because workers come to their reads in no fixed order, and without that the
    // comparison would depend on timing. The result is a copy, taken under the lock.
    std::vector<uint64_t> Accepted() {
        std::lock_guard lock(m_mutex);
        std::sort(m_accepted.begin(), m_accepted.end());
        return m_accepted;
    }

protected:
    BOOL LoadModelFile(CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        {
            // The lock covers the note and not the read, so that workers can still read side by
            // side.
            std::lock_guard lock(m_mutex);
            m_accepted.push_back(limits.acceptedLength);
        }
        // Throws if the file does not exist, so this class suits tests whose model files are all
        // present.
        const uint64_t length = fs::file_size(Platform::Utf16ToUtf8(path.Str()));
        // The length has to pass both bounds: the one this read was given and the one for any
        // single file. An 800 MB file accepted at 800 MB passes and the small model is read in its
        // place. One byte over MaxLoadFileLength does not pass, so the base class gets the real
        // path and refuses it.
        const bool passes = length <= std::min(limits.acceptedLength, FileUtil::MaxLoadFileLength);
        return CFileVKD::LoadModelFile(model, passes ? m_standIn : path, limits, pStatus);
    }

private:
    CString m_standIn;
    std::mutex m_mutex;
    std::vector<uint64_t> m_accepted;
};

// The model files are counted in record order; the one that would take them past 2 GB together is
// not read but asked about, told why, and a retry's file takes the room its model file leaves.
TEST_F(FileVKDTest, TheModelFileThatTakesTheSumPastItsBoundIsAskedAboutNotRead) {
    constexpr uint64_t MB = 1000 * 1000;
    // Lengthens the file without writing any data, so hundreds of megabytes cost almost nothing to
    // set up.
    const auto sparse = [&](const std::string& name, uint64_t length) {
        const CString path = ModelFile(name);
        fs::resize_file(m_folder.Path() / name, length);
        return path;
    };
    // One byte over the bound for a single file, so it is refused for its own length and not for
    // the sum.
    const CString big = sparse("big.pmx", 800 * MB),
                  huge = sparse("huge.pmx", FileUtil::MaxLoadFileLength + 1);
    const CString middle = sparse("middle.pmx", 600 * MB), small = ModelFile("small.pmx");
    // The records name their models "モデル".
    const CString plain = u"\"モデル\"のモデルファイル読み込みでエラーが発生しました。";
    // The second line is what tells the user that the sum was the reason. A file that is too long
    // by itself gets the plain question.
    const CString overTheSum = plain + u"\nシーンのモデルファイルは合わせて2 GBまでです。";
    // Two files of 800 MB make 1600 MB and fit, and a third would make 2400. In the retry case 600
    // MB still gives 2200, so the question comes again, and the small file then fits. The files
    // refused for the sum are absent from the accepted lengths, as their reads never start. The
    // oversized file does appear there but adds nothing to the sum, so both files after it fit.
    const struct {
        const char* name;
        std::vector<CString> records;
        std::vector<uint32_t> answers;
        std::vector<CString> choices;
        std::vector<CString> asked;
        uint32_t models;
        std::vector<uint64_t> accepted; // the lengths the reads were given, in order of length
    } cases[] = {
        {"three of 800 MB: the third is left out",
         {big, big, big},
         {IModelFileQuestion::AnswerIgnore},
         {},
         {overTheSum},
         2,
         {800 * MB, 800 * MB}},
        {"a retry that does not fit either, then one that does",
         {big, big, big},
         {IModelFileQuestion::AnswerRetry, IModelFileQuestion::AnswerRetry},
         {middle, small},
         {overTheSum, overTheSum},
         3,
         {fs::file_size(m_folder.Path() / "small.pmx"), 800 * MB, 800 * MB}},
        {"a file no load reads counts for nothing",
         {huge, big, big},
         {IModelFileQuestion::AnswerIgnore},
         {},
         {plain},
         2,
         {800 * MB, 800 * MB, FileUtil::MaxLoadFileLength + 1}},
    };
    // The expectations are the same with 0 and with 3 workers: reading ahead must not change which
    // file is refused or what is asked.
    for (const auto& c : cases)
        for (const uint32_t workers : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
            CVkdWriter w;
            w.U32(uint32_t(c.records.size()));
            for (const CString& record : c.records)
                w.Record(record.Str(), {0, 0, 0}, 1, {}, {}, {});
            w.End(0, 0);
            // Declared before the file that points at it, and so still alive when the file is
            // destroyed.
            CScriptedQuestion question(c.answers, c.choices);
            CStandInVKD file(small, workers);
            file.SetQuestion(&question);
            CDocData doc;
            CStatus status;
            const std::vector<uint8_t>& bytes = w.Bytes();
            ASSERT_TRUE(file.LoadDocumentFromMemory(bytes.data(), uint32_t(bytes.size()), &doc, &status))
                << std::hex << status.GetStatus();
            EXPECT_EQ(question.asked, c.asked);
            EXPECT_EQ(LoadedModels(doc), c.models);
            EXPECT_EQ(file.Accepted(), c.accepted);
        }
}

// A model load fails with a fatal code, but the user decides what becomes of it. The counter
// watches for fatal codes raised meanwhile, and neither answer may cause one.
TEST_F(FileVKDTest, AFailureTheUserPassesOverIsNotFatal) {
    const std::vector<uint8_t> bytes = DocumentOf(2, ModelFile("a.pmx"));
    for (const uint32_t answer : {IModelFileQuestion::AnswerIgnore, IModelFileQuestion::AnswerAbort}) {
        SCOPED_TRACE(answer);
        test::CFatalCounter fatal;
        CScriptedQuestion question({answer}, {});
        CCountingVKD file;
        // Makes each model load fail with this code, as if memory had run out while reading.
        file.failure = StatusFatalNoMemory;
        file.SetQuestion(&question);
        CDocData doc;
        CStatus status;
        const BOOL loaded = file.LoadDocumentFromMemory(bytes.data(), uint32_t(bytes.size()), &doc, &status);
        if (answer == IModelFileQuestion::AnswerIgnore) {
            EXPECT_TRUE(loaded);
            // Both records name the one file: the answer for it holds for the second.
            EXPECT_EQ(question.asked.size(), 1u);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(status.GetStatus(), StatusFatalNoMemory) << "Abort hands the failure on";
            status.Clear();
        }
        EXPECT_TRUE(fatal.codes.empty());
    }
}

// Restores the working directory when it goes.
class CWorkingDirectory {
public:
    // The working directory belongs to the whole process, so it is given back in the destructor.
    // That also happens when an ASSERT leaves the test early. The previous folder is noted before
    // the change.
    explicit CWorkingDirectory(const fs::path& folder) : m_previous(fs::current_path()) {
        fs::current_path(folder);
    }
    ~CWorkingDirectory() { fs::current_path(m_previous); }

private:
    fs::path m_previous;
};

TEST_F(FileVKDTest, RelativePathsAreTakenFromTheDocumentsFolderAndSavedAbsolute) {
    fs::create_directories(m_folder.Path() / "scene" / "Models");
    const fs::path model = m_folder.Path() / "scene" / "Models" / "Miku.pmx";
    WriteBytes(model, PmxFixture::BuildModel(PmxFixture::SGlobals{}).Bytes());
    const fs::path document = m_folder.Path() / "scene" / "scene.vkd";
    // The stored path is relative, uses a backslash and differs in case from "Models/Miku.pmx" on
    // disk.
    WriteBytes(document, DocumentOf(1, CString(u"models\\MIKU.pmx")));

    // From none of these folders does "models/MIKU.pmx" lead to the file; inside Models it would
    // mean Models/Models. A load that went by the working directory would therefore fail in all
    // three.
    for (const fs::path& cwd : {fs::path("/"), m_folder.Path(), model.parent_path()}) {
        SCOPED_TRACE(cwd.string());
        CWorkingDirectory inside(cwd);
        CDocData doc;
        CStatus status;
        ASSERT_TRUE(m_file.LoadDocument(ToCString(document), &doc, &status))
            << std::hex << status.GetStatus();
        EXPECT_EQ(ModelAt(doc, 0)->GetModelFile().GetPath(), ToCString(model));
    }

    // A model opened by a relative path is saved with the absolute one.
    CDocData doc;
    {
        // The working directory is restored before the save, so the save cannot arrive at the
        // right path by joining the relative one to the folder of that moment.
        CWorkingDirectory inside(m_folder.Path());
        AddModel(doc, CString(u"scene/models/miku.PMX"), 1, false);
    }
    FileUtil::CFileMemory memory;
    CStatus status;
    ASSERT_TRUE(m_file.SaveDocumentToMemory(memory, &doc, &status));
    EXPECT_EQ(m_file.GetRecords().at(0).path, ToCString(model));
}

// A document written by this system from a model whose motion was built by import (as opening a
// motion does) loads and saves back byte for byte: loading builds the tracks the save writes.
TEST_F(FileVKDTest, LoadingAndSavingAgainKeepsEveryMotion) {
    CDocData doc;
    AddModel(doc, ModelFile("a.pmx"), 1, false);
    AddModel(doc, ModelFile("b.pmx"), 2, false);
    for (uint32_t m = 0; m < 2; ++m) {
        MMDFileUtil::CFileVMD& vmd = ModelAt(doc, m)->GetMotionFile();
        vmd.Reset(CString(u"テストモデル"));
        CStatus status;
        // Fifty keys at frames 0, 3 and so on up to 3 * 49 = 147. The names go round, giving the
        // first model 5 tracks and the second 6, so motions that are swapped between the models
        // show in the track counts.
        for (uint32_t k = 0; k < 50; ++k) {
            MMDFileUtil::CFileVMD::STMotionBone key{};
            std::snprintf(key.name, sizeof key.name, "bone%u", k % (5 + m));
            key.frame = 3 * k;
            key.position[0] = float(k);
            key.rotation[3] = 1;
            ASSERT_TRUE(vmd.GetBoneKeys().Add(key, nullptr, &status));
        }
        // The motion goes through its own file form and back before the tracks are built, so they
        // come from a body that was read and not from the keys added by hand.
        FileUtil::CFileMemory motion;
        ASSERT_TRUE(vmd.SaveToMemory(motion, &status));
        ASSERT_TRUE(vmd.LoadFromMemory(motion.GetData(), uint32_t(motion.GetLength()), &status));
        ASSERT_TRUE(ModelAt(doc, m)->InitMotions(&status));
    }
    FileUtil::CFileMemory memory;
    CStatus status;
    ASSERT_TRUE(m_file.SaveDocumentToMemory(memory, &doc, &status));
    const std::vector<uint8_t> saved(memory.GetData(), memory.GetData() + memory.GetLength());

    CDocData loaded;
    ASSERT_TRUE(Load(saved, loaded, &status));
    for (uint32_t m = 0; m < 2; ++m) {
        const DocData::CDocMotions& motion = ModelAt(loaded, m)->GetMotions();
        ASSERT_EQ(motion.GetBoneTracks().GetCount(),
                  ModelAt(doc, m)->GetMotions().GetBoneTracks().GetCount());
        // The last key's frame: a motion cut short by even one key would end earlier.
        EXPECT_EQ(motion.GetLastFrame(), 147u);
    }
    FileUtil::CFileMemory again;
    // Comparing two saves catches what the checks above do not look at, such as a changed order of
    // tracks or keys.
    ASSERT_TRUE(m_file.SaveDocumentToMemory(again, &loaded, &status));
    EXPECT_EQ(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetLength()), saved);
}

// The first model has a motion and the second is a placeholder, so the cuts fall inside the
// embedded motion and inside a record without a file as well as in the plain fields.
TEST_F(FileVKDTest, TruncationAtEveryOffsetFailsWithoutCrash) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, true);
    AddModel(saved, CString(), 2, false);
    CStatus status;
    FileUtil::CFileMemory memory;
    ASSERT_TRUE(CFileVKD().SaveDocumentToMemory(memory, &saved, &status));
    const std::vector<uint8_t> bytes(memory.GetData(), memory.GetData() + memory.GetLength());
    // Starts with no bytes at all and ends one byte short of the whole. Even the last field is
    // thus required, though it comes after all the models.
    for (size_t size = 0; size < bytes.size(); ++size) {
        // A new document for each cut, because a failed load keeps the models it had already
        // added.
        CDocData doc;
        CStatus truncated;
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(size));
        ASSERT_FALSE(Load(part, doc, &truncated)) << size;
        EXPECT_TRUE(IsFailureCode(truncated.GetStatus())) << size;
        // A short file is an ordinary failure to report, and must not be raised to a fatal one.
        EXPECT_FALSE(IsFatalCode(truncated.GetStatus())) << size;
    }
    // The whole document loads, so the failures above were due to the cuts and not to the bytes
    // themselves.
    CDocData doc;
    EXPECT_TRUE(Load(bytes, doc, &status));
}

TEST_F(FileVKDTest, FailedSaveLeavesTheOldFileUntouched) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, true);
    const CString path = PathOf("scene.vkd");
    CStatus status;
    ASSERT_TRUE(CFileVKD().SaveDocument(path, &saved, &status));
    const std::string before = ReadFileBytes(m_folder.Path() / "scene.vkd");

    CDocData broken; // its order names a model that no store holds
    // A good model comes first in the order, so the broken document is not simply empty or bad
    // from its first entry on.
    AddModel(broken, ModelFile("b.pmx"), 2, false);
    ASSERT_TRUE(broken.AddModelHandle(CDocModelHandle(), nullptr, &status));
    EXPECT_FALSE(CFileVKD().SaveDocument(path, &broken, &status));
    EXPECT_TRUE(IsFailureCode(status.GetStatus()));
    EXPECT_EQ(ReadFileBytes(m_folder.Path() / "scene.vkd"), before);
    // Counts what the failed save left in the folder, since an unchanged document alone would not
    // reveal a stray file next to it.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_folder.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u); // a.pmx, b.pmx, scene.vkd: no temporary file is left behind

    FileUtil::CFileMemory memory;
    EXPECT_FALSE(CFileVKD().SaveToMemory(memory, &status)); // no document attached
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
}

// Loads model files as CFileVKD does and lets none finish before `together` loads have begun, which
// loads one after another reach only when the gate gives up on them after a minute.
class CGatedVKD : public CFileVKD {
public:
    // With `together` at 2 the first load waits for a second to begin, and both then go on.
    // Reading one file at a time would hold it for the whole minute.
    explicit CGatedVKD(uint32_t together) : m_together(together) {}
    // The workers use the mutex and the condition below, so they have to be joined before those
    // are destroyed.
    ~CGatedVKD() override { AbandonLoad(); }
    // Loads begun since this object was made. The count is not reset between documents, so a test
    // that loads twice must compare against an earlier reading.
    uint32_t Begun() {
        std::lock_guard lock(m_mutex);
        return m_begun;
    }
    uint32_t Running() {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    // The highest number of reads that were inside the override together; 2 or more proves that
    // they overlapped.
    uint32_t MostAtOnce() {
        std::lock_guard lock(m_mutex);
        return m_mostAtOnce;
    }

protected:
    BOOL LoadModelFile(CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        {
            // The lock is held while the counts change and is let go by the wait, so that others
            // can enter. The condition looks at the loads begun and not at those running: that
            // number never falls, so once the gate has opened it stays open for later loads.
            std::unique_lock lock(m_mutex);
            ++m_begun;
            m_mostAtOnce = std::max(m_mostAtOnce, ++m_running);
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_begun >= m_together; });
        }
        // Read without the lock, or the loads would follow one another after all.
        const BOOL loaded = CFileVKD::LoadModelFile(model, path, limits, pStatus);
        std::lock_guard lock(m_mutex);
        --m_running;
        return loaded;
    }

private:
    const uint32_t m_together;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_begun = 0, m_running = 0, m_mostAtOnce = 0;
};

// Also used on documents whose load was aborted: the models added up to then still make a document
// that can be saved and compared.
std::string SavedBytes(CDocData& doc) {
    FileUtil::CFileMemory memory;
    CStatus status;
    EXPECT_TRUE(CFileVKD().SaveDocumentToMemory(memory, &doc, &status));
    return std::string(reinterpret_cast<const char*>(memory.GetData()), size_t(memory.GetLength()));
}

// The third record has no model file but does have a motion, so the reader must keep models read
// ahead matched to their records across a gap.
TEST_F(FileVKDTest, RecordsReadAheadSideBySideGiveTheDocumentOfOneLoad) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, true);
    AddModel(saved, ModelFile("b.pmx"), 2, false);
    AddModel(saved, CString(), 3, true);
    AddModel(saved, ModelFile("c.pmx"), 4, true);
    saved.GetActiveModelIndex() = 1;
    saved.GetFrame() = 7;
    CStatus status;
    const CString path = PathOf("scene.vkd");
    ASSERT_TRUE(CFileVKD().SaveDocument(path, &saved, &status));
    // Sets no workers itself and serves as the standard for both the saved bytes and the record
    // infos.
    CFileVKD reference;
    CDocData alone;
    ASSERT_TRUE(reference.LoadDocument(path, &alone, &status)) << std::hex << status.GetStatus();

    // The gate lets no read finish until a second has begun, so the overlap checked below does not
    // hang on how fast the machine is.
    CGatedVKD file(2);
    file.SetReadAheadWorkers(3);
    CDocData ahead;
    ASSERT_TRUE(file.LoadDocument(path, &ahead, &status)) << std::hex << status.GetStatus();
    EXPECT_GE(file.MostAtOnce(), 2u) << "the model files were read one after another";
    EXPECT_EQ(file.Begun(), 3u) << "each model file once, none for the record without one";
    EXPECT_EQ(SavedBytes(ahead), SavedBytes(alone));
    ASSERT_EQ(file.GetRecords().size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SVKDRecordInfo& read = file.GetRecords()[i];
        const SVKDRecordInfo& expected = reference.GetRecords()[i];
        EXPECT_EQ(read.name, expected.name);
        EXPECT_EQ(read.path, expected.path);
        // Gathered into one vector so that a mismatch prints all five values of the record
        // together.
        EXPECT_EQ(std::vector<uint32_t>(
                      {read.materialCount, read.boneCount, read.morfCount, read.hasMotion, read.loaded}),
                  std::vector<uint32_t>({expected.materialCount, expected.boneCount, expected.morfCount,
                                         expected.hasMotion, expected.loaded}));
    }
    EXPECT_EQ(file.GetRecords()[2].loaded, 0u);
    EXPECT_EQ(file.GetRecords()[3].hasMotion, 1u);
}

// The user is asked about each failed load as the reader comes to its record, whenever the load ran.
TEST_F(FileVKDTest, LoadsReadAheadThatFailedAreAskedAboutInRecordOrderAsWithoutThem) {
    CDocData saved;
    AddModel(saved, ModelFile("a.pmx"), 1, false);
    AddModel(saved, ModelFile("gone1.pmx"), 2, true);
    AddModel(saved, ModelFile("gone2.pmx"), 3, false);
    AddModel(saved, ModelFile("d.pmx"), 4, true);
    const CString replacement = ModelFile("replacement.pmx");
    CStatus status;
    const CString path = PathOf("scene.vkd");
    ASSERT_TRUE(CFileVKD().SaveDocument(path, &saved, &status));
    fs::remove(m_folder.Path() / "gone1.pmx");
    fs::remove(m_folder.Path() / "gone2.pmx");

    // In the first case a.pmx loads, gone1 becomes a placeholder and gone2 ends the load, which
    // leaves 2 models and gone2 as the aborted path. The abort at the first question leaves just
    // a.pmx. The retry goes through to all 4 records, the ignored one included.
    const struct {
        const char* name;
        std::vector<uint32_t> answers;
        std::vector<CString> choices;
        BOOL loads;
        uint32_t models;
        CString aborted;
    } cases[] = {
        {"ignore, then abort",
         {IModelFileQuestion::AnswerIgnore, IModelFileQuestion::AnswerAbort},
         {},
         0,
         2,
         PathOf("gone2.pmx")},
        {"retry with another file, then ignore",
         {IModelFileQuestion::AnswerRetry, IModelFileQuestion::AnswerIgnore},
         {replacement},
         1,
         4,
         CString()},
        {"abort at the first", {IModelFileQuestion::AnswerAbort}, {}, 0, 1, PathOf("gone1.pmx")},
    };
    // Everything a caller can observe of one load, copied out because the reader, the question and
    // the document end with the lambda.
    struct SOutcome {
        BOOL loaded = 0;
        uint32_t status = 0, hresult = 0;
        size_t asked = 0, chosen = 0;
        CString aborted;
        uint32_t models = 0;
        std::string bytes;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds each object anew per run, so that the script starts from its first answer and no
        // state passes from one run to the next.
        const auto load = [&](uint32_t workers) {
            CScriptedQuestion question(c.answers, c.choices);
            CFileVKD file;
            file.SetQuestion(&question);
            file.SetReadAheadWorkers(workers);
            CDocData doc;
            CStatus loading;
            SOutcome outcome;
            outcome.loaded = file.LoadDocument(path, &doc, &loading);
            outcome.status = loading.GetStatus();
            outcome.hresult = loading.GetHResult();
            loading.Clear();
            outcome.asked = question.asked.size();
            outcome.chosen = question.chosen;
            outcome.aborted = file.GetAbortedModelPath();
            outcome.models = doc.GetModelOrder().GetCount();
            outcome.bytes = SavedBytes(doc);
            return outcome;
        };
        // The run without workers is checked against the table first. The run with workers is then
        // compared to it field by field, so the two ways of loading cannot drift apart unseen.
        const SOutcome alone = load(0);
        EXPECT_EQ(alone.loaded, c.loads);
        // The script repeats its last answer, so this equality is what shows that no question was
        // put beyond those planned.
        EXPECT_EQ(alone.asked, c.answers.size());
        EXPECT_EQ(alone.models, c.models);
        EXPECT_EQ(alone.aborted, c.aborted);
        const SOutcome ahead = load(4);
        EXPECT_EQ(ahead.loaded, alone.loaded);
        EXPECT_EQ(ahead.status, alone.status);
        EXPECT_EQ(ahead.hresult, alone.hresult);
        EXPECT_EQ(ahead.asked, alone.asked);
        EXPECT_EQ(ahead.chosen, alone.chosen);
        EXPECT_EQ(ahead.aborted, alone.aborted);
        EXPECT_EQ(ahead.models, alone.models);
        EXPECT_EQ(ahead.bytes, alone.bytes);
    }
}

TEST_F(FileVKDTest, AnAbandonedLoadJoinsItsWorkersAndFreesWhatTheyRead) {
    const CString path = PathOf("scene.vkd");
    WriteBytes(m_folder.Path() / "scene.vkd", DocumentOf(6, ModelFile("a.pmx")));
    // The first model cannot finish before a second read has begun, so by the time LoadNextModel
    // returns a worker has started on a record that the reader has not reached.
    CGatedVKD file(2);
    file.SetReadAheadWorkers(3);
    CDocData doc;
    CStatus status;
    ASSERT_TRUE(file.BeginLoad(path, &doc, &status)) << std::hex << status.GetStatus();
    ASSERT_TRUE(file.LoadNextModel(&status)) << std::hex << status.GetStatus();
    file.AbandonLoad();
    // Zero straight after the call, without waiting: AbandonLoad does not return while a worker is
    // still reading.
    EXPECT_EQ(file.Running(), 0u);
    // How far the workers had got depends on timing, so the number is noted and not tested. It can
    // no longer grow, as the workers are gone.
    const uint32_t begun = file.Begun();
    EXPECT_EQ(doc.GetModelOrder().GetCount(), 1u);
    EXPECT_EQ(file.GetMode(), uint32_t(FileUtil::CFileBase::ModeIdle));
    EXPECT_TRUE(file.GetFileRecords().empty());
    // With no load open the step is refused as a wrong state, and not as the failure of some model
    // file.
    EXPECT_FALSE(file.LoadNextModel(&status));
    EXPECT_EQ(status.GetStatus(), StatusWrongState);
    status.Clear();

    // The next load reads every file again, and only its own.
    CDocData again;
    ASSERT_TRUE(file.LoadDocument(path, &again, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(again.GetModelOrder().GetCount(), 6u);
    // Six records give six reads though they all name one file. A result kept from the abandoned
    // load would make it fewer, a worker left over from it more.
    EXPECT_EQ(file.Begun(), begun + 6);
}

// Renames the prepared file over the model file just before the first model file is read, as when
// another program replaces it while the scene opens.
class CReplacingVKD : public CFileVKD {
public:
    // Takes the prepared file, which the rename uses up, and the path it is to replace. Each
    // object can therefore do this once.
    CReplacingVKD(fs::path replacement, fs::path model)
        : m_replacement(std::move(replacement)), m_model(std::move(model)) {}
    ~CReplacingVKD() override { AbandonLoad(); }

protected:
    BOOL LoadModelFile(CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        // Other workers that arrive here wait until the rename is done, so none of them can read
        // the old file. The swap still comes after the lengths were counted, as that happens
        // before any read is started.
        std::call_once(m_replaced, [&] { fs::rename(m_replacement, m_model); });
        return CFileVKD::LoadModelFile(model, path, limits, pStatus);
    }

private:
    fs::path m_replacement, m_model;
    std::once_flag m_replaced;
};

// Every record names the one model file, which grows to 1 GB after it was counted: it is refused as
// changed before any of it is read, and asked about once, for the first record; the answer holds for
// every other record naming it.
TEST_F(FileVKDTest, AModelFileThatGrewAfterItWasCountedIsRefusedAsChangedUnreadAndAskedAboutOnce) {
    constexpr uint32_t Records = 8;
    // The counted file is the small fixture model, so at 1 GB its replacement is far from the
    // length that was accepted.
    constexpr uint64_t Replaced = 1000 * 1000 * 1000;
    const CString small = ModelFile("small.pmx");
    const CString other = ModelFile("other.pmx");
    const std::vector<uint8_t> bytes = DocumentOf(Records, small);
    // The second line gives the reason, as in the question about the sum. The user learns that the
    // file changed and is not just unreadable.
    const CString question = u"\"モデル\"のモデルファイル読み込みでエラーが発生しました。\n"
                             u"読み込みの間にファイルが変わりました。";
    const struct {
        const char* name;
        uint32_t answer;
        BOOL loads;
        uint32_t models; // loaded, of the records' models
    } cases[] = {
        {"abort", IModelFileQuestion::AnswerAbort, 0, 0},
        {"ignore: every record is left out", IModelFileQuestion::AnswerIgnore, 1, 0},
        {"retry with another file: every record reads it", IModelFileQuestion::AnswerRetry, 1, Records},
    };
    for (const auto& c : cases)
        for (const uint32_t workers : {0u, 4u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
            // Both files are made again for each round, because the round before renamed the large
            // file over small.pmx and left no replacement behind.
            ModelFile("small.pmx");
            ModelFile("replacement.pmx");
            fs::resize_file(m_folder.Path() / "replacement.pmx", Replaced);
            // One choice for eight records: a second dialog would run past the script and throw.
            CScriptedQuestion asked({c.answer}, {other});
            CReplacingVKD file(m_folder.Path() / "replacement.pmx", m_folder.Path() / "small.pmx");
            file.SetQuestion(&asked);
            file.SetReadAheadWorkers(workers);
            CDocData doc;
            CStatus status;
            // The counter covers the whole process, so a difference is taken round the load. The
            // allowance of a hundredth, 10 MB, leaves room for the small models.
            const uint64_t readBefore = MvTest::BytesReadByProcess();
            EXPECT_EQ(file.LoadDocumentFromMemory(bytes.data(), uint32_t(bytes.size()), &doc, &status),
                      c.loads);
            // Not one of its bytes was read for any record: the whole file would have been read eight times.
            EXPECT_LT(MvTest::BytesReadByProcess() - readBefore, Replaced / 100);
            EXPECT_EQ(asked.asked, std::vector<CString>{question});
            // The file is chosen once and then serves all eight records, as the model count below
            // confirms for the retry.
            EXPECT_EQ(asked.chosen, c.answer == IModelFileQuestion::AnswerRetry ? 1u : 0u);
            EXPECT_EQ(LoadedModels(doc), c.models);
            if (c.loads) {
                EXPECT_EQ(doc.GetModelOrder().GetCount(), Records);
                continue;
            }
            EXPECT_EQ(status.GetStatus(), StatusOpenFailed);
            EXPECT_EQ(status.GetHResult(), uint32_t(FileUtil::HResultFileChanged));
            status.Clear();
            EXPECT_EQ(file.GetAbortedModelPath(), small);
        }
}

// The read of the held model file looks at a holding cancel wrapped round the one the load gave it.
class CHeldVKD : public CFileVKD {
public:
    // Takes the path whose read is to be held; reads of other files run as usual.
    explicit CHeldVKD(CString held) : m_held(std::move(held)) {}
    // A held read uses the members below, so the workers must be done before they are destroyed.
    ~CHeldVKD() override { AbandonLoad(); }
    // Waits until the read of the held file has set up its cancel, and without a time limit, so it
    // may be called only when that read is sure to begin. The reference is good for as long as
    // this object lives and the file is not read a second time.
    const CHoldingCancel& Holding() {
        std::unique_lock lock(m_mutex);
        m_made.wait(lock, [&] { return m_pHolding != nullptr; });
        return *m_pHolding;
    }

protected:
    BOOL LoadModelFile(CDocModel& model, const CString& path, const FileUtil::SLoadLimits& limits,
                       CStatus* pStatus) override {
        if (path != m_held)
            return CFileVKD::LoadModelFile(model, path, limits, pStatus);
        {
            std::lock_guard lock(m_mutex);
            // Kept in a member and not on the stack of the read, so that the test can still ask
            // after the load how often the cancel was looked at.
            m_pHolding = std::make_unique<CHoldingCancel>(limits.pCancel);
            m_made.notify_all();
        }
        // Passes the accepted length on unchanged and swaps the cancel alone, so the length check
        // goes as it would for any other read.
        return CFileVKD::LoadModelFile(
            model, path, FileUtil::SLoadLimits{limits.acceptedLength, m_pHolding.get()}, pStatus);
    }

private:
    const CString m_held;
    std::mutex m_mutex;
    std::condition_variable m_made;
    std::unique_ptr<CHoldingCancel> m_pHolding;
};

// A large record's read stops at the look after the cancel, on a worker as on the reader's thread,
// and nobody is asked about the model file it left unread.
TEST_F(FileVKDTest, ACancelStopsTheModelFileBeingReadAtItsNextPiece) {
    const CString large = ModelFile("large.pmx");
    // Sixteen pieces, so a read that stops at the piece after the cancel is easy to tell from one
    // that goes on to the end.
    fs::resize_file(m_folder.Path() / "large.pmx", 16 * FileUtil::LoadPieceBytes);
    CVkdWriter w;
    w.U32(3);
    // The large file is the first record. As models join the document in record order, none can be
    // added while it is held, which is why the order must be empty at the end.
    for (const CString& path : {large, ModelFile("b.pmx"), ModelFile("c.pmx")})
        w.Record(path.Str(), {0, 0, 0}, 1, {}, {}, {});
    w.End(0, 0);
    WriteBytes(m_folder.Path() / "scene.vkd", w.Bytes());
    const CString scene = PathOf("scene.vkd");
    const struct {
        const char* name;
        uint32_t workers;
        bool abandon; // else requested from another thread while the load runs
    } cases[] = {
        {"abandoned while a worker reads", 3, true},
        {"requested while a worker reads", 3, false},
        {"requested while the reader reads", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ignore would let the load carry on if the cancelled file were taken for a failed one,
        // and the question would then be on record.
        CScriptedQuestion question({IModelFileQuestion::AnswerIgnore}, {});
        CHeldVKD file(large);
        file.SetQuestion(&question);
        file.SetReadAheadWorkers(c.workers);
        CDocData doc;
        CStatus status;
        const uint64_t readBefore = MvTest::BytesReadByProcess();
        if (c.abandon) {
            ASSERT_TRUE(file.BeginLoad(scene, &doc, &status)) << std::hex << status.GetStatus();
            // Makes sure that a worker is in the middle of the large file; otherwise the load
            // might be abandoned before the read had begun.
            file.Holding().WaitUntilHolding();
            // Asked with no time to wait: the first record's model is still being read, so there
            // is nothing to hand over yet.
            EXPECT_FALSE(file.WaitForNextModel(0));
            file.AbandonLoad();
        } else {
            // LoadDocument keeps this thread busy until it ends, so the request has to come from
            // another one. It waits for the read to be held, which puts the cancel in the middle
            // of the file.
            std::thread requester([&] {
                file.Holding().WaitUntilHolding();
                file.RequestCancel();
            });
            // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not
            // been joined, which ends the program.
            EXPECT_FALSE(file.LoadDocument(scene, &doc, &status));
            requester.join();
            EXPECT_EQ(status.GetStatus(), StatusCancelled);
            status.Clear();
        }
        // One look is what finds the request. A second would mean that the read had carried on
        // after being told to stop.
        EXPECT_EQ(file.Holding().LooksAfterTheRequest(), 1u) << "the load went on after the cancel";
        // The first piece of the large file and the small ones; not the other fifteen pieces.
        EXPECT_LT(MvTest::BytesReadByProcess() - readBefore, 2 * FileUtil::LoadPieceBytes)
            << "pieces were read after the cancel";
        EXPECT_TRUE(question.asked.empty());
        // The two small files may have been read ahead by then, but their models wait for the
        // first record and are dropped with the load.
        EXPECT_EQ(doc.GetModelOrder().GetCount(), 0u);
        EXPECT_EQ(file.GetMode(), uint32_t(FileUtil::CFileBase::ModeIdle));
    }
}

} // namespace
} // namespace V7KFileUtil
