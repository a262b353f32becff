// Drawing a mesh: the palette upload, then each material with its constant buffers, textures and
// culling, in PMX order.
#include "Direct3DUtil/PrimitiveMesh.h"
#include "Direct3DUtil/Trace.h"

#include <algorithm>

namespace Direct3DUtil {
namespace {

using namespace Platform;

// The per-material model record of register 2, as VS_BASIC and PS_BASIC read it.
struct SModelConstants {
    Float4x4 world;
    float colour[4];
    float one[4];
    uint32_t textureFlag;
    uint32_t boneCount;
    uint32_t unused[2];
};
// Constant buffers are laid out in 16-byte registers: 64 bytes of matrix, two vectors of 16 and
// four 4-byte integers make 112, seven registers. A field added here must keep the total a
// multiple of 16.
static_assert(sizeof(SModelConstants) == 112);

// The per-material record of register 5.
struct SMaterialConstants {
    Float4x4 worldViewProjection;
    Float4x4 world;
    Float4x4 view;
    Float4x4 worldViewProjectionAgain;
    float lightDirection[4];
    float eyePosition[4];
    float diffuse[4];
    float ambient[4];
    float zero[4];
    float specular[3];
    float power;
    // Filler that keeps the next field at its asserted offset: power ends at 352, and 12 floats
    // (48 bytes) bring lightDiffuse to 400.
    float unused0[12];
    float lightDiffuse[4];
    float lightAmbient[4];
    float lightSpecular[4];
    float unused1[16];
    uint32_t sphereSubTexture;
    uint32_t unused2[2];
    uint32_t sphereAdd;
    uint32_t textureFlag;
    uint32_t sphereFlag;
    uint32_t toonFlag;
    uint32_t unused3;
};
static_assert(sizeof(SMaterialConstants) == 544);
static_assert(offsetof(SMaterialConstants, lightDirection) == 256);
static_assert(offsetof(SMaterialConstants, specular) == 336);
static_assert(offsetof(SMaterialConstants, lightDiffuse) == 400);
static_assert(offsetof(SMaterialConstants, sphereSubTexture) == 512);
static_assert(offsetof(SMaterialConstants, toonFlag) == 536);

// The matrices here work on row vectors, with the translation in r[3], while HLSL packs matrices
// by column unless told otherwise, hence the transpose on the way into a record.
void StoreTransposed(Float4x4* target, const Matrix& m) {
    StoreFloat4x4(target, MatrixTranspose(m));
}

// Writes the record into a constant buffer, never past the end of either.
void WriteConstants(ID3D11DeviceContext* context, ID3D11Buffer* buffer, const void* record, UINT size) {
    // A slot with nothing bound gives null here, so a stage without that register is passed over.
    if (!buffer)
        return;
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    const D3D11_BOX box = {0, 0, 0, std::min(desc.ByteWidth, size), 1, 1};
    context->UpdateSubresource(buffer, 0, &box, record, 0, 0);
}

CComPtr<ID3D11Buffer> BoundVS(ID3D11DeviceContext* context, UINT slot) {
    ID3D11Buffer* buffer = nullptr;
    context->VSGetConstantBuffers(slot, 1, &buffer);
    CComPtr<ID3D11Buffer> held;
    // VSGetConstantBuffers has already added a reference for the caller. Attach takes that one
    // over; an ordinary assignment would add a second and leak the buffer.
    held.Attach(buffer);
    return held;
}

CComPtr<ID3D11Buffer> BoundPS(ID3D11DeviceContext* context, UINT slot) {
    ID3D11Buffer* buffer = nullptr;
    context->PSGetConstantBuffers(slot, 1, &buffer);
    CComPtr<ID3D11Buffer> held;
    held.Attach(buffer);
    return held;
}

// Each stage has its own slots, so the buffer is looked up once per stage. If both stages share
// one buffer, it is written twice with the same data.
void WriteBothStages(ID3D11DeviceContext* context, UINT slot, const void* record, UINT size) {
    WriteConstants(context, BoundVS(context, slot), record, size);
    WriteConstants(context, BoundPS(context, slot), record, size);
}

// factor x value + offset, for count components.
void Combine(float* target, const float* factor, const float* value, const float* offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        target[i] = factor[i] * value[i] + offset[i];
}

// The fourth component is left alone, so in a zeroed record it stays 0.
void SetTriple(float* target, float value) {
    target[0] = target[1] = target[2] = value;
}

ID3D11DeviceContext* ContextOf(const SMeshDrawPass& pass) {
    return pass.device ? pass.device->GetImmediateContext() : nullptr;
}

} // namespace

// A point goes through m_world, then the scale, then the view and the projection. As the scale
// comes after m_world, it also shrinks the model's distance from the origin.
Matrix CPrimitiveMesh11::GetModelToClip(const SMeshDrawPass& pass) const {
    Matrix view = LoadFloat4x4(&pass.view);
    // The view's translation shrinks by the same tenth as the world, so the picture keeps its
    // proportions. At a scale factor of 1, a depth of 10 with a view translation of 50 becomes 1 +
    // 5 = 6 instead of 60. The last factor is 1 to keep w.
    view.r[3] = VectorMultiply(view.r[3], VectorSet(0.1f, 0.1f, 0.1f, 1.0f));
    const float scale = m_scaleFactor * 0.1f;
    const Matrix placed = MatrixMultiply(LoadFloat4x4(&m_world), MatrixScaling(scale, scale, scale));
    return MatrixMultiply(MatrixMultiply(placed, view), LoadFloat4x4(&pass.projection));
}

// Shaders, vertices, indices and the palette are set once here and shared by all materials;
// DrawMaterial sets only culling, constants and textures, so it relies on this having run first. A
// hidden model counts as success, with StatusNop.
BOOL CPrimitiveMesh11::Draw(const SMeshDrawPass& pass, CStatus* pStatus) {
    ID3D11DeviceContext* context = ContextOf(pass);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    const DocData::CDocModel* model = LookUpModel(pStatus);
    if (!model)
        return PassThrough(pStatus);
    if (!m_vertexShader || !m_pixelShader)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!model->GetVisible())
        return SpecialSuccess(pStatus, StatusNop);
    if (!m_vertexShader->SetToContext(context, pStatus) || !m_pixelShader->SetToContext(context, pStatus) ||
        !m_vertices->SetToContext(context, pStatus))
        return PassThrough(pStatus);
    if (!m_indices->GetBuffer())
        return SuccessReturn(pStatus); // a model without faces draws nothing
    if (!m_indices->SetToContext(context, 0, pStatus))
        return PassThrough(pStatus);
    // The whole palette is uploaded whatever the bone count, and to the vertex stage only. It goes
    // out as stored, without a transpose here.
    WriteConstants(context, BoundVS(context, PaletteRegister), model->GetBones().GetPalette(),
                   DocData::CDocBones::PaletteSize * sizeof(Float4x4));
    for (uint32_t i = 0; i < m_materials.GetCount(); ++i) {
        // Each material reports into its own status, which is dropped, so one that fails or is
        // hidden neither stops the later ones nor changes Draw's result.
        CStatus material;
        DrawMaterial(i, pass, &material);
    }
    return SuccessReturn(pStatus);
}

