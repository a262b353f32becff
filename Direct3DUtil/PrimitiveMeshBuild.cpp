// The mesh built from a model: checked vertices and faces, materials with their draw ranges,
// textures and shared toons, the GPU buffers, and the model's physics.
#include "Common/CommonHelpers.h"
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Direct3DUtil/Texture.h"
#include "Direct3DUtil/Trace.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Direct3DUtil {
namespace {

using MMDFileUtil::CFilePMX;

// Makes the vertex one bone: every other field of the deform is cleared, as the format leaves it.
void MakeSingleBone(PMXVertex& vertex, uint32_t bone) {
    vertex.deformType = CFilePMX::DeformBDEF1;
    // The bone arrives by value, so a caller may pass one of this vertex's own indices and it
    // survives the clearing. Even slot 0 keeps weight 0: the deform type alone says that the
    // vertex follows one bone.
    std::fill(std::begin(vertex.boneIndices), std::end(vertex.boneIndices), 0u);
    std::fill(std::begin(vertex.weights), std::end(vertex.weights), 0.0f);
    vertex.boneIndices[0] = bone;
}

// Drops the weights on bones at or beyond the limit; the bones that stay take their share, and a
// vertex left without any bone follows bone 0 (the identity while the model has no bones).
void CheckVertexBones(PMXVertex& vertex, uint32_t boneLimit) {
    // With a limit of 0, as when the model is gone or has no bones, no slot passes and every
    // vertex ends on bone 0.
    const auto valid = [&](uint32_t slot) {
        return vertex.boneIndices[slot] < boneLimit;
    };
    switch (vertex.deformType) {
    case CFilePMX::DeformBDEF2:
    case CFilePMX::DeformSDEF:
        // Two good bones leave the vertex untouched, SDEF included. Otherwise the blend is given
        // up: with a limit of 1024, bones 7 and 2000 become a single-bone vertex on 7, and two bad
        // bones give bone 0.
        if (valid(0) && valid(1))
            return;
        MakeSingleBone(vertex, valid(0) ? vertex.boneIndices[0] : valid(1) ? vertex.boneIndices[1] : 0);
        return;
    case CFilePMX::DeformBDEF4: {
        // The sum is taken after bad slots are zeroed, so the division spreads their share in
        // proportion. Weights 0.5, 0.25, 0.25, 0 with a bad third bone sum to 0.75 and become
        // about 0.667, 0.333, 0, 0. Weights that did not add up to 1 are normalized too, even when
        // all four bones are good.
        float sum = 0;
        for (uint32_t slot = 0; slot < 4; ++slot) {
            if (!valid(slot)) {
                vertex.boneIndices[slot] = 0;
                vertex.weights[slot] = 0;
            }
            sum += vertex.weights[slot];
        }
        // Written as a negation so that a NaN sum also lands here, which a test for sum <= 0 would
        // let through to the division.
        if (!(sum > 0)) {
            MakeSingleBone(vertex, 0);
            return;
        }
        for (uint32_t slot = 0; slot < 4; ++slot)
            vertex.weights[slot] /= sum;
        return;
    }
    case CFilePMX::DeformBDEF1:
        if (!valid(0))
            vertex.boneIndices[0] = 0;
        return;
    default: // a deform the format does not define: the vertex keeps its first bone alone
        MakeSingleBone(vertex, valid(0) ? vertex.boneIndices[0] : 0);
        return;
    }
}

// Index must be the width the bytes were written with. Bad faces are collapsed, not removed, so
// every later face keeps its position and the material ranges still point at the right indices.
template <class Index> void EmptyFacesOutOfRange(uint8_t* bytes, uint32_t faceCount, uint32_t vertexCount) {
    Index* indices = reinterpret_cast<Index*>(bytes);
    for (uint32_t face = 0; face < faceCount; ++face) {
        Index* corners = indices + 3 * face;
        // One bad corner empties the whole face: with 100 vertices, 5, 100, 7 becomes 0, 0, 0.
        // Index 0 itself is in range because BuildIndices keeps no faces for a model without
        // vertices.
        if (corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount)
            corners[0] = corners[1] = corners[2] = 0;
    }
}

_D3DUMATERIAL MaterialOf(const CFilePMX::CMaterial& source) {
    // The zero start is what keeps the fourth ambient and specular values and all of emissive at
    // 0, since only three components are copied below.
    _D3DUMATERIAL material{};
    std::copy_n(source.GetDiffuse(), 4, material.diffuse);
    std::copy_n(source.GetAmbient(), 3, material.ambient);
    std::copy_n(source.GetSpecular(), 3, material.specular);
    material.power = source.GetSpecularPower();
    material.texture = source.GetTexture();
    material.toon = source.GetToon();
    material.sharedToon = source.GetSharedToon();
    material.sphere = source.GetSphereTexture();
    material.sphereMode = source.GetSphereMode();
    material.drawFlags = source.GetDrawFlags();
    return material;
}

// BuildMaterials uses 1 for the factors and 0 for the offsets, the values that leave a material
// unchanged when scaled and offset. The texture indices, modes and flags stay 0 in both.
_D3DUMATERIAL FilledMaterial(float value) {
    _D3DUMATERIAL material{};
    std::fill_n(material.diffuse, 4, value);
    std::fill_n(material.ambient, 4, value);
    std::fill_n(material.specular, 4, value);
    std::fill_n(material.emissive, 4, value);
    material.power = value;
    return material;
}

// A mesh without a loader of its own loads each file when its build asks for it.
class CFileLoadedOnTheSpot final : public ITextureFileLoader {
public:
    SFileTexture LoadTexture(ID3D11Device* device, const CString& path, HRESULT& failure) override {
        // The charge exists before the load so that CreateFromFile can take the pixels from the
        // budget. On failure the local texture goes out of scope with its charge, and the caller
        // gets neither view nor share.
        SFileTexture texture{{}, std::make_shared<CTextureCharge>(&CTextureBudget::Program())};
        CShaderResourceView11 view;
        CStatus status;
        if (!view.CreateFromFile(device, path.GetString(), texture.pixels.get(), &status)) {
            failure = HRESULT(status.GetHResult());
            return {};
        }
        texture.view = view.GetView();
        return texture;
    }
};

// The output pane's message for a texture file (of the kind named) that did not load: one refused
// for the program's texture budget is a sound file that did not fit, which the user must not take for
// a damaged one.
CString TextureFailureMessage(const CString& kind, const CString& path, HRESULT failure) {
    // Both texts name the kind of texture; the path follows on its own line, and an empty line
    // separates one message from the next.
    const CString reason = failure == E_NOTENOUGHQUOTA ? u"テクスチャ用メモリの上限を超えるため、" + kind +
                                                             u"を読み込みませんでした。\n"
                                                       : kind + u"の読み込みに失敗しました。\n";
    return reason + path + u"\n\n";
}

// The index counts from 0 and the file names from 1, padded to two digits: index 0 gives
// toon01.bmp and index 9 gives toon10.bmp.
CString SharedToonPath(const CString& folder, uint32_t index) {
    CString path;
    path.Format(u"%s/Data/toon%02d.bmp", folder, index + 1);
    return path;
}

} // namespace

