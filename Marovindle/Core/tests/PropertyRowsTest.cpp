/*
 * Checks the rows that describe one material, bone or morph of a PMX model in a property list, and
 * the conversion of float colours to bytes. A test loads a model, often edits the record in
 * memory, lets a Build function fill rows and then finds single rows by their displayed name. A
 * successful build replaces the former rows, so one array serves several builds. The last test
 * goes through the document instead and counts how often the frame is told to update the pane.
 */
#include "Marovindle/Core/PropertyRows.h"

#include "Marovindle/Core/tests/Fakes.h"
#include "Platform/tests/TestData.h"

#include <gtest/gtest.h>

namespace Application {
namespace {

using MMDFileUtil::CFilePMX;

// Row hands out references into rows, so a result must be read before the next build refills the
// array.
class PropertyRows : public ::testing::Test {
protected:
    // Here rather than in Load: a skip inside a helper only leaves the helper, and the test went on.
    void SetUp() override { MV_REQUIRE_TESTDATA(); }

    void Load(const char* name) {
        // This local status hides the member of the same name, so the member only ever carries the
        // result of a build.
        CStatus status;
        ASSERT_TRUE(model.LoadFile(test::TestModel(name), &status)) << std::hex << status.GetStatus();
    }

    // The first row of the name after the row of the group name (a name such as "赤(R)" repeats).
    const CPropItem& Row(const char16_t* name, const char16_t* after = nullptr) {
        uint32_t i = 0;
        if (after) {
            while (i < rows.GetCount() && rows.GetAt(i)->name != after)
                ++i;
            // Steps past the group row itself, which lets Row(u"テクスチャ", u"テクスチャ") find the file
            // row inside the group of the same name. When no row has the group name, i ends at
            // count + 1, the search below does not run and the failure is reported.
            ++i;
        }
        for (; i < rows.GetCount(); ++i)
            if (rows.GetAt(i)->name == name)
                return *rows.GetAt(i);
        // The failure does not stop the test, so a row must still be returned. It is static
        // because the caller receives a reference.
        ADD_FAILURE() << "no row " << test::Utf8(name);
        static const CPropItem none;
        return none;
    }
    CString TextOf(const char16_t* name) { return Row(name).value.GetText(); }