BOOL CPrimitiveMesh11::DrawMaterial(uint32_t i, const SMeshDrawPass& pass, CStatus* pStatus) {
    ID3D11DeviceContext* context = ContextOf(pass);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    const DocData::CDocModel* model = LookUpModel(pStatus);
    if (!model)
        return PassThrough(pStatus);
    if (i >= m_materials.GetCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    // Only m_materials is checked against i. The factors, offsets and ranges are read at the same
    // index, so they must have an entry for each material.
    const _D3DUMATERIAL& value = *m_materials.GetAt(i);
    const _D3DUMATERIAL& factor = *m_factors.GetAt(i);
    const _D3DUMATERIAL& offset = *m_offsets.GetAt(i);

    const Matrix world = LoadFloat4x4(&m_world);
    const Matrix view = LoadFloat4x4(&pass.view);
    const Matrix worldViewProjection = GetModelToClip(pass);

    SModelConstants modelRecord{};
    StoreTransposed(&modelRecord.world, world);
    // Zeroed first, so the filler and the components not written below reach the shader as 0.
    SMaterialConstants materialRecord{};
    StoreTransposed(&materialRecord.worldViewProjection, worldViewProjection);
    StoreTransposed(&materialRecord.world, world);
    StoreTransposed(&materialRecord.view, view);
    materialRecord.worldViewProjectionAgain = materialRecord.worldViewProjection;
    const float light[3] = {-0.5f, -1.0f, 0.5f};
    std::copy_n(light, 3, materialRecord.lightDirection);
    // The last row of the inverted view is the camera's position in the world, taken from the
    // unscaled view. Its w of 1 is cleared afterwards.
    StoreFloat4(reinterpret_cast<Float4*>(materialRecord.eyePosition), MatrixInverse(view).r[3]);
    materialRecord.eyePosition[3] = 0;
    SetTriple(materialRecord.lightDiffuse, 0.6f);
    SetTriple(materialRecord.lightAmbient, 0.8f);
    SetTriple(materialRecord.lightSpecular, 1.0f);

    const bool doubleSided = (value.drawFlags & 0x01) != 0;
    context->RSSetState(doubleSided ? m_cullNone : m_cullBack);

    // An index at or past the texture count gives null, which later becomes a flag of 0 rather
    // than an error.
    const auto textureAt = [&](uint32_t index) -> ID3D11ShaderResourceView* {
        return index < m_textures.GetCount() ? m_textures.GetAt(index)->Get() : nullptr;
    };
    ID3D11ShaderResourceView* texture = textureAt(value.texture);
    ID3D11ShaderResourceView* sphere = value.sphereMode != 0 ? textureAt(value.sphere) : nullptr;
    // The toon index has two meanings: with sharedToon set it picks a shared toon, otherwise an
    // entry of the model's own texture table.
    ID3D11ShaderResourceView* toon = value.sharedToon ? GetSharedToon(value.toon) : textureAt(value.toon);

    // The factors and offsets are what ApplyMaterialMorf writes. A value of 0.8 with factor 0.5
    // and offset 0.1 gives 0.5; factor 1 and offset 0 leave it unchanged.
    Combine(modelRecord.colour, factor.diffuse, value.diffuse, offset.diffuse, 4);
    std::fill_n(modelRecord.one, 4, 1.0f);
    modelRecord.textureFlag = texture != nullptr;
    modelRecord.boneCount = model->GetBones().GetBoneCount();
    WriteBothStages(context, ModelRegister, &modelRecord, sizeof(modelRecord));

    Combine(materialRecord.diffuse, factor.diffuse, value.diffuse, offset.diffuse, 4);
    // Three components only: the fourth ambient value stays 0, and specular is followed directly
    // by power, which is combined on its own.
    Combine(materialRecord.ambient, factor.ambient, value.ambient, offset.ambient, 3);
    Combine(materialRecord.specular, factor.specular, value.specular, offset.specular, 3);
    Combine(&materialRecord.power, &factor.power, &value.power, &offset.power, 1);
    // Mode 1 sets neither of these two flags; sphereFlag alone then tells that a sphere texture is
    // there.
    materialRecord.sphereSubTexture = value.sphereMode == 3;
    materialRecord.sphereAdd = value.sphereMode == 2;
    materialRecord.textureFlag = texture != nullptr;
    materialRecord.sphereFlag = sphere != nullptr;
    materialRecord.toonFlag = toon != nullptr;

    const auto& modes = model->GetMaterials().GetModes();
    // A material without an entry in the document's mode list is treated as normal.
    const uint32_t mode =
        i < modes.GetCount() ? modes.GetAt(i)->GetMode() : DocData::CMaterialEditable::ModeNormal;
    // Decided after the morphs are combined, so a morph that brings alpha to exactly 0 hides the
    // material, while ModeShown forces it opaque even then. Returning here leaves the material
    // register and textures as they were.
    if (mode == DocData::CMaterialEditable::ModeShown)
        materialRecord.diffuse[3] = 1.0f;
    else if (mode == DocData::CMaterialEditable::ModeHidden || materialRecord.diffuse[3] == 0.0f)
        return SpecialSuccess(pStatus, StatusNop);
    WriteBothStages(context, MaterialRegister, &materialRecord, sizeof(materialRecord));

    // An absent texture leaves its register as it was; the flags tell the shader not to read it.
    if (texture)
        context->PSSetShaderResources(0, 1, &texture);
    if (toon)
        context->PSSetShaderResources(1, 1, &toon);
    if (sphere)
        context->PSSetShaderResources(2, 1, &sphere);
    const SMeshAttributeRange& range = *m_ranges.GetAt(i);
    // A material may own no faces; that is a success with nothing drawn.
    if (range.indexCount == 0)
        return SuccessReturn(pStatus);
    if (!m_indices->DrawIndexed(context, range.firstIndex, range.indexCount, 0, pStatus))
        return PassThrough(pStatus);
    return SuccessReturn(pStatus);
}

} // namespace Direct3DUtil