// A model of 1500 bones gives 1024, one of 80 gives 80, and a handle without a model gives 0. The
// model is looked up on each call, so loops over vertices take the limit once beforehand.
uint32_t CPrimitiveMesh11::BoneLimit() {
    CStatus status;
    const DocData::CDocModel* model = m_model.GetConst(&status);
    const uint32_t bones = model ? model->GetBones().GetBoneCount() : 0;
    return std::min(bones, DocData::CDocBones::PaletteSize);
}

BOOL CPrimitiveMesh11::CreateRasterizerStates(ID3D11Device* device, CStatus* pStatus) {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_BACK;
    // The description starts zeroed, which would turn depth clipping off, unlike the Direct3D
    // default, so it is set explicitly. The zeroed FrontCounterClockwise makes clockwise triangles
    // the front faces.
    desc.DepthClipEnable = 1;
    desc.AntialiasedLineEnable = 1;
    if (HRESULT hr = device->CreateRasterizerState(&desc, m_cullBack.ReleaseAndGetAddressOf()); FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    // The second state reuses the description and differs only in culling, so that double-sided
    // materials can show their back faces.
    desc.CullMode = D3D11_CULL_NONE;
    if (HRESULT hr = device->CreateRasterizerState(&desc, m_cullNone.ReleaseAndGetAddressOf()); FAILED(hr))
        return ErrorReturnD3D(pStatus, hr);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::BuildVertices(CFilePMX& file, CStatus* pStatus) {
    // At 96 bytes a vertex the limit is 44,739,242 vertices. The product is formed in 64 bits
    // because in 32 it could wrap and pass the test; the byte offsets in FillVertexBuffer rely on
    // this check.
    const uint32_t count = file.GetVertexCount();
    // The GPU buffer counts its bytes in 32 bits.
    if (uint64_t(count) * sizeof(PMXVertex) > 0xFFFFFFFF)
        return ErrorReturn(pStatus, StatusTooLarge);
    // Set before anything else is built, because FillVertexBuffer, BuildIndices and GetDrawnVertex
    // all take the model's size from here and not from the file.
    m_vertexCount = count;
    m_morfed.Collect(file, count);
    const uint32_t boneLimit = BoneLimit();
    // The records kept on the CPU are read and checked before the GPU buffer is filled, since
    // FillVertexBuffer lays them over the file's vertices after its own bone check has run.
    for (uint32_t slot = 0; slot < m_morfed.GetCount(); ++slot) {
        PMXVertex& vertex = *m_morfed.GetAt(slot);
        if (!file.GetVertex(m_morfed.GetVertexIndex(slot), &vertex, pStatus))
            return PassThrough(pStatus);
        CheckVertexBones(vertex, boneLimit);
    }
    if (!FillVertexBuffer(file, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::GetDrawnVertex(uint32_t index, PMXVertex* pVertex, CStatus* pStatus) {
    if (index >= m_vertexCount)
        return ErrorReturn(pStatus, StatusOutOfRange);
    // A vertex with a record is answered from it, morphs included, even when the model is gone.
    // Any other vertex has no CPU copy and is read from the file again, so it needs the same bone
    // check the build gave it to match the GPU buffer.
    if (const PMXVertex* morfed = m_morfed.Find(index)) {
        *pVertex = *morfed;
        return SuccessReturn(pStatus);
    }
    MMDFileUtil::CFilePMX* file = GetModelFile();
    if (!file)
        return ErrorReturn(pStatus, StatusStaleHandle);
    if (!file->GetVertex(index, pVertex, pStatus))
        return PassThrough(pStatus);
    CheckVertexBones(*pVertex, BoneLimit());
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::RecreateVertexBuffer(CStatus* pStatus) {
    MMDFileUtil::CFilePMX* file = GetModelFile();
    if (!file)
        return ErrorReturn(pStatus, StatusStaleHandle);
    if (!FillVertexBuffer(*file, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::FillVertexBuffer(CFilePMX& file, CStatus* pStatus) {
    ID3D11Device* device = m_device ? m_device->GetDevice11() : nullptr;
    ID3D11DeviceContext* context = m_device ? m_device->GetImmediateContext() : nullptr;
    if (!device || !context)
        return ErrorReturn(pStatus, StatusWrongState);
    // The old buffer is let go before the new one is made, so the two are not both held by this
    // mesh at the same time.
    m_vertices->Release();
    m_vertices->GetTopology() = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    // Direct3D cannot make a buffer of zero bytes, so an empty model succeeds without one, and
    // UpdateVertexBuffer accepts the missing buffer.
    if (m_vertexCount == 0)
        return SuccessReturn(pStatus);
    if (!m_vertices->CreateEmpty(device, m_vertexCount, pStatus))
        return PassThrough(pStatus);
    // A part of 16,384 vertices, 1.5 MB, at a time.
    constexpr uint32_t PartVertices = 1 << 14;
    // A model smaller than one part allocates only its own count.
    std::vector<PMXVertex> part(std::min(m_vertexCount, PartVertices));
    const uint32_t boneLimit = BoneLimit();
    // 40,000 vertices go up as 16,384, 16,384 and 7,232. The staging vector is refilled for each
    // part, which works because UpdateSubresource has taken its copy of the data by the time it
    // returns.
    for (uint32_t first = 0; first < m_vertexCount; first += PartVertices) {
        const uint32_t count = std::min(PartVertices, m_vertexCount - first);
        if (!file.GetVertices(first, count, part.data(), pStatus))
            return PassThrough(pStatus);
        for (uint32_t i = 0; i < count; ++i)
            CheckVertexBones(part[i], boneLimit);
        // The morphs' records were checked as they were made, and carry the morphs since.
        m_morfed.Overlay(first, count, part.data());
        // For a buffer the box counts bytes from left to right, right excluded, and the other two
        // axes must span 0 to 1. The second full part runs from 1,572,864 to 3,145,728.
        const D3D11_BOX box = {first * UINT(sizeof(PMXVertex)),           0, 0,
                               (first + count) * UINT(sizeof(PMXVertex)), 1, 1};
        context->UpdateSubresource(m_vertices->GetBuffer(), 0, &box, part.data(), 0, 0);
    }
    // The overlaid records have just gone up with the rest, so moves noted for a later Upload are
    // already in the buffer. A failure above returns before this line.
    m_morfed.ForgetMoves();
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::UpdateVertexBuffer(CStatus* pStatus) {
    ID3D11DeviceContext* context = m_device ? m_device->GetImmediateContext() : nullptr;
    if (!context)
        return ErrorReturn(pStatus, StatusWrongState);
    ID3D11Buffer* buffer = m_vertices->GetBuffer();
    if (!buffer)
        return SuccessReturn(pStatus); // a model without vertices has nothing to upload
    m_morfed.Upload(context, buffer);
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::BuildIndices(CFilePMX& file, ID3D11Device* device, uint32_t* pFaceCount,
                                    CStatus* pStatus) {
    // Only 4-byte indices need the 32-bit format; every other size in the file uses 16 bits. The
    // faces are copied below without conversion, so the file must already hold them at that same
    // width.
    const bool wide = file.GetGlobals()[CFilePMX::GlobalVertexIndexSize] == 4;
    m_indices =
        std::make_unique<CVertexIndexBufferStatic11>(wide ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT);
    *pFaceCount = m_vertexCount ? file.GetFaceIndexCount() / 3 : 0;
    // The division drops indices left over after the last whole face. With no faces the buffer
    // stays uncreated, and BuildMaterials, given a count of 0, cuts every range to nothing.
    if (*pFaceCount == 0)
        return SuccessReturn(pStatus);
    if (!m_indices->Allocate(*pFaceCount, pStatus))
        return PassThrough(pStatus);
    uint8_t* target = m_indices->Lock();
    // The check for bad corners runs on this copy, so the model file keeps its faces as they were
    // read.
    std::memcpy(target, file.GetFaces().Lock(), size_t(*pFaceCount) * m_indices->GetFaceSize());
    file.GetFaces().Unlock();
    if (wide)
        EmptyFacesOutOfRange<uint32_t>(target, *pFaceCount, m_vertexCount);
    else
        EmptyFacesOutOfRange<uint16_t>(target, *pFaceCount, m_vertexCount);
    m_indices->Unlock();
    // The GPU buffer is created from the bytes only after the bad faces have been emptied and the
    // lock is released.
    if (!m_indices->CreateWithData(device, pStatus))
        return PassThrough(pStatus);
    // Nothing reads the faces after they are in the GPU buffer.
    m_indices->FreeBytes();
    return SuccessReturn(pStatus);
}

SMeshTextureFiles CPrimitiveMesh11::ListTextureFiles(CFilePMX& file, const char16_t* toonFolder,
                                                     uint32_t toonsHeld) {
    SMeshTextureFiles list;
    auto& records = file.GetTextures();
    // Records naming one file share its texture (or its failure), loaded once.
    std::map<std::u16string, uint32_t> fileIndices;
    for (uint32_t i = 0; i < records.GetCount(); ++i) {
        CString path;
        uint32_t index = SMeshTextureFiles::NotFound;
        // When the path does not resolve, it still holds the text as written, which goes into the
        // list for the message.
        if (ResolveModelTexturePath(file.GetPath(), CString(records.GetAt(i)->GetPath().GetText()), &path)) {
            // The list's size before the push is the index the new file will get. A repeated key
            // keeps the first index, so records naming a, a and b give files a, b and record
            // indices 0, 0, 1.
            const auto [entry, isNew] =
                fileIndices.try_emplace(TextureFileKey(path), uint32_t(list.files.size()));
            if (isNew)
                list.files.push_back(path);
            index = entry->second;
        }
        // Both lists get an entry for every record, found or not, because materials refer to
        // textures by record position.
        list.recordFiles.push_back(index);
        list.recordPaths.push_back(path);
    }
    const CString folder = toonFolder && *toonFolder ? CString(toonFolder) : GetModuleDirectory();
    auto& materials = file.GetMaterials();
    for (uint32_t m = 0; m < materials.GetCount(); ++m) {
        const CFilePMX::CMaterial& material = *materials.GetAt(m);
        const uint32_t toon = material.GetToon();
        // The range test comes before the shift, since shifting a 32-bit value by 32 or more is
        // undefined. A toon index outside the shared set, or one whose bit is already set, adds no
        // file.
        if (!material.GetSharedToon() || toon >= SharedToonCount || (toonsHeld & (1u << toon)))
            continue;
        // Marking the toon keeps a second material that uses it from listing the file again. The
        // mask is a by-value parameter, so the caller's copy does not change.
        toonsHeld |= 1u << toon;
        // The index is taken before the path is pushed; swapping the two lines would make it point
        // one past the file.
        list.toons.push_back({toon, uint32_t(list.files.size())});
        list.files.push_back(SharedToonPath(folder, toon));
    }
    return list;
}

// Bit i stands for toon i, so holding toons 0 and 3 gives 9. During BuildFromModel the mask is 0,
// because ReleaseBuffers has already reset them.
uint32_t CPrimitiveMesh11::HeldSharedToons() const {
    uint32_t held = 0;
    for (uint32_t i = 0; i < SharedToonCount; ++i)
        held |= m_sharedToons[i] ? 1u << i : 0u;
    return held;
}

void CPrimitiveMesh11::LoadTextures(CFilePMX& file, ID3D11Device* device, const char16_t* toonFolder) {
    const SMeshTextureFiles list = ListTextureFiles(file, toonFolder, HeldSharedToons());
    CFileLoadedOnTheSpot onTheSpot;
    ITextureFileLoader& loader = m_textureLoader ? *m_textureLoader : onTheSpot;
    std::vector<CComPtr<ID3D11ShaderResourceView>> views;
    // E_FAIL is the starting value, so a loader that returns no view without setting a result
    // still produces the message for a failed load.
    std::vector<HRESULT> failures(list.files.size(), E_FAIL);
    for (size_t f = 0; f < list.files.size(); ++f) {
        // A view is pushed even when it is null, which keeps views, failures and the file list
        // aligned by index. Charges are kept only where the loader gave one, so their vector has
        // no such alignment.
        SFileTexture texture = loader.LoadTexture(device, list.files[f], failures[f]);
        views.push_back(texture.view);
        if (texture.pixels)
            m_texturePixels.push_back(std::move(texture.pixels));
    }
    CStatus status;
    m_textures.Resize(uint32_t(list.recordFiles.size()), &status);
    // A texture that did not load leaves a null view in its slot and a message, and the build goes
    // on; the slots after it keep their numbers for the materials. Records sharing one failed file
    // each get their own message.
    for (uint32_t i = 0; i < m_textures.GetCount(); ++i) {
        const uint32_t fileIndex = list.recordFiles[i];
        if (fileIndex != SMeshTextureFiles::NotFound)
            *m_textures.GetAt(i) = views[fileIndex];
        // A record whose file was not found has no loader's result: it reads as a file that failed.
        if (!*m_textures.GetAt(i))
            AddMeshOutputMessage(TextureFailureMessage(
                u"テクスチャ", list.recordPaths[i],
                fileIndex != SMeshTextureFiles::NotFound ? failures[fileIndex] : E_FAIL));
    }
    // A toon carries two numbers: its slot among the shared toons and its place in the file list.
    // With two files from the records and toons 4 and 1 used in that order, the pairs are 4 with 2
    // and 1 with 3.
    for (const SMeshTextureFiles::SToon& toon : list.toons) {
        m_sharedToons[toon.index] = views[toon.file];
        if (!m_sharedToons[toon.index])
            AddMeshOutputMessage(
                TextureFailureMessage(u"共有Toonテクスチャ", list.files[toon.file], failures[toon.file]));
    }
}

BOOL CPrimitiveMesh11::BuildMaterials(CFilePMX& file, uint32_t faceCount, CStatus* pStatus) {
    auto& records = file.GetMaterials();
    const uint32_t count = records.GetCount();
    // The four arrays run parallel, one entry per material, so an index into one is valid in all.
    if (!m_materials.Resize(count, pStatus) || !m_factors.Resize(count, pStatus) ||
        !m_offsets.Resize(count, pStatus) || !m_ranges.Resize(count, pStatus))
        return PassThrough(pStatus);
    // A range that runs past the faces is cut at their end, and to whole faces.
    const uint64_t indexTotal = uint64_t(faceCount) * 3;
    // Kept in 64 bits because the counts come from the file and their sum may exceed 32 bits;
    // after the cut below, each stored value fits again.
    uint64_t firstIndex = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CFilePMX::CMaterial& record = *records.GetAt(i);
        *m_materials.GetAt(i) = MaterialOf(record);
        *m_factors.GetAt(i) = FilledMaterial(1.0f);
        *m_offsets.GetAt(i) = FilledMaterial(0.0f);
        // With 10 faces there are 30 indices. Materials asking for 12, 15 and 9 start at 0, 12 and
        // 27, and the last gets min(9, 3) = 3, a single face. A start beyond the end is pinned to
        // 30 and its count becomes 0.
        const uint64_t first = std::min(firstIndex, indexTotal);
        const uint64_t indexCount = std::min<uint64_t>(record.GetIndexCount(), indexTotal - first) / 3 * 3;
        *m_ranges.GetAt(i) = {i, uint32_t(first / 3), uint32_t(indexCount / 3), uint32_t(first),
                              uint32_t(indexCount)};
        // The file's own count is added, not the cut one, so each later material starts where the
        // file places it.
        firstIndex += record.GetIndexCount();
    }
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::BuildFromModel(CFilePMX* file, const char16_t* toonFolder,
                                      PhysicsUtil::CBulletWorld* world, CStatus* pStatus) {
    ReleaseBuffers();
    ID3D11Device* device = m_device ? m_device->GetDevice11() : nullptr;
    if (!device)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!file)
        return ErrorReturn(pStatus, StatusBadArgument);
    uint32_t faceCount = 0;
    // The order matters: BuildIndices checks the corners against the vertex count that
    // BuildVertices sets, and the face count it returns bounds the material ranges below. A
    // failure returns with the finished parts still in place, until the next ReleaseBuffers clears
    // them.
    if (!CreateRasterizerStates(device, pStatus) || !BuildVertices(*file, pStatus) ||
        !BuildIndices(*file, device, &faceCount, pStatus))
        return PassThrough(pStatus);
    // Textures cannot fail the build: whatever is missing is reported to the user and left null.
    LoadTextures(*file, device, toonFolder);
    if (!BuildMaterials(*file, faceCount, pStatus))
        return PassThrough(pStatus);
    DocData::CDocModel* model = m_model.Get(pStatus);
    if (!model)
        return PassThrough(pStatus);
    // One applied weight per weight in the document model, since ApplyMorfWeights compares the two
    // lists.
    if (!m_appliedWeights.Resize(model->GetMorfs().GetWeights().GetCount(), pStatus))
        return PassThrough(pStatus);
    // Without a world the physics model stays as ReleaseBuffers left it, destroyed. With one, the
    // world is set before Create, which is given only the document model.
    if (world) {
        m_physics->SetWorld(world);
        if (!m_physics->Create(*model, pStatus))
            return PassThrough(pStatus);
    }
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
