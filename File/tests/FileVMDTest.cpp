/*
 * Checks CFileVMD against motion files put together in memory, and against the .vmd files found in
 * the test data. CVmdBuilder appends raw fields in file order, Load hands the bytes to the class,
 * and Save gives back what it writes, so most checks come down to comparing two byte strings. The
 * section order is fixed: header, bone, morph, camera, light, self-shadow, then show/IK, each
 * section led by its 32-bit count. The builder checks nothing, which lets the tests write wrong
 * counts, cut files and frames out of range. Expected sizes and offsets rest on the record layouts
 * the builder writes, so a changed layout must be followed in the cut points too.
 */
#include "File/FileVMD.h"

#include "Platform/tests/TestData.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace MMDFileUtil {
namespace {

using Bytes = std::string;

// Builds VMD files byte by byte, as other tools write them.
class CVmdBuilder {
public:
    // The header takes 50 bytes: 25 of text, one terminator, four tail bytes and the 20-byte model
    // name. The terminator is written apart from the tail because the loader insists on the first
    // and accepts other values in the second.
    CVmdBuilder& Header(const char* modelName = "model", const char magicTail[5] = "\0\0\0\0") {
        Name("Vocaloid Motion Data 0002", 25);
        Raw("\0", 1);
        Raw(magicTail, 4);
        return Name(modelName, 20);
    }
    CVmdBuilder& Count(uint32_t n) { return U32(n); }
    // A bone record takes 15 + 4 + 7 * 4 + 64 = 111 bytes, a size the truncation test uses to land
    // inside the second record. Only x can be chosen; y and z stay 2 and 3, and the rotation is
    // the same for all keys.
    CVmdBuilder& Bone(const char* name, uint32_t frame, float x = 0, uint8_t curveByte = 20) {
        Name(name, 15).U32(frame).F32(x).F32(2).F32(3).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.9f);
        // Successive values make a shifted or shortened curve block show: with the default start
        // of 20, byte 63 holds 83.
        for (int i = 0; i < 64; ++i)
            U8(uint8_t(curveByte + i));
        return *this;
    }
    // Takes 15 + 4 + 4 = 23 bytes.
    CVmdBuilder& Morph(const char* name, uint32_t frame, float weight) {
        return Name(name, 15).U32(frame).F32(weight);
    }
    // Takes 4 + 7 * 4 + 24 + 4 + 1 = 61 bytes; the curve bytes run from 0 to 115 in steps of 5, so
    // that no two are alike.
    CVmdBuilder& Camera(uint32_t frame) {
        U32(frame).F32(45).F32(1).F32(2).F32(3).F32(0.5f).F32(0.25f).F32(0.125f);
        for (int i = 0; i < 24; ++i)
            U8(uint8_t(i * 5));
        return U32(30).U8(1);
    }
    CVmdBuilder& Light(uint32_t frame) {
        return U32(frame).F32(0.6f).F32(0.6f).F32(0.6f).F32(-0.5f).F32(-1).F32(0.5f);
    }
    CVmdBuilder& SelfShadow(uint32_t frame) { return U32(frame).U8(1).F32(0.0875f); }
    // The entry count is taken from the list and so always matches it; a test that needs a false
    // count writes the fields by hand with U32 and U8. A record takes 9 bytes plus 21 for each
    // entry.
    CVmdBuilder& ShowIK(uint32_t frame, uint8_t show, std::vector<std::pair<const char*, uint8_t>> entries) {
        U32(frame).U8(show).U32(uint32_t(entries.size()));
        for (const auto& [name, enabled] : entries)
            Name(name, 20).U8(enabled);
        return *this;
    }
    CVmdBuilder& U32(uint32_t v) { return Raw(&v, 4); }
    CVmdBuilder& U8(uint8_t v) { return Raw(&v, 1); }
    CVmdBuilder& F32(float v) { return Raw(&v, 4); }
    // The name's bytes, zero-padded to the field; a name as long as the field has no terminator.
    CVmdBuilder& Name(const char* name, size_t field) {
        // Starting from zeros gives the padding, and the minimum cuts a name longer than its
        // field. Because strlen stops at the first zero, data with zeros inside has to go through
        // Raw.
        Bytes padded(field, '\0');
        std::memcpy(padded.data(), name, std::min(field, std::strlen(name)));
        return Raw(padded.data(), field);
    }
    CVmdBuilder& Raw(const void* data, size_t size) {
        m_bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    // The reference lives only as long as the builder. Passing FullFixture().Get() straight into a
    // call works, since the temporary lasts until the full expression ends, but the reference must
    // not be kept beyond that.
    const Bytes& Get() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

private:
    Bytes m_bytes;
};

// A motion with every kind of record: two bone keys, a morph key, and one record of each other section.
CVmdBuilder FullFixture() {
    CVmdBuilder b;
    b.Header("\x83\x82\x83\x66\x83\x8b"); // "モデル" in code page 932
    b.Count(2).Bone("\x90\x65\x8e\x77", 0).Bone("center", 30, 1.5f);
    b.Count(1).Morph("\x82\xa0", 10, 0.75f);
    b.Count(2).Camera(0).Camera(0xFFFFFFFF);
    b.Count(1).Light(5);
    b.Count(1).SelfShadow(7);
    // The second entry name is exactly 20 bytes long and therefore has no terminator in its field.
    // The record at frame 40 has no entries, so a show/IK record of the bare 9 bytes is covered as
    // well.
    b.Count(2)
        .ShowIK(0, 1, {{"\x8d\xb6\x91\xab\x82\x68\x82\x6a", 1}, {"right-leg-IK-20bytes", 0}})
        .ShowIK(40, 0, {});
    return b;
}

BOOL Load(CFileVMD& vmd, const Bytes& bytes, CStatus* pStatus) {
    return vmd.LoadFromMemory(bytes.data(), uint32_t(bytes.size()), pStatus);
}

Bytes Save(CFileVMD& vmd) {
    FileUtil::CFileMemory file;
    CStatus status;
    // A failed save is reported here but does not stop the test; the caller still gets whatever
    // bytes the memory file holds.
    EXPECT_TRUE(vmd.SaveToMemory(file, &status)) << std::hex << status.GetStatus();
    return Bytes(reinterpret_cast<const char*>(file.GetData()), size_t(file.GetLength()));
}

Bytes ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, which then fails the caller's
    // comparison.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(FileVMD, EveryTestMotionSavesBackByteIdentical) {
    MV_REQUIRE_TESTDATA();
    int seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(MV_TESTDATA_DIR)) {
        if (entry.path().extension() != ".vmd")
            continue;
        ++seen;
        CFileVMD vmd;
        CStatus status;
        ASSERT_TRUE(vmd.LoadFile(CString(entry.path().u16string()), &status))
            << entry.path() << " status " << std::hex << status.GetStatus();
        EXPECT_TRUE(vmd.GetLoaded());
        EXPECT_EQ(Save(vmd), ReadWholeFile(entry.path())) << entry.path();
    }
    // Without a lower bound the test would pass on a folder in which no motion was found.
    EXPECT_GE(seen, 7);
}

