// The drawable of one PMX model: its vertices and faces in GPU buffers, one set of material values,
// draw range and textures per PMX material, and its rigid bodies in the physics world. Skinning runs
// on the GPU: the vertex buffer holds the bind-pose vertices with their bone indices and weights, and
// every draw uploads the model's palette of 1024 bone matrices, from which VS_BASIC blends.
//
//     CPrimitiveMesh11 mesh(&device, modelHandle);
//     if (!mesh.Create(&device, pStatus)) return PassThrough(pStatus);      // shaders
//     if (!mesh.BuildFromModel(&model.GetModelFile(), nullptr, world, pStatus)) return PassThrough(pStatus);
//     mesh.GetScaleFactor() = passScale;
//     mesh.Draw(pass, pStatus);
//
// Indices from the file are checked where the mesh uses them: a face naming a vertex the model does
// not have becomes an empty triangle, a weight on a bone the model or the palette does not have is
// dropped (the others take its share), a material range past the faces is cut at the end, so a
// damaged model still draws and nothing is read out of range.
#pragma once

#include "Bullet/BulletWorldModelPMX.h"
#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"
#include "Direct3DUtil/Device3D.h"
#include "Direct3DUtil/MorfedVertices.h"
#include "Direct3DUtil/Shader.h"
#include "Direct3DUtil/TextureBudget.h"
#include "Direct3DUtil/VertexBuffer.h"
#include "Doc/DocModel.h"
#include "Platform/Math.h"
#include "Settings/SettingsController.h"

#include <memory>
#include <vector>

namespace Direct3DUtil {

class CDevice3DManagerParam11;
class CDevice3DManagerState;
class CDevice3DMotionControl;

// One material's values as the mesh draws them (and as morphs scale and offset them).
struct _D3DUMATERIAL {
    float diffuse[4];
    float ambient[4];  // fourth always 0
    float specular[4]; // fourth always 0
    float emissive[4]; // always 0
    float power;
    uint32_t texture;    // index into the mesh's textures; not a valid index: no texture
    uint32_t toon;       // shared toon: 0 to 9 selects toon01 to toon10; else a texture index
    uint32_t sharedToon; // the PMX byte widened
    uint32_t sphere;     // index into the mesh's textures; not a valid index: no sphere texture
    uint32_t sphereMode; // 0 none, 1 multiply, 2 add, 3 sub-texture
    uint8_t drawFlags;   // the PMX material flags; bit 0 double-sided
};

// The faces of one material, as index positions and as faces.
struct SMeshAttributeRange {
    uint32_t material;
    uint32_t firstFace;
    uint32_t faceCount;
    uint32_t firstIndex;
    uint32_t indexCount;
};

// What one output pass draws with: the device, and the view and projection of its camera.
struct SMeshDrawPass {
    CDevice3D11* device = nullptr;
    Platform::Float4x4 view;
    Platform::Float4x4 projection;
};

// Where messages for the user go (the application's output pane); without a sink, the trace log.
using MeshOutputSink = void (*)(void* context, const CString& text);
void SetMeshOutputSink(MeshOutputSink sink, void* context);
void AddMeshOutputMessage(const CString& text);

// A texture made from an image file, and the share of the program's texture budget its pixels hold,
// given back when the last mesh holding the texture lets it go: meshes built from one scene file that
// name the same image file hold one texture between them.
struct SFileTexture {
    CComPtr<ID3D11ShaderResourceView> view;
    std::shared_ptr<CTextureCharge> pixels;
};

// Where a mesh build gets the texture of an image file it names: a build loads each file itself
// unless it is given a loader, which may have decoded the files ahead or made them for other meshes.
class ITextureFileLoader {
public:
    // The texture of the image file at path (as the build found it); a null view with the loader's
    // result in failure when the file cannot be loaded, E_NOTENOUGHQUOTA when it does not fit what is
    // left of the program's texture budget.
    virtual SFileTexture LoadTexture(ID3D11Device* device, const CString& path, HRESULT& failure) = 0;

protected:
    ~ITextureFileLoader() = default;
};

// The image files a mesh build loads, in the order it loads them (and its budget admits them): the
// file of each texture record that no record before it names, then the shared toon file of each
// toon the materials use, in the order of their first use.
struct SMeshTextureFiles {
    struct SToon {
        uint32_t index;
        uint32_t file;
    };
    std::vector<CString> files;
    // Per texture record: the index of its file in files, or NotFound; and the path its message
    // names when it has no texture.
    static constexpr uint32_t NotFound = 0xFFFFFFFF;
    std::vector<uint32_t> recordFiles;
    std::vector<CString> recordPaths;
    std::vector<SToon> toons;
};

class CPrimitiveMesh11 {
public:
    using Materials = CVecArray<_D3DUMATERIAL>;
    using AttributeTable = CVecArray<SMeshAttributeRange>;
    using Textures = CVecArray<CComPtr<ID3D11ShaderResourceView>>;
    using MorfWeights = CVecArray<DocData::CMorfWeight>;
    static constexpr uint32_t SharedToonCount = 10;
    // The registers of the constant buffers the device manager binds and the mesh fills.
    static constexpr UINT ModelRegister = 2, PaletteRegister = 3, MaterialRegister = 5;

