// The properties pane's rows of a material, a bone and a morph, and the document operations that hand
// them to the main window.
#include "Marovindle/Core/PropertyRows.h"

#include "Marovindle/Core/MainFrameServices.h"
#include "Marovindle/Core/MarovindleDoc.h"
#include "Marovindle/Core/MarovindleMan.h"

#include <initializer_list>

namespace Application {

using MMDFileUtil::CFilePMX;

namespace {

// Pairs of a label and a pattern, split by bars and closed by a double bar, as the file dialogs of
// the Windows framework take them.
constexpr const char16_t* TextureFilter = u"BMPファイル|*.bmp|JPEGファイル|*.jpg|PNGファイル|*.png|"
                                          u"TIFFファイル|*.tiff|すべてのファイル (*.*)|*.*||";
// Bounds both the option list and the names ToonTexts gives out, so that a shared toon shown in
// the row is also one of its choices.
constexpr uint32_t SharedToonCount = 10;

// The rows of one record, in order.
class CRows {
public:
    // Heading rows have no value of their own; the integer 0 only fills the field.
    void Group(const char16_t* name, uint32_t depth = 0) {
        Add(CPropItem::KindGroup, name, depth, CPropValue::Integer(0));
    }
    void SubGroup(const char16_t* name, uint32_t depth) {
        Add(CPropItem::KindSubGroup, name, depth, CPropValue::Integer(0));
    }
    // The returned row lives in m_rows, so the reference holds only until the next row is added:
    // emplace_back may move the whole vector. Callers set options, description or enabled on it
    // before they add anything else.
    CPropItem& Value(const char16_t* name, uint32_t depth, CPropValue value) {
        return Add(CPropItem::KindValue, name, depth, std::move(value));
    }
    void Flag(const char16_t* name, uint32_t depth, uint32_t flags, uint32_t bit) {
        Value(name, depth, CPropValue::Boolean((flags & bit) != 0));
    }
    // One real row per name, from consecutive components.
    void Reals(std::initializer_list<const char16_t*> names, const float* values, uint32_t depth) {
        // The names decide how many floats are read, so values must point to at least that many:
        // three for an axis, four for a colour with alpha.
        for (const char16_t* name : names)
            Value(name, depth, CPropValue::Real(*values++));
    }
    void Colour(const char16_t* name, uint32_t depth, const float* rgb) {
        Add(CPropItem::KindColour, name, depth, CPropValue::Unsigned(ColourValue(rgb)));
    }
    void File(const char16_t* name, const CString& path, const char16_t* description) {
        CPropItem& row = Add(CPropItem::KindFile, name, 1, CPropValue::Text(path));
        row.description = description;
        row.fileExtension = u"jpg";
        row.fileFilter = TextureFilter;
    }

    // Hands the rows over by moving them, so it is the last call on a CRows. The target gets its
    // full size first; when that fails, no row has been moved and the status is the one Resize
    // set.
    BOOL MoveInto(CVecArray<CPropItem>* pRows, CStatus* pStatus) {
        if (!pRows->Resize(static_cast<uint32_t>(m_rows.size()), pStatus))
            return PassThrough(pStatus);
        for (uint32_t i = 0; i < pRows->GetCount(); ++i)
            *pRows->GetAt(i) = std::move(m_rows[i]);
        return SuccessReturn(pStatus);
    }

private:
    CPropItem& Add(uint32_t kind, const char16_t* name, uint32_t depth, CPropValue value) {
        CPropItem& row = m_rows.emplace_back();
        row.kind = kind;
        row.name = name;
        row.depth = depth;
        row.value = std::move(value);
        return row;
    }