TEST(FileVMD, EveryRecordKindRoundTripsByteIdentical) {
    const CVmdBuilder fixture = FullFixture();
    CFileVMD vmd;
    CStatus status;
    ASSERT_TRUE(Load(vmd, fixture.Get(), &status)) << std::hex << status.GetStatus();
    // The byte comparison alone would also hold if the loader mixed up fields and the writer mixed
    // them up the same way, so the checks below look at single fields by name.
    EXPECT_EQ(Save(vmd), fixture.Get());

    ASSERT_EQ(vmd.GetBoneKeys().GetCount(), 2u);
    const auto& bone = *vmd.GetBoneKeys().GetAt(1);
    // The length is given because a name that fills its field has no terminator to stop at.
    EXPECT_EQ(std::string(bone.name, 6), "center");
    EXPECT_EQ(bone.frame, 30u);
    EXPECT_EQ(bone.position[0], 1.5f);
    EXPECT_EQ(bone.rotation[3], 0.9f);
    EXPECT_EQ(bone.interpolation[63], 20 + 63);
    ASSERT_EQ(vmd.GetMorphKeys().GetCount(), 1u);
    EXPECT_EQ(vmd.GetMorphKeys().GetAt(0)->weight, 0.75f);
    ASSERT_EQ(vmd.GetCameraKeys().GetCount(), 2u);
    EXPECT_EQ(vmd.GetCameraKeys().GetAt(1)->frame, 0xFFFFFFFFu) << "carried sections take any frame";
    EXPECT_EQ(vmd.GetCameraKeys().GetAt(0)->viewAngle, 30u);
    EXPECT_EQ(vmd.GetCameraKeys().GetAt(0)->perspective, 1);
    EXPECT_EQ(vmd.GetLightKeys().GetAt(0)->direction[1], -1.0f);
    EXPECT_EQ(vmd.GetSelfShadowKeys().GetAt(0)->distance, 0.0875f);
    ASSERT_EQ(vmd.GetIKKeys().GetCount(), 2u);
    const auto& showIK = *vmd.GetIKKeys().GetAt(0);
    ASSERT_EQ(showIK.entries.GetCount(), 2u);
    EXPECT_EQ(std::string(showIK.entries.GetAt(1)->name, 20), "right-leg-IK-20bytes");
    EXPECT_EQ(showIK.entries.GetAt(0)->enabled, 1);
    EXPECT_EQ(vmd.GetIKKeys().GetAt(1)->show, 0);

    CFileVMD copy;
    copy = vmd;
    EXPECT_EQ(Save(copy), fixture.Get()) << "assignment copies every section";
}