    CPrimitiveMesh11();
    CPrimitiveMesh11(CDevice3D11* device, const DocData::CDocModelHandle& model);
    CPrimitiveMesh11(CPrimitiveMesh11&& other);
    CPrimitiveMesh11& operator=(CPrimitiveMesh11&& other);
    virtual ~CPrimitiveMesh11();

    virtual void SetDevice(CDevice3D11* device) { m_device = device; }
    virtual CDevice3D11* GetDevice() const { return m_device; }
    // Releases the buffers and takes the shaders; a missing shader leaves the mesh undrawn.
    virtual BOOL Create(CDevice3D11* device, CStatus* pStatus);
    virtual void ReleaseBuffers();

    virtual Platform::Float4x4& GetWorldMatrix() { return m_world; }
    virtual float& GetScaleFactor() { return m_scaleFactor; }
    virtual DocData::CDocModelHandle& GetModelHandle() { return m_model; }
    virtual const DocData::CDocModelHandle& GetModelHandle() const { return m_model; }
    virtual CVertexBufferStatic11& GetVertexBuffer() { return *m_vertices; }
    virtual const CVertexBufferStatic11& GetVertexBuffer() const { return *m_vertices; }
    virtual CVertexIndexBufferStatic11& GetIndexBuffer() { return *m_indices; }
    virtual const CVertexIndexBufferStatic11& GetIndexBuffer() const { return *m_indices; }
    virtual const AttributeTable& GetAttributeTable() const { return m_ranges; }
    virtual Materials& GetMaterials() { return m_materials; }
    virtual Materials& GetMaterialFactors() { return m_factors; }
    virtual Materials& GetMaterialOffsets() { return m_offsets; }
    virtual const Textures& GetTextures() const { return m_textures; }
    virtual ID3D11ShaderResourceView* GetSharedToon(uint32_t index) const {
        return index < SharedToonCount ? m_sharedToons[index].Get() : nullptr;
    }
    virtual MorfWeights& GetAppliedMorfWeights() { return m_appliedWeights; }
    virtual uint32_t& GetPhysicsEnabled() { return m_withPhysics; }
    virtual PhysicsUtil::CBulletWorldModelPMX& GetPhysicsModel() { return *m_physics; }
    virtual uint32_t& GetBodySyncCounter() { return m_syncCounter; }
    // Through the model handle; null when the model is gone.
    virtual DocData::CDocBones* GetBones();
    virtual MMDFileUtil::CFilePMX* GetModelFile();

    // The 15-element layout of PMXVertex, built once for the process.
    static const CVertexFormat11& GetVertexFormat();
    // VS_BASIC and PS_BASIC, shared by all meshes; loaded on the first call that succeeds.
    virtual CVertexShader11* GetVertexShader(ID3D11Device* device, CStatus* pStatus);
    virtual CPixelShader11* GetPixelShader(ID3D11Device* device, CStatus* pStatus);

    // Builds everything from the model file and the document model behind the handle. toonFolder:
    // the folder of the shared toon files (null or empty: the executable's); world: null for none.
    virtual BOOL BuildFromModel(MMDFileUtil::CFilePMX* file, const char16_t* toonFolder,
                                PhysicsUtil::CBulletWorld* world, CStatus* pStatus);
    // The files BuildFromModel loads from the model file, for a mesh that holds the shared toons of
    // the bits of toonsHeld (bit i: toon i) already; toonFolder as BuildFromModel takes it.
    static SMeshTextureFiles ListTextureFiles(MMDFileUtil::CFilePMX& file, const char16_t* toonFolder,
                                              uint32_t toonsHeld);
    // The loader the next builds take their textures from; null (the default): each loads its files.
    virtual void SetTextureFileLoader(ITextureFileLoader* loader) { m_textureLoader = loader; }
    // X-file meshes are not supported: StatusNotSupported.
    virtual BOOL BuildFromXMesh(const void* unused, CStatus* pStatus);