    std::vector<CPropItem> m_rows;
};

CPropValue Text(const MMDFileUtil::CTextBuf& text) {
    return CPropValue::Text(text.GetText());
}

// The choice at the index, or the empty text for an index outside the choices.
CString Choice(const std::vector<CString>& choices, uint32_t index) {
    return index < choices.size() ? choices[index] : CString();
}

CString TexturePath(CFilePMX& model, uint32_t texture) {
    CVecArray<CFilePMX::CTexture>& textures = model.GetTextures();
    // An index past the texture table gives the empty text, so a material without a texture needs
    // no case of its own in the callers.
    return texture < textures.GetCount() ? CString(textures.GetAt(texture)->GetPath().GetText()) : CString();
}

// "toon01.bmp" to "toon10.bmp" for the shared toons 0 to 9.
CString SharedToonName(uint32_t toon) {
    CString name;
    name.Format(u"toon%02u.bmp", toon + 1);
    return name;
}

std::vector<CString> SharedToonOptions() {
    // "-" takes entry 0, the text ToonTexts gives for a material with its own toon texture. Shared
    // toon n is therefore entry n + 1: toon 0 is entry 1, toon 9 is entry 10.
    std::vector<CString> options{u"-"};
    for (uint32_t toon = 0; toon < SharedToonCount; ++toon)
        options.push_back(SharedToonName(toon));
    return options;
}

// What the "Toon" and "共有Toon" rows show: the material's own toon texture with "-", or the shared
// toon's file name in both.
void ToonTexts(CFilePMX& model, const CFilePMX::CMaterial& material, CString* pToon, CString* pShared) {
    // The same number means two things: an index into the model's textures, or one of the shared
    // toons, depending on the material's shared flag. When it is out of range for its meaning,
    // neither output is written, and both rows show the empty texts the caller started with.
    const uint32_t toon = material.GetToon();
    if (!material.GetSharedToon()) {
        if (toon < model.GetTextures().GetCount()) {
            *pToon = TexturePath(model, toon);
            *pShared = u"-";
        }
    } else if (toon < SharedToonCount) {
        *pToon = *pShared = SharedToonName(toon);
    }
}

void AddToonRows(CRows& rows, CFilePMX& model, const CFilePMX::CMaterial& material) {
    CString toon, shared;
    ToonTexts(model, material, &toon, &shared);
    rows.File(u"Toon", toon, u"Toonテクスチャファイル");
    CPropItem& sharedRow = rows.Value(u"共有Toon", 1, CPropValue::Text(shared));
    sharedRow.options = SharedToonOptions();
    sharedRow.description = u"共有Toonテクスチャ(toon01.bmp～toon10.bmp)";
}

// The heading stands at depth, the packed colour and the sub-heading one deeper, the single
// components two deeper. With depth 1, as for the edge colour, the components land at depth 3. The
// pointer must lead to four floats with alpha and to three without.
void AddColourGroup(CRows& rows, const char16_t* group, const char16_t* colour, const char16_t* reals,
                    const float* rgba, bool withAlpha, uint32_t depth) {
    rows.Group(group, depth);
    rows.Colour(colour, depth + 1, rgba);
    rows.SubGroup(reals, depth + 1);
    if (withAlpha)
        rows.Reals({u"赤(R)", u"緑(G)", u"青(B)", u"非透過度(A)"}, rgba, depth + 2);
    else
        rows.Reals({u"赤(R)", u"緑(G)", u"青(B)"}, rgba, depth + 2);
}

// The inherit parent as stored; the file's "none", whatever its index size, shows as -1 does.
CPropValue InheritParentValue(CFilePMX& model, const CFilePMX::CBone& bone) {
    // Compared with the model's own "none" because that value depends on the index size the file
    // uses. Any other index is shown as stored, even one outside the bones, whereas the parent and
    // tail rows show an empty text for such an index.
    const uint32_t parent = bone.GetInheritParent();
    return CPropValue::Unsigned(parent == model.GetNoIndex(CFilePMX::GlobalBoneIndexSize) ? 0xFFFFFFFF
                                                                                          : parent);
}

// The number of offsets in the list the morph's kind uses.
uint32_t OffsetCount(const CFilePMX::CMorf& morf) {
    // The numbers match the order of the kind names in BuildMorfRows: 3 is the plain UV morph and
    // 4 to 7 are the additional UV sets, which all share one list. A kind past 8 has no list here
    // and counts 0.
    switch (morf.GetKind()) {
    case 0:
        return morf.GetGroupEntries().GetCount();
    case 1:
        return morf.GetVertexOffsets().GetCount();
    case 2:
        return morf.GetBoneOffsets().GetCount();
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        return morf.GetUVOffsets().GetCount();
    case 8:
        return morf.GetMaterialOffsets().GetCount();
    default:
        return 0;
    }
}

using RowsBuilder = BOOL (*)(CFilePMX&, uint32_t, CVecArray<CPropItem>*, CStatus*);

// The rows of the active model's record go to the properties pane.
BOOL ShowPropItems(CMarovindleDoc& document, RowsBuilder build, uint32_t index, CStatus* pStatus) {
    // The rows are complete before the window is asked for, so a missing model or a bad index
    // fails the same way with or without a window, and a failed build leaves the pane showing what
    // it had.
    DocData::CDocModel* pModel = document.GetActiveModel(pStatus);
    if (!pModel)
        return PassThrough(pStatus);
    CVecArray<CPropItem> rows;
    if (!build(pModel->GetModelFile(), index, &rows, pStatus))
        return PassThrough(pStatus);
    // Having no main window is not a failure. The pane reports into a status of its own that is
    // dropped here, so trouble in showing the rows does not fail the document's operation.
    if (IMainFrame* pFrame = document.GetManager().GetMainFrameOrNull()) {
        CStatus shown;
        pFrame->UpdatePropertiesWnd(&rows, &shown);
    }
    return SuccessReturn(pStatus);
}

} // namespace

uint32_t ColourChannel(float component) {
    // Scaling by just under 256 gives the 256 channel values nearly equal shares of the range,
    // where 255 would leave the top value to 1.0 alone. 0.5 becomes 127.99995 and is cut to 127;
    // 1.0 becomes 255.9999 and gives 255. The two limits below also keep the cast in range, as
    // converting a float that does not fit the integer is undefined.
    const float scaled = component * 255.9999f;
    // Also NaN: a component outside 0 to 1 shows the nearest channel value.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

uint32_t ColourValue(const float* rgb) {
    // Red goes into the lowest byte and blue into the third, the order of a Windows COLORREF. The
    // components 1.0, 0.5 and 0.0 give 255, 127 and 0, packed as 0x007FFF.
    return ColourChannel(rgb[0]) | ColourChannel(rgb[1]) << 8 | ColourChannel(rgb[2]) << 16;
}

std::vector<CString> BoneNameOptions(CFilePMX& model) {
    // The first entry is empty and stands for no bone, which puts bone i at entry i + 1. The index
    // in brackets keeps bones of the same name apart: two bones "arm" at 3 and 7 become "arm(3)"
    // and "arm(7)".
    std::vector<CString> names{CString()};
    CVecArray<CFilePMX::CBone>& bones = model.GetBones();
    for (uint32_t i = 0; i < bones.GetCount(); ++i) {
        CString name;
        name.Format(u"%s(%u)", bones.GetAt(i)->GetName().GetText(), i);
        names.push_back(name);
    }
    return names;
}

BOOL BuildMaterialRows(CFilePMX& model, uint32_t index, CVecArray<CPropItem>* pRows, CStatus* pStatus) {
    // Checked before any row is made: the material is taken by reference right after, and a
    // refused index leaves pRows untouched.
    if (!model.GetMaterials().IsValidIndex(index, pStatus))
        return PassThrough(pStatus);
    const CFilePMX::CMaterial& material = *model.GetMaterials().GetAt(index);
    const uint32_t flags = material.GetDrawFlags();
    CRows rows;
    rows.Group(u"基本情報");
    rows.Value(u"材質Index", 1, CPropValue::Unsigned(index));
    rows.Value(u"材質名(日)", 1, Text(material.GetName()));
    rows.Value(u"材質名(英)", 1, Text(material.GetNameEnglish()));
    // Three indices make one triangle, so 300 indices show as 100 faces.
    rows.Value(u"面数", 1, CPropValue::Unsigned(material.GetIndexCount() / 3));
    AddColourGroup(rows, u"拡散色", u"拡散色(24bit)", u"拡散色(float値)", material.GetDiffuse(), true, 0);
    AddColourGroup(rows, u"反射色", u"反射色(24bit)", u"反射色(float値)", material.GetSpecular(), false, 0);
    rows.Value(u"反射強度", 1, CPropValue::Real(material.GetSpecularPower()));
    AddColourGroup(rows, u"環境色", u"環境色(24bit)", u"環境色(float値)", material.GetAmbient(), false, 0);
    rows.Group(u"描画");
    rows.Flag(u"両面描画", 1, flags, 0x01);
    rows.Flag(u"地面影", 1, flags, 0x02);
    rows.Flag(u"セルフ影マップ", 1, flags, 0x04);
    rows.Flag(u"セルフ影", 1, flags, 0x08);
    rows.Group(u"エッジ(輪郭)");
    rows.Flag(u"エッジ有効", 1, flags, 0x10);
    rows.Value(u"エッジサイズ", 1, CPropValue::Real(material.GetEdgeSize()));
    // Depth 1 sets the edge colour inside the edge group; the diffuse, specular and ambient
    // colours are top-level groups at depth 0.
    AddColourGroup(rows, u"エッジ色", u"エッジ色(24bit)", u"エッジ色(float値)", material.GetEdgeColor(), true,
                   1);
    rows.Group(u"テクスチャ");
    rows.File(u"テクスチャ", TexturePath(model, material.GetTexture()), u"テクスチャファイル");
    rows.File(u"スフィア", TexturePath(model, material.GetSphereTexture()), u"スフィアテクスチャファイル");
    // In the order of the stored sphere mode, 0 to 3. A larger mode shows an empty text.
    const std::vector<CString> sphereModes{u"- (無効)", u"x (乗算スフィア)", u"+ (加算スフィア)",
                                           u"サブテクスチャ"};
    rows.Value(u"スフィアモード", 1, CPropValue::Text(Choice(sphereModes, material.GetSphereMode())));
    AddToonRows(rows, model, material);
    rows.Group(u"その他");
    rows.Value(u"メモ", 1, Text(material.GetMemo())).description = material.GetMemo().GetText();
    return rows.MoveInto(pRows, pStatus);
}

BOOL BuildBoneRows(CFilePMX& model, uint32_t index, CVecArray<CPropItem>* pRows, CStatus* pStatus) {
    CVecArray<CFilePMX::CBone>& bones = model.GetBones();
    if (!bones.IsValidIndex(index, pStatus))
        return PassThrough(pStatus);
    const CFilePMX::CBone& bone = *bones.GetAt(index);
    const uint32_t flags = bone.GetFlags();
    // Built once, since it walks all the bones; the parent and tail rows each take a copy as their
    // choices and look their own text up in it.
    const std::vector<CString> names = BoneNameOptions(model);
    // A bone's entry in the name list is its index + 1; an index outside the bones names none.
    const auto boneEntry = [&](uint32_t i) {
        return CPropValue::Text(i < bones.GetCount() ? names[i + 1] : CString());
    };
    CRows rows;
    // Every bone gets the same set of rows. Values that belong to a switched-off flag, such as the
    // fixed axis, the local axes or the IK settings, are listed as stored next to the flag's row.
    rows.Group(u"基本情報");
    rows.Value(u"ボーンIndex", 1, CPropValue::Unsigned(index));
    rows.Value(u"ボーン名(日)", 1, Text(bone.GetName()));
    rows.Value(u"ボーン名(英)", 1, Text(bone.GetNameEnglish()));
    rows.Value(u"親ボーン", 1, boneEntry(bone.GetParent())).options = names;
    rows.Value(u"変形階層", 1, CPropValue::Integer(bone.GetTransformLevel()));
    rows.Flag(u"物理後", 1, flags, 0x1000);
    rows.Group(u"許可");
    rows.Flag(u"回転", 1, flags, 0x0002);
    rows.Flag(u"移動", 1, flags, 0x0004);
    rows.Flag(u"IK", 1, flags, 0x0020);
    rows.Flag(u"表示", 1, flags, 0x0008);
    rows.Flag(u"操作", 1, flags, 0x0010);
    rows.Group(u"座標");
    rows.SubGroup(u"位置", 1);
    rows.Reals({u"X", u"Y", u"Z"}, bone.GetPosition(), 2);
    rows.SubGroup(u"表示先", 1);
    rows.Reals({u"X(相対)", u"Y(相対)", u"Z(相対)"}, bone.GetTailOffset(), 2);
    // The tail's offset and its bone are both listed, without a look at which of them the bone
    // uses.
    rows.Value(u"表示先ボーン", 2, boneEntry(bone.GetTailBone())).options = names;
    rows.Group(u"付与");
    rows.Flag(u"回転+", 1, flags, 0x0100);
    rows.Flag(u"移動+", 1, flags, 0x0200);
    rows.Flag(u"ローカル付与", 1, flags, 0x0080);
    rows.Value(u"付与親", 1, InheritParentValue(model, bone));
    rows.Value(u"付与率", 1, CPropValue::Real(bone.GetInheritRatio()));
    rows.Group(u"制限軸");
    rows.Flag(u"制限軸有効", 1, flags, 0x0400);
    rows.SubGroup(u"制限軸", 1);
    rows.Reals({u"X", u"Y", u"Z"}, bone.GetFixedAxis(), 2);
    rows.Group(u"ローカル軸");
    rows.Flag(u"ローカル軸有効", 1, flags, 0x0800);
    rows.SubGroup(u"ローカル軸(X)", 1);
    rows.Reals({u"X", u"Y", u"Z"}, bone.GetLocalAxisX(), 2);
    rows.SubGroup(u"ローカル軸(Z)", 1);
    rows.Reals({u"X", u"Y", u"Z"}, bone.GetLocalAxisZ(), 2);
    rows.Group(u"IK");
    const uint32_t target = bone.GetIKTarget();
    // The check against the bone count turns any index outside the bones into -1, the file's
    // "none" included, so this row needs no test against GetNoIndex.
    rows.Value(u"IKターゲット", 1,
               CPropValue::Integer(target < bones.GetCount() ? static_cast<int32_t>(target) : -1));
    rows.Value(u"IKループ", 1, CPropValue::Unsigned(static_cast<uint32_t>(bone.GetIKLoopCount())));
    rows.Value(u"IK単位角", 1, CPropValue::Real(bone.GetIKLimitAngle()));
    rows.Group(u"IKリンク", 1);
    rows.Value(u"IKリンク数", 2, CPropValue::Unsigned(bone.GetIKLinks().GetCount()));
    rows.Group(u"外部親");
    rows.Flag(u"外部親有効", 1, flags, 0x2000);
    rows.Value(u"外部親Key", 1, CPropValue::Integer(bone.GetExternalParentKey()));
    return rows.MoveInto(pRows, pStatus);
}

BOOL BuildMorfRows(CFilePMX& model, uint32_t index, CVecArray<CPropItem>* pRows, CStatus* pStatus) {
    if (!model.GetMorfs().IsValidIndex(index, pStatus))
        return PassThrough(pStatus);
    const CFilePMX::CMorf& morf = *model.GetMorfs().GetAt(index);
    // Both lists are looked up by the number stored in the morph, so their order must not change:
    // panel 2 is 左上(目), kind 8 is 材質. A number past the end shows an empty text while the choices
    // stay available.
    const std::vector<CString> panels{u"-", u"左下(まゆ)", u"左上(目)", u"右上(リップ)", u"右下(その他)"};
    const std::vector<CString> kinds{u"グループ", u"頂点",    u"ボーン",  u"UV",  u"追加UV1",
                                     u"追加UV2",  u"追加UV3", u"追加UV4", u"材質"};
    CRows rows;
    rows.Group(u"基本情報");
    rows.Value(u"モーフIndex", 1, CPropValue::Unsigned(index));
    rows.Value(u"モーフ名(日)", 1, Text(morf.GetName()));
    rows.Value(u"モーフ名(英)", 1, Text(morf.GetNameEnglish()));
    // This reference has to be done with before the kind row is added below, which may move the
    // rows in memory. The panel and the kind are the only rows here that set enabled.
    CPropItem& panel = rows.Value(u"パネル", 1, CPropValue::Text(Choice(panels, morf.GetPanel())));
    panel.options = panels;
    panel.enabled = 1;
    CPropItem& kind = rows.Value(u"モーフ種類", 1, CPropValue::Text(Choice(kinds, morf.GetKind())));
    kind.options = kinds;
    kind.enabled = 1;
    rows.Group(u"オフセット");
    rows.Value(u"オフセット数", 1, CPropValue::Unsigned(OffsetCount(morf)));
    return rows.MoveInto(pRows, pStatus);
}

// The three operations differ only in the builder they pass on. The index is not checked here: the
// builder refuses one outside its own list, and that failure reaches the caller through pStatus.
BOOL CMarovindleDoc::BuildMaterialPropItems(uint32_t material, CStatus* pStatus) {
    return ShowPropItems(*this, BuildMaterialRows, material, pStatus);
}

BOOL CMarovindleDoc::BuildBonePropItems(uint32_t bone, CStatus* pStatus) {
    return ShowPropItems(*this, BuildBoneRows, bone, pStatus);
}

BOOL CMarovindleDoc::BuildMorfPropItems(uint32_t morf, CStatus* pStatus) {
    return ShowPropItems(*this, BuildMorfRows, morf, pStatus);
}

} // namespace Application