TEST(FileVMD, MagicNeedsItsTerminatorButNotTheBytesAfterIt) {
    struct Case {
        const char* what;
        Bytes magic; // the first 30 bytes
        BOOL loads;
    };
    // The literals hold zeros, so each is built with an explicit length of 30. In the "no
    // terminator" case 29 visible characters and the literal's own closing zero make up the 30
    // bytes, which puts the character '0' at offset 25, where the terminator belongs.
    const Case cases[] = {
        {"zero padding", Bytes("Vocaloid Motion Data 0002\0\0\0\0\0", 30), 1},
        {"four non-zero bytes after the terminator", Bytes("Vocaloid Motion Data 0002\0JUNK", 30), 1},
        {"no terminator", Bytes("Vocaloid Motion Data 00020000", 30), 0},
        {"older version", Bytes("Vocaloid Motion Data file\0\0\0\0\0", 30), 0},
        {"other file", Bytes("PMX \0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 30), 0},
    };
    for (const Case& c : cases) {
        CVmdBuilder b;
        // Six zero counts complete a valid empty motion, so the magic is the only possible reason
        // for a refusal.
        b.Raw(c.magic.data(), 30).Name("m", 20).Count(0).Count(0).Count(0).Count(0).Count(0).Count(0);
        CFileVMD vmd;
        CStatus status;
        EXPECT_EQ(Load(vmd, b.Get(), &status), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(status.GetStatus(), StatusBadData) << c.what;
        } else {
            EXPECT_EQ(Save(vmd), b.Get()) << c.what << ": the header is kept as read";
        }
    }
}

TEST(FileVMD, FileEndingAfterACompleteSectionLoadsTheRestEmpty) {
    // Cut points: right after each section, and inside records and counts.
    CVmdBuilder b;
    b.Header();
    const size_t afterHeader = b.Size();
    b.Count(2).Bone("a", 0).Bone("b", 1);
    const size_t afterBones = b.Size();
    b.Count(1).Morph("m", 3, 0.5f);
    const size_t afterMorphs = b.Size();
    b.Count(1).Camera(0);
    const size_t afterCameras = b.Size();
    b.Count(1).Light(0);
    const size_t afterLights = b.Size();
    b.Count(1).SelfShadow(0);
    const size_t afterShadows = b.Size();
    b.Count(1).ShowIK(0, 1, {{"ik", 1}});
    const size_t whole = b.Size();

    struct Case {
        const char* what;
        size_t length;
        uint32_t expected; // status
        uint32_t morphs, cameras, lights, shadows, showIK;
    };
    // With a 50-byte header the sections end at 276, 303, 368, 400, 413 and 447. A file may stop
    // at any of these ends, but not before the bone section, as "header only" shows. The cut
    // inside a bone record falls at 50 + 4 + 111 + 50 = 215, fifty bytes into the second key.
    const Case cases[] = {
        {"whole file", whole, 0, 1, 1, 1, 1, 1},
        {"after the self-shadow section", afterShadows, 0, 1, 1, 1, 1, 0},
        {"after the light section", afterLights, 0, 1, 1, 1, 0, 0},
        {"after the camera section", afterCameras, 0, 1, 1, 0, 0, 0},
        {"after the morph section", afterMorphs, 0, 1, 0, 0, 0, 0},
        {"after the bone section", afterBones, 0, 0, 0, 0, 0, 0},
        {"header only", afterHeader, StatusShortRead, 0, 0, 0, 0, 0},
        {"inside the header", 40, StatusShortRead, 0, 0, 0, 0, 0},
        {"inside a bone record", afterHeader + 4 + 111 + 50, StatusShortRead, 0, 0, 0, 0, 0},
        {"inside the morph count", afterBones + 2, StatusShortRead, 0, 0, 0, 0, 0},
        {"inside a morph record", afterBones + 4 + 10, StatusShortRead, 0, 0, 0, 0, 0},
        {"inside an IK entry", whole - 3, StatusShortRead, 0, 0, 0, 0, 0},
        {"inside a show/IK record", afterShadows + 4 + 6, StatusShortRead, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CFileVMD vmd;
        CStatus status;
        // Loading a full motion first makes leftovers visible: its two camera keys would still be
        // counted if a file ending after the morph section did not clear them.
        ASSERT_TRUE(Load(vmd, FullFixture().Get(), &status)) << "a previous motion";
        const BOOL loaded = Load(vmd, b.Get().substr(0, c.length), &status);
        EXPECT_EQ(status.GetStatus(), c.expected) << c.what;
        // For refused files only the status is compared; the section counts in their rows are not
        // looked at.
        if (!loaded)
            continue;
        EXPECT_EQ(vmd.GetBoneKeys().GetCount(), 2u) << c.what;
        EXPECT_EQ(vmd.GetMorphKeys().GetCount(), c.morphs) << c.what;
        EXPECT_EQ(vmd.GetCameraKeys().GetCount(), c.cameras) << c.what;
        EXPECT_EQ(vmd.GetLightKeys().GetCount(), c.lights) << c.what;
        EXPECT_EQ(vmd.GetSelfShadowKeys().GetCount(), c.shadows) << c.what;
        EXPECT_EQ(vmd.GetIKKeys().GetCount(), c.showIK) << c.what;
    }
}

TEST(FileVMD, CountsBeyondTheFileFailWithoutAllocating) {
    struct Case {
        const char* what;
        CVmdBuilder file;
    };
    std::vector<Case> cases;
    cases.push_back({"bone count", CVmdBuilder().Header().Count(0xFFFFFFFF).Bone("a", 0)});
    cases.push_back({"morph count", CVmdBuilder().Header().Count(0).Count(0x7FFFFFFF)});
    cases.push_back({"bone count one too many", CVmdBuilder().Header().Count(2).Bone("a", 0)});
    CVmdBuilder ik;
    // Five empty sections lead to one show/IK record, whose frame and show byte are present but
    // whose claimed 4294967280 entries are not.
    ik.Header().Count(0).Count(0).Count(0).Count(0).Count(0).Count(1).U32(0).U8(1).U32(0xFFFFFFF0);
    cases.push_back({"IK entry count", ik});
    CVmdBuilder showIK;
    // 0x40000000 records of at least 9 bytes come to more than 9 GB, a size that no longer fits in
    // 32 bits.
    showIK.Header().Count(0).Count(0).Count(0).Count(0).Count(0).Count(0x40000000);
    cases.push_back({"show/IK count", showIK});
    for (Case& c : cases) {
        CFileVMD vmd;
        CStatus status;
        EXPECT_FALSE(Load(vmd, c.file.Get(), &status)) << c.what;
        EXPECT_EQ(status.GetStatus(), StatusShortRead) << c.what;
        EXPECT_FALSE(vmd.GetLoaded()) << c.what;
    }
}

TEST(FileVMD, EvaluatedFramesBeyondTheClockAreRefused) {
    const uint32_t limit = CFileVMD::MaxKeyFrame;
    // Pins the constant itself, so that changing it fails here and not only at the cases derived
    // from it.
    ASSERT_EQ(limit, 42949672u);
    struct Case {
        const char* what;
        CVmdBuilder file;
        BOOL loads;
    };
    // Takes the builder by value and returns the extended copy. The number passed must bring the
    // file to six sections: a bone section needs five more, a light section has three before it
    // and two after.
    const auto tail = [](CVmdBuilder b, int sections) {
        for (int i = 0; i < sections; ++i)
            b.Count(0);
        return b;
    };
    // Bone, morph and show/IK frames are held to the limit, with 42949672 accepted and 42949673
    // refused, while a light key may carry any frame.
    const Case cases[] = {
        {"bone at the limit", tail(CVmdBuilder().Header().Count(1).Bone("a", limit), 5), 1},
        {"bone beyond", tail(CVmdBuilder().Header().Count(1).Bone("a", limit + 1), 5), 0},
        {"morph beyond", tail(CVmdBuilder().Header().Count(0).Count(1).Morph("m", 0xFFFFFFFF, 1), 4), 0},
        {"show/IK beyond", tail(CVmdBuilder().Header(), 5).Count(1).ShowIK(limit + 1, 1, {}), 0},
        {"light anywhere", tail(tail(CVmdBuilder().Header(), 3).Count(1).Light(0xFFFFFFFF), 2), 1},
    };
    for (const Case& c : cases) {
        CFileVMD vmd;
        CStatus status;
        EXPECT_EQ(Load(vmd, c.file.Get(), &status), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(status.GetStatus(), StatusBadData) << c.what;
        }
    }
}

TEST(FileVMD, ResetWritesTheModelNameInCodePage932) {
    struct Case {
        const char16_t* name;
        Bytes expected; // the 20 bytes of the field
    };
    // A name of exactly 20 bytes fills the field without a terminator. In the last case "a" and
    // nine double-byte characters take 19 bytes; a tenth would need 21, so the final byte stays
    // zero and no half character is written.
    const Case cases[] = {
        {u"", Bytes(20, '\0')},
        {u"model", Bytes("model\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20)},
        {u"12345678901234567890", Bytes("12345678901234567890", 20)},
        {u"1234567890123456789012", Bytes("12345678901234567890", 20)},
        // Ten double-byte characters fill the field; an eleventh is cut whole.
        {u"初音ミク初音ミク初音ミ",
         Bytes("\x8f\x89\x89\xb9\x83\x7e\x83\x4e\x8f\x89\x89\xb9\x83\x7e\x83\x4e\x8f\x89\x89\xb9", 20)},
        {u"a初音ミク初音ミク初音ミ",
         Bytes("a\x8f\x89\x89\xb9\x83\x7e\x83\x4e\x8f\x89\x89\xb9\x83\x7e\x83\x4e\x8f\x89\0", 20)},
    };
    for (const Case& c : cases) {
        CFileVMD vmd;
        vmd.Reset(CString(c.name));
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(vmd.GetHeader()), 30),
                  Bytes("Vocaloid Motion Data 0002\0\0\0\0\0", 30));
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(vmd.GetHeader()) + 30, 20), c.expected);
    }
}

TEST(FileVMD, ResetAndMirror) {
    CFileVMD vmd;
    CStatus status;
    ASSERT_TRUE(Load(vmd, FullFixture().Get(), &status));
    vmd.MirrorBoneKeys();
    const auto& key = *vmd.GetBoneKeys().GetAt(1);
    // Mirroring negates x of the position and y and z of the rotation; the other components keep
    // their sign.
    EXPECT_EQ(key.position[0], -1.5f);
    EXPECT_EQ(key.position[1], 2.0f);
    EXPECT_EQ(key.rotation[0], 0.1f);
    EXPECT_EQ(key.rotation[1], -0.2f);
    EXPECT_EQ(key.rotation[2], -0.3f);
    EXPECT_EQ(key.rotation[3], 0.9f);
    vmd.MirrorBoneKeys();
    // The first key has x = 0, so the byte comparison also requires the sign of zero to come back.
    EXPECT_EQ(Save(vmd), FullFixture().Get()) << "mirroring twice restores the keys";

    vmd.Reset(CString(u"other"));
    EXPECT_FALSE(vmd.GetLoaded());
    // After Reset only the 50-byte header with the new name and six zero counts remain, 74 bytes
    // in all.
    EXPECT_EQ(Save(vmd),
              CVmdBuilder().Header("other").Count(0).Count(0).Count(0).Count(0).Count(0).Count(0).Get());
}

TEST(FileVMD, SaveFileWritesTheMotionAndLoadFileReadsIt) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "FileVMDTest";
    // An existing folder is accepted here, which matters because a failed ASSERT below leaves the
    // test before the folder is removed.
    std::filesystem::create_directories(folder);
    const CString path(folder.u16string() + u"/motion.vmd");
    CFileVMD vmd;
    CStatus status;
    ASSERT_TRUE(Load(vmd, FullFixture().Get(), &status));
    ASSERT_TRUE(vmd.SaveFile(path, &status)) << std::hex << status.GetStatus();
    EXPECT_EQ(ReadWholeFile(folder / "motion.vmd"), FullFixture().Get());
    CFileVMD again;
    ASSERT_TRUE(again.LoadFile(path, &status));
    EXPECT_EQ(again.GetPath(), path);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace MMDFileUtil