    // The vertices of the GPU buffer, and one of them as drawn: the model file's, checked as the build
    // checks them, with the morphs applied.
    virtual uint32_t GetVertexCount() const { return m_vertexCount; }
    virtual BOOL GetDrawnVertex(uint32_t index, PMXVertex* pVertex, CStatus* pStatus);
    // A new GPU buffer of the vertices as drawn.
    virtual BOOL RecreateVertexBuffer(CStatus* pStatus);
    // Writes the vertices the morphs moved into the GPU buffer in place.
    virtual BOOL UpdateVertexBuffer(CStatus* pStatus);

    // Model space to clip space as the draw places the mesh (row vectors): the world matrix, the
    // scale factor x 0.1, the view with its translation x 0.1, the projection.
    virtual Platform::Matrix GetModelToClip(const SMeshDrawPass& pass) const;
    // The per-frame pose, in the order the 3D world calls it (PrimitiveMeshPose.cpp): bodies to bones,
    // the motion or the difference marks, the Touch input, morphs, the phase before physics and bones
    // to bodies. touch: the hands, main frame and latch the Touch input uses (its view matrices are
    // the pass's); null skips the Touch input.
    virtual void UpdateFrame(CDevice3DManagerParam11& params, const CDevice3DMotionControl& clock,
                             const Settings::STouchInputPass* touch = nullptr);
    // One bone-update phase: 0 before physics, 1 after.
    virtual BOOL UpdateBones(uint32_t phase, const CDevice3DManagerState& state, CStatus* pStatus);
    virtual BOOL UpdateBodiesFromBones(CStatus* pStatus);
    virtual BOOL UpdateBonesFromBodies(uint32_t frame, CStatus* pStatus);
    virtual void ResetAllBones();
    virtual BOOL ResetBones(uint32_t physicsOnly, CStatus* pStatus);
    virtual BOOL ResetMorfWeights(CStatus* pStatus);

    // Morphs (PrimitiveMeshMorf.cpp): every morph whose document weight differs from the applied one
    // is applied at the document weight, then the vertex bytes they moved are uploaded once. A failed
    // upload takes the moves back, so bytes and applied weights stay what the GPU holds.
    virtual BOOL ApplyMorfWeights(CStatus* pStatus);
    // One morph on the CPU side; vertex and UV morphs wait for ApplyMorfWeights's upload.
    virtual BOOL ApplyMorf(uint32_t morf, float weight, CStatus* pStatus);
    // Vertex and UV morphs move the vertex bytes by the change of weight.
    virtual void ApplyVertexMorf(const CVecArray<MMDFileUtil::CFilePMX::CMorfVertex>& offsets, float delta);
    virtual void ApplyUVMorf(uint8_t kind, const CVecArray<MMDFileUtil::CFilePMX::CMorfUV>& offsets,
                             float delta);
    virtual BOOL ApplyBoneMorf(const CVecArray<MMDFileUtil::CFilePMX::CMorfBone>& offsets, float weight,
                               CStatus* pStatus);
    virtual void ApplyMaterialMorf(const CVecArray<MMDFileUtil::CFilePMX::CMorfMaterial>& offsets,
                                   float weight);
    virtual BOOL ApplyGroupMorf(uint32_t group, const CVecArray<MMDFileUtil::CFilePMX::CMorfGroup>& entries,
                                float weight, CStatus* pStatus);