    CFilePMX model;
    CVecArray<CPropItem> rows;
    CStatus status;
};

TEST(PropertyColours, ChannelsAreHeldToTheirRangeBeforeTheyAreTruncated) {
    const std::pair<float, uint32_t> cases[] = {
        {1.0f, 255}, {0.5f, 127}, {1.5f, 255}, {-0.2f, 0}, {0.0f, 0}, {0.25f, 63}, {std::nanf(""), 0},
    };
    // The scaled value is cut, not rounded: 0.5 * 255 is 127.5 and gives 127, 0.25 * 255 is 63.75
    // and gives 63. 1.5 and -0.2 are held to the ends of the range, and NaN counts as 0.
    for (const auto& [component, channel] : cases)
        EXPECT_EQ(ColourChannel(component), channel) << component;
    const float rgb[3] = {1.0f, 0.5f, -0.2f};
    // Red is the lowest byte: 1.0 gives FF, 0.5 gives 7F in the second byte and -0.2 gives 00 in
    // the third.
    EXPECT_EQ(ColourValue(rgb), 0x00007FFFu);
}

TEST_F(PropertyRows, EachRecordHasItsRowsAndAnIndexBeyondTheListFails) {
    Load("mmt_test_model.pmx");
    struct SCase {
        BOOL (*build)(CFilePMX&, uint32_t, CVecArray<CPropItem>*, CStatus*);
        uint32_t count;
        uint32_t rows;
    };
    const SCase cases[] = {
        {BuildMaterialRows, model.GetMaterials().GetCount(), 48},
        {BuildBoneRows, model.GetBones().GetCount(), 54},
    };
    for (const SCase& c : cases) {
        // The last valid index and the first invalid one are tried in turn. The failed build must
        // leave the rows of the successful one in place.
        ASSERT_TRUE(c.build(model, c.count - 1, &rows, &status));
        EXPECT_EQ(rows.GetCount(), c.rows);
        EXPECT_FALSE(c.build(model, c.count, &rows, &status));
        EXPECT_EQ(status.GetStatus(), StatusOutOfRange);
        EXPECT_EQ(rows.GetCount(), c.rows);
    }
    // Every row is read-only, groups hold 0 and depths step down one at a time.
    uint32_t depth = 0;
    // Walks the rows of the last case, the bone.
    for (uint32_t i = 0; i < rows.GetCount(); ++i) {
        const CPropItem& row = *rows.GetAt(i);
        EXPECT_EQ(row.enabled, 0u);
        // A row may be at most one level deeper than the row before it, but may return by several
        // levels: after depth 1, depth 2 passes and 3 fails.
        EXPECT_LE(row.depth, depth + 1) << test::Utf8(row.name);
        depth = row.depth;
        if (row.kind == CPropItem::KindGroup || row.kind == CPropItem::KindSubGroup) {
            EXPECT_EQ(row.value, CPropValue::Integer(0));
        }
    }
}

TEST_F(PropertyRows, MaterialColoursTexturesAndToons) {
    Load("mmt_test_model.pmx");
    // A reference into the model, so each edit below is seen by the next build.
    CFilePMX::CMaterial& material = *model.GetMaterials().GetAt(0);
    const float diffuse[4] = {1.0f, 0.5f, 1.5f, 0.75f};
    std::copy_n(diffuse, 4, material.GetDiffuse());
    material.GetTexture() = 0xFFFFFFFF;
    material.GetSphereTexture() = 0xFFFFFFFF;
    material.GetSharedToon() = 1;
    material.GetToon() = 0;
    ASSERT_TRUE(BuildMaterialRows(model, 0, &rows, &status));

    EXPECT_EQ(Row(u"拡散色(24bit)").kind, CPropItem::KindColour);
    // Blue 1.5 is held to FF, green 0.5 gives 7F and red 1.0 gives FF. The alpha of 0.75 has no
    // part in this number and shows in its own row as a float.
    EXPECT_EQ(Row(u"拡散色(24bit)").value, CPropValue::Unsigned(0x00FF7FFF));
    EXPECT_EQ(Row(u"非透過度(A)", u"拡散色(float値)").value, CPropValue::Real(0.75f));
    EXPECT_EQ(Row(u"非透過度(A)", u"拡散色(float値)").depth, 2u);
    EXPECT_EQ(Row(u"赤(R)", u"エッジ色(float値)").depth, 3u);
    EXPECT_EQ(Row(u"テクスチャ", u"テクスチャ").kind, CPropItem::KindFile);
    EXPECT_EQ(Row(u"テクスチャ", u"テクスチャ").value, CPropValue::Text(CString()));
    EXPECT_EQ(Row(u"テクスチャ", u"テクスチャ").fileExtension, u"jpg");
    EXPECT_EQ(TextOf(u"スフィア"), CString());
    // Shared toons count from 0 in the file and from 1 in their names, so index 0 is toon01.bmp.
    EXPECT_EQ(TextOf(u"Toon"), u"toon01.bmp");
    EXPECT_EQ(TextOf(u"共有Toon"), u"toon01.bmp");
    EXPECT_EQ(Row(u"共有Toon").options.size(), 11u);
    // Three indices make one face.
    EXPECT_EQ(Row(u"面数").value, CPropValue::Unsigned(material.GetIndexCount() / 3));
    EXPECT_EQ(TextOf(u"材質名(日)"), material.GetName().GetText());

    // A toon of the model's own textures, and a shared toon beyond the ten.
    CFilePMX::CTexture toonTexture;
    toonTexture.GetPath().SetText(u"トゥーン/ramp.png");
    ASSERT_TRUE(model.GetTextures().Add(toonTexture, nullptr, &status));
    material.GetSharedToon() = 0;
    // Add appends, so the new texture has the last index.
    material.GetToon() = model.GetTextures().GetCount() - 1;
    ASSERT_TRUE(BuildMaterialRows(model, 0, &rows, &status));
    EXPECT_EQ(TextOf(u"Toon"), u"トゥーン/ramp.png");
    EXPECT_EQ(TextOf(u"共有Toon"), u"-");
    material.GetSharedToon() = 1;
    // The ten shared toons have the indices 0 to 9, so 10 is the first without a name and both
    // rows stay empty.
    material.GetToon() = 10;
    ASSERT_TRUE(BuildMaterialRows(model, 0, &rows, &status));
    EXPECT_EQ(TextOf(u"Toon"), CString());
    EXPECT_EQ(TextOf(u"共有Toon"), CString());
}

TEST_F(PropertyRows, BoneRowsNameBonesThroughTheOptionList) {
    Load("mmt_test_model.pmx");
    const uint32_t count = model.GetBones().GetCount();
    const std::vector<CString> names = BoneNameOptions(model);
    // An empty entry for no bone comes first, so bone i stands at i + 1: names[2] is bone 1,
    // written as its name and its index in brackets.
    ASSERT_EQ(names.size(), count + 1);
    EXPECT_EQ(names[0], CString());
    CString second;
    second.Format(u"%s(%u)", model.GetBones().GetAt(1)->GetName().GetText(), 1u);
    EXPECT_EQ(names[2], second);

    // The root: no parent, no inherit parent, no IK target.
    CFilePMX::CBone& root = *model.GetBones().GetAt(0);
    // The same missing index shows in three ways: empty text for the parent, 4294967295 for the
    // inherit parent and -1 for the IK target.
    const uint32_t none = model.GetNoIndex(CFilePMX::GlobalBoneIndexSize);
    root.GetParent() = none;
    root.GetInheritParent() = none;
    root.GetIKTarget() = none;
    ASSERT_TRUE(BuildBoneRows(model, 0, &rows, &status));
    EXPECT_EQ(TextOf(u"親ボーン"), CString());
    EXPECT_EQ(Row(u"親ボーン").options.size(), count + 1);
    EXPECT_EQ(Row(u"付与親").value, CPropValue::Unsigned(4294967295u));
    EXPECT_EQ(Row(u"IKターゲット").value, CPropValue::Integer(-1));
    // Japanese names come through as they are.
    EXPECT_EQ(TextOf(u"ボーン名(日)"), root.GetName().GetText());
    // Makes sure the name compared above really starts with a character outside ASCII.
    EXPECT_GT(root.GetName().GetText()[0], 0x7F);

    // Finds the first bone with a real parent. The value for no parent is not below count, so such
    // bones are passed over.
    uint32_t child = 1;
    while (child < count && model.GetBones().GetAt(child)->GetParent() >= count)
        ++child;
    ASSERT_LT(child, count);
    ASSERT_TRUE(BuildBoneRows(model, child, &rows, &status));
    EXPECT_EQ(TextOf(u"親ボーン"), names[model.GetBones().GetAt(child)->GetParent() + 1]);
}

TEST_F(PropertyRows, MorphRowsOfferPanelAndKindAndCountTheKindsOffsets) {
    Load("test_vertex_morph.pmx");
    ASSERT_GT(model.GetMorfs().GetCount(), 0u);
    CFilePMX::CMorf& morf = *model.GetMorfs().GetAt(0);
    ASSERT_TRUE(BuildMorfRows(model, 0, &rows, &status));
    EXPECT_EQ(rows.GetCount(), 8u);
    // Unlike the rows of materials and bones, the panel row can be edited.
    EXPECT_EQ(Row(u"パネル").enabled, 1u);
    EXPECT_EQ(Row(u"パネル").options.size(), 5u);
    EXPECT_EQ(Row(u"モーフ種類").options.size(), 9u);
    EXPECT_EQ(TextOf(u"モーフ種類"), u"頂点");
    EXPECT_EQ(Row(u"オフセット数").value, CPropValue::Unsigned(morf.GetVertexOffsets().GetCount()));
    // Kind 4 ("追加UV1") counts the UV offsets; an unknown kind or panel shows nothing.
    morf.GetKind() = 4;
    morf.GetPanel() = 9;
    ASSERT_TRUE(BuildMorfRows(model, 0, &rows, &status));
    EXPECT_EQ(TextOf(u"モーフ種類"), u"追加UV1");
    EXPECT_EQ(Row(u"オフセット数").value, CPropValue::Unsigned(morf.GetUVOffsets().GetCount()));
    EXPECT_EQ(TextOf(u"パネル"), CString());
}

TEST(PropertyRowsOfTheDocument, TheActiveModelsRowsGoToThePropertiesPane) {
    MV_REQUIRE_TESTDATA();
    test::CCoreFixture core;
    CStatus status;
    // No model has been imported yet, so there is no bone to describe.
    EXPECT_FALSE(core.document->BuildBonePropItems(0, &status));
    ASSERT_TRUE(core.ImportThroughCommand(test::TestModel("mmt_test_model.pmx"), &status));
    // Forgets the calls made during the import, so the counts below belong to the builds.
    core.frame.ClearCalls();
    EXPECT_FALSE(core.document->BuildMaterialPropItems(1000, &status));
    EXPECT_FALSE(core.frame.WasCalled("UpdatePropertiesWnd"));
    ASSERT_TRUE(core.document->BuildMaterialPropItems(0, &status));
    ASSERT_TRUE(core.document->BuildBonePropItems(0, &status));
    // One update for each of the two successful builds, none for the failed one.
    EXPECT_EQ(core.frame.CallCount("UpdatePropertiesWnd"), 2u);
}

} // namespace
} // namespace Application