    // Draws every material in PMX order with the model's palette. An invisible model: StatusNop.
    virtual BOOL Draw(const SMeshDrawPass& pass, CStatus* pStatus);
    // A hidden material and one whose diffuse alpha is exactly 0 are not drawn: StatusNop.
    virtual BOOL DrawMaterial(uint32_t material, const SMeshDrawPass& pass, CStatus* pStatus);

private:
    BOOL CreateRasterizerStates(ID3D11Device* device, CStatus* pStatus);
    BOOL BuildVertices(MMDFileUtil::CFilePMX& file, CStatus* pStatus);
    // The GPU buffer made anew and filled a part at a time, so that no copy of all the vertices is
    // made beside it.
    BOOL FillVertexBuffer(MMDFileUtil::CFilePMX& file, CStatus* pStatus);
    // The GPU index buffer, the faces kept nowhere else but in the model file; *pFaceCount: the faces
    // it holds.
    BOOL BuildIndices(MMDFileUtil::CFilePMX& file, ID3D11Device* device, uint32_t* pFaceCount,
                      CStatus* pStatus);
    BOOL BuildMaterials(MMDFileUtil::CFilePMX& file, uint32_t faceCount, CStatus* pStatus);
    // One texture per file the records name, shared by the records that name it, and the shared toons
    // the materials use. Textures and shared toons are paid from the program's texture budget; one
    // that does not fit what is left fails to load as a missing one does.
    void LoadTextures(MMDFileUtil::CFilePMX& file, ID3D11Device* device, const char16_t* toonFolder);
    uint32_t HeldSharedToons() const;
    // The bones a vertex may name: those the model has and the palette holds.
    uint32_t BoneLimit();
    const DocData::CDocModel* LookUpModel(CStatus* pStatus);
    BOOL UploadVertexChanges(CStatus* pStatus);
    void UndoVertexChanges();
    // A vertex or UV morph's offsets, times delta, added to the vertex bytes.
    void MoveVertices(const MMDFileUtil::CFilePMX::CMorf& record, float delta);

    // A vertex or UV morph applied since the last upload: its change of weight and its weight before.
    struct SVertexChange {
        uint32_t morf;
        float delta;
        float appliedBefore;
    };

    CDevice3D11* m_device = nullptr;
    CVertexShader11* m_vertexShader = nullptr;
    CPixelShader11* m_pixelShader = nullptr;
    Platform::Float4x4 m_world;
    float m_scaleFactor = 1.0f;
    // Held apart so that a move of the mesh moves them whole, GPU buffers included. After the build
    // they hold the GPU buffers alone.
    std::unique_ptr<CVertexBufferStatic11> m_vertices;
    std::unique_ptr<CVertexIndexBufferStatic11> m_indices;
    uint32_t m_vertexCount = 0;
    CMorfedVertices m_morfed;
    AttributeTable m_ranges;
    Materials m_materials;
    Materials m_factors;
    Materials m_offsets;
    Textures m_textures;
    CComPtr<ID3D11ShaderResourceView> m_sharedToons[SharedToonCount];
    // The pixels of the textures and shared toons, one share per file, given back with the last mesh
    // that holds them.
    std::vector<std::shared_ptr<CTextureCharge>> m_texturePixels;
    // Not moved with the mesh: it serves the builds of the mesh it was given to.
    ITextureFileLoader* m_textureLoader = nullptr;
    MorfWeights m_appliedWeights;
    DocData::CDocModelHandle m_model;
    uint32_t m_withPhysics = 0;
    std::unique_ptr<PhysicsUtil::CBulletWorldModelPMX> m_physics;
    uint32_t m_syncCounter = 0;
    // The group morphs being applied, so that a group reached again through its members is skipped.
    std::vector<uint32_t> m_groupsInProgress;
    std::vector<SVertexChange> m_vertexChanges;
    CComPtr<ID3D11RasterizerState> m_cullBack;
    CComPtr<ID3D11RasterizerState> m_cullNone;
};

// Where a texture path of a model names a file: '\' read as '/', relative to the model file's folder
// unless it is absolute, each name looked up without regard to ASCII case when it is not there as
// written. Only a regular file is found; otherwise the path as written is returned with FALSE.
BOOL ResolveModelTexturePath(const CString& modelPath, const CString& texturePath, CString* resolved);
// The file a found texture path names, the same for every spelling of it.
std::u16string TextureFileKey(const CString& path);

} // namespace Direct3DUtil

MV_EXTERN_VEC_ARRAY(Direct3DUtil::SMeshAttributeRange);
MV_EXTERN_VEC_ARRAY(Direct3DUtil::_D3DUMATERIAL);
MV_EXTERN_VEC_ARRAY(Platform::Gfx::CComPtr<Platform::Gfx::ID3D11ShaderResourceView>);
MV_EXTERN_VEC_ARRAY_MOVE(Direct3DUtil::CPrimitiveMesh11);
