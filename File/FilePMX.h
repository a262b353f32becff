// A character model in the PMX 2.0 format, held section by section as the file carries it: the header
// with its eight globals, four texts, and the vertex, face, texture, material, bone, morph,
// display-group, rigid-body and joint sections. One Serialize per section reads it in load mode and
// writes the same layout in save mode, so a loaded model saves back byte for byte.
#pragma once

#include "Common/VecArray.h"
#include "File/FileBase.h"
#include "File/TextBuf.h"

namespace MMDFileUtil {

using FileUtil::CFileMemory;
using FileUtil::CTextBuf;

// One vertex as the model's users read it; its fields and their order are fixed, the mesh's GPU buffer
// holds them as they stand.
struct STVertex {
    float position[3];
    float normal[3];
    float uv[2];
    uint32_t deformType;     // 0 BDEF1, 1 BDEF2, 2 BDEF4, 3 SDEF
    uint32_t boneIndices[4]; // as many as the deform type uses, the others 0
    float weights[10];       // BDEF2 1, BDEF4 4, SDEF 10 (weight, then C, R0 and R1)
    float edgeScale;
};
static_assert(sizeof(STVertex) == 96);

class CFilePMX : public FileUtil::CFileBase {
public:
    // The header globals, in file order.
    enum : uint8_t {
        GlobalEncoding,
        GlobalExtraUVCount,
        GlobalVertexIndexSize,
        GlobalTextureIndexSize,
        GlobalMaterialIndexSize,
        GlobalBoneIndexSize,
        GlobalMorfIndexSize,
        GlobalRigidBodyIndexSize,
        GlobalCount
    };
    enum : uint32_t { DeformBDEF1, DeformBDEF2, DeformBDEF4, DeformSDEF, DeformTypeCount };
    enum : uint8_t {
        MorfGroup,
        MorfVertex,
        MorfBone,
        MorfUV,
        MorfExtraUV1,
        MorfExtraUV4 = MorfExtraUV1 + 3,
        MorfMaterial,
        MorfKindCount
    };
    // The bone flags that decide the file layout.
    enum : uint16_t {
        BoneTailIsBone = 0x0001,
        BoneIK = 0x0020,
        BoneInheritRotation = 0x0100,
        BoneInheritTranslation = 0x0200,
        BoneFixedAxis = 0x0400,
        BoneLocalAxes = 0x0800,
        BoneExternalParent = 0x2000,
    };

    // A texture path.
    class CTexture final {
    public:
        virtual const CTextBuf& GetPath() const { return m_path; }
        virtual CTextBuf& GetPath() { return m_path; }
        virtual ~CTexture() = default;

    private:
        CTextBuf m_path;
    };

    // A material: colours, texture references and the run of face indices it draws.
    class CMaterial final {
    public:
        virtual const CTextBuf& GetName() const { return m_name; }
        virtual const CTextBuf& GetNameEnglish() const { return m_nameEnglish; }
        virtual const float* GetDiffuse() const { return m_diffuse; }
        virtual const float* GetSpecular() const { return m_specular; }
        virtual const float& GetSpecularPower() const { return m_specularPower; }
        virtual const float* GetAmbient() const { return m_ambient; }
        virtual const uint8_t& GetDrawFlags() const { return m_drawFlags; }
        virtual const float* GetEdgeColor() const { return m_edgeColor; }
        virtual const float& GetEdgeSize() const { return m_edgeSize; }
        virtual const uint32_t& GetTexture() const { return m_texture; }
        virtual const uint32_t& GetSphereTexture() const { return m_sphereTexture; }
        virtual const uint8_t& GetSphereMode() const { return m_sphereMode; }
        virtual const uint8_t& GetSharedToon() const { return m_sharedToon; }
        virtual const uint32_t& GetToon() const { return m_toon; }
        virtual const CTextBuf& GetMemo() const { return m_memo; }
        virtual const uint32_t& GetIndexCount() const { return m_indexCount; }
        virtual CTextBuf& GetName() { return m_name; }
        virtual CTextBuf& GetNameEnglish() { return m_nameEnglish; }
        virtual float* GetDiffuse() { return m_diffuse; }
        virtual float* GetSpecular() { return m_specular; }
        virtual float& GetSpecularPower() { return m_specularPower; }
        virtual float* GetAmbient() { return m_ambient; }
        virtual uint8_t& GetDrawFlags() { return m_drawFlags; }
        virtual float* GetEdgeColor() { return m_edgeColor; }
        virtual float& GetEdgeSize() { return m_edgeSize; }
        virtual uint32_t& GetTexture() { return m_texture; }
        virtual uint32_t& GetSphereTexture() { return m_sphereTexture; }
        virtual uint8_t& GetSphereMode() { return m_sphereMode; }
        virtual uint8_t& GetSharedToon() { return m_sharedToon; }
        virtual uint32_t& GetToon() { return m_toon; }
        virtual CTextBuf& GetMemo() { return m_memo; }
        virtual uint32_t& GetIndexCount() { return m_indexCount; }

    private:
        CTextBuf m_name;
        CTextBuf m_nameEnglish;
        float m_diffuse[4] = {}; // RGBA
        float m_specular[3] = {};
        float m_specularPower = 0;
        float m_ambient[3] = {};
        uint8_t m_drawFlags = 0;   // stored as read
        float m_edgeColor[4] = {}; // RGBA
        float m_edgeSize = 0;
        uint32_t m_texture = 0;       // texture index; none: the limit of the texture index size
        uint32_t m_sphereTexture = 0; // texture index, as the texture
        uint8_t m_sphereMode = 0;
        uint8_t m_sharedToon = 0; // 0: the toon is a texture index; 1: a shared toon number
        uint32_t m_toon = 0;      // texture index, or shared toon number 0 to 9
        CTextBuf m_memo;
        uint32_t m_indexCount = 0; // face indices of this material
    };

    // One link of an IK chain.
    class CIKLink final {
    public:
        virtual const uint32_t& GetBone() const { return m_bone; }
        virtual const uint8_t& GetHasLimit() const { return m_hasLimit; }
        virtual const float* GetLowerLimit() const { return m_lowerLimit; }
        virtual const float* GetUpperLimit() const { return m_upperLimit; }
        virtual uint32_t& GetBone() { return m_bone; }
        virtual uint8_t& GetHasLimit() { return m_hasLimit; }
        virtual float* GetLowerLimit() { return m_lowerLimit; }
        virtual float* GetUpperLimit() { return m_upperLimit; }

    private:
        uint32_t m_bone = 0xFFFFFFFF;
        uint8_t m_hasLimit = 0; // 0 or not 0
        float m_lowerLimit[3] = {};
        float m_upperLimit[3] = {};
    };

    // A bone; the tail, inheritance, axes, external key and IK fields are used as the flags say.
    class CBone final {
    public:
        virtual const CTextBuf& GetName() const { return m_name; }
        virtual const CTextBuf& GetNameEnglish() const { return m_nameEnglish; }
        virtual const float* GetPosition() const { return m_position; }
        virtual const uint32_t& GetParent() const { return m_parent; }
        virtual const int32_t& GetTransformLevel() const { return m_transformLevel; }
        virtual const uint16_t& GetFlags() const { return m_flags; }
        virtual const float* GetTailOffset() const { return m_tailOffset; }
        virtual const uint32_t& GetTailBone() const { return m_tailBone; }
        virtual const uint32_t& GetInheritParent() const { return m_inheritParent; }
        virtual const float& GetInheritRatio() const { return m_inheritRatio; }
        virtual const float* GetFixedAxis() const { return m_fixedAxis; }
        virtual const float* GetLocalAxisX() const { return m_localAxisX; }
        virtual const float* GetLocalAxisZ() const { return m_localAxisZ; }
        virtual const int32_t& GetExternalParentKey() const { return m_externalParentKey; }
        virtual const uint32_t& GetIKTarget() const { return m_iKTarget; }
        virtual const int32_t& GetIKLoopCount() const { return m_iKLoopCount; }
        virtual const float& GetIKLimitAngle() const { return m_iKLimitAngle; }
        virtual const CVecArray<CIKLink>& GetIKLinks() const { return m_iKLinks; }
        virtual const uint32_t& GetPhysicsDriven() const { return m_physicsDriven; }
        virtual CTextBuf& GetName() { return m_name; }
        virtual CTextBuf& GetNameEnglish() { return m_nameEnglish; }
        virtual float* GetPosition() { return m_position; }
        virtual uint32_t& GetParent() { return m_parent; }
        virtual int32_t& GetTransformLevel() { return m_transformLevel; }
        virtual uint16_t& GetFlags() { return m_flags; }
        virtual float* GetTailOffset() { return m_tailOffset; }
        virtual uint32_t& GetTailBone() { return m_tailBone; }
        virtual uint32_t& GetInheritParent() { return m_inheritParent; }
        virtual float& GetInheritRatio() { return m_inheritRatio; }
        virtual float* GetFixedAxis() { return m_fixedAxis; }
        virtual float* GetLocalAxisX() { return m_localAxisX; }
        virtual float* GetLocalAxisZ() { return m_localAxisZ; }
        virtual int32_t& GetExternalParentKey() { return m_externalParentKey; }
        virtual uint32_t& GetIKTarget() { return m_iKTarget; }
        virtual int32_t& GetIKLoopCount() { return m_iKLoopCount; }
        virtual float& GetIKLimitAngle() { return m_iKLimitAngle; }
        virtual CVecArray<CIKLink>& GetIKLinks() { return m_iKLinks; }
        virtual uint32_t& GetPhysicsDriven() { return m_physicsDriven; }

    private:
        CTextBuf m_name;
        CTextBuf m_nameEnglish;
        float m_position[3] = {};
        uint32_t m_parent = 0xFFFFFFFF;
        int32_t m_transformLevel = 0;
        uint16_t m_flags = 0;
        float m_tailOffset[3] = {}; // flag 0x0001 clear
        uint32_t m_tailBone = 0xFFFFFFFF;
        uint32_t m_inheritParent = 0xFFFFFFFF;
        float m_inheritRatio = 0;
        float m_fixedAxis[3] = {};       // flag 0x0400
        float m_localAxisX[3] = {};      // flag 0x0800
        float m_localAxisZ[3] = {};      // flag 0x0800
        int32_t m_externalParentKey = 0; // flag 0x2000
        uint32_t m_iKTarget = 0xFFFFFFFF;
        int32_t m_iKLoopCount = 0;
        float m_iKLimitAngle = 0;
        CVecArray<CIKLink> m_iKLinks; // in file order
        uint32_t m_physicsDriven = 0; // not in the file: 1 when a simulated rigid body names this bone
    };

    // A vertex offset.
    class CMorfVertex final {
    public:
        virtual const uint32_t& GetVertex() const { return m_vertex; }
        virtual const float* GetOffset() const { return m_offset; }
        virtual uint32_t& GetVertex() { return m_vertex; }
        virtual float* GetOffset() { return m_offset; }

    private:
        uint32_t m_vertex = 0;
        float m_offset[3] = {};
    };

    // A UV or extra UV offset.
    class CMorfUV final {
    public:
        virtual const uint32_t& GetVertex() const { return m_vertex; }
        virtual const float* GetOffset() const { return m_offset; }
        virtual uint32_t& GetVertex() { return m_vertex; }
        virtual float* GetOffset() { return m_offset; }

    private:
        uint32_t m_vertex = 0;
        float m_offset[4] = {};
    };

    // A bone offset.
    class CMorfBone final {
    public:
        virtual const uint32_t& GetBone() const { return m_bone; }
        virtual const float* GetTranslation() const { return m_translation; }
        virtual const float* GetRotation() const { return m_rotation; }
        virtual uint32_t& GetBone() { return m_bone; }
        virtual float* GetTranslation() { return m_translation; }
        virtual float* GetRotation() { return m_rotation; }

    private:
        uint32_t m_bone = 0;
        float m_translation[3] = {};
        float m_rotation[4] = {}; // quaternion x, y, z, w
    };

    // A material offset; material none (the index limit) stays none.
    class CMorfMaterial final {
    public:
        virtual const uint32_t& GetMaterial() const { return m_material; }
        virtual const uint8_t& GetOperation() const { return m_operation; }
        virtual const float* GetDiffuse() const { return m_diffuse; }
        virtual const float* GetSpecular() const { return m_specular; }
        virtual const float& GetSpecularPower() const { return m_specularPower; }
        virtual const float* GetAmbient() const { return m_ambient; }
        virtual const float* GetEdgeColor() const { return m_edgeColor; }
        virtual const float& GetEdgeSize() const { return m_edgeSize; }
        virtual const float* GetTextureTint() const { return m_textureTint; }
        virtual const float* GetSphereTint() const { return m_sphereTint; }
        virtual const float* GetToonTint() const { return m_toonTint; }
        virtual uint32_t& GetMaterial() { return m_material; }
        virtual uint8_t& GetOperation() { return m_operation; }
        virtual float* GetDiffuse() { return m_diffuse; }
        virtual float* GetSpecular() { return m_specular; }
        virtual float& GetSpecularPower() { return m_specularPower; }
        virtual float* GetAmbient() { return m_ambient; }
        virtual float* GetEdgeColor() { return m_edgeColor; }
        virtual float& GetEdgeSize() { return m_edgeSize; }
        virtual float* GetTextureTint() { return m_textureTint; }
        virtual float* GetSphereTint() { return m_sphereTint; }
        virtual float* GetToonTint() { return m_toonTint; }

    private:
        uint32_t m_material = 0;
        uint8_t m_operation = 0;
        float m_diffuse[4] = {};
        float m_specular[3] = {};
        float m_specularPower = 0;
        float m_ambient[3] = {};
        float m_edgeColor[4] = {};
        float m_edgeSize = 0;
        float m_textureTint[4] = {};
        float m_sphereTint[4] = {};
        float m_toonTint[4] = {};
    };

    // A group entry: another morph and its weight.
    class CMorfGroup final {
    public:
        virtual const uint32_t& GetMorf() const { return m_morf; }
        virtual const float& GetWeight() const { return m_weight; }
        virtual uint32_t& GetMorf() { return m_morf; }
        virtual float& GetWeight() { return m_weight; }

    private:
        uint32_t m_morf = 0;
        float m_weight = 0;
    };

    // A morph; only the array of its kind is filled.
    class CMorf final {
    public:
        virtual const CTextBuf& GetName() const { return m_name; }
        virtual const CTextBuf& GetNameEnglish() const { return m_nameEnglish; }
        virtual const uint8_t& GetPanel() const { return m_panel; }
        virtual const uint8_t& GetKind() const { return m_kind; }
        virtual const CVecArray<CMorfVertex>& GetVertexOffsets() const { return m_vertexOffsets; }
        virtual const CVecArray<CMorfUV>& GetUVOffsets() const { return m_uVOffsets; }
        virtual const CVecArray<CMorfBone>& GetBoneOffsets() const { return m_boneOffsets; }
        virtual const CVecArray<CMorfMaterial>& GetMaterialOffsets() const { return m_materialOffsets; }
        virtual const CVecArray<CMorfGroup>& GetGroupEntries() const { return m_groupEntries; }
        virtual CTextBuf& GetName() { return m_name; }
        virtual CTextBuf& GetNameEnglish() { return m_nameEnglish; }
        virtual uint8_t& GetPanel() { return m_panel; }
        virtual uint8_t& GetKind() { return m_kind; }
        virtual CVecArray<CMorfVertex>& GetVertexOffsets() { return m_vertexOffsets; }
        virtual CVecArray<CMorfUV>& GetUVOffsets() { return m_uVOffsets; }
        virtual CVecArray<CMorfBone>& GetBoneOffsets() { return m_boneOffsets; }
        virtual CVecArray<CMorfMaterial>& GetMaterialOffsets() { return m_materialOffsets; }
        virtual CVecArray<CMorfGroup>& GetGroupEntries() { return m_groupEntries; }

    private:
        CTextBuf m_name;
        CTextBuf m_nameEnglish;
        uint8_t m_panel = 0; // stored as read
        uint8_t m_kind = 0;  // 0 group, 1 vertex, 2 bone, 3 UV, 4 to 7 extra UV 1 to 4, 8 material
        CVecArray<CMorfVertex> m_vertexOffsets;
        CVecArray<CMorfUV> m_uVOffsets;
        CVecArray<CMorfBone> m_boneOffsets;
        CVecArray<CMorfMaterial> m_materialOffsets;
        CVecArray<CMorfGroup> m_groupEntries;
    };

    // One entry of a display group.
    class CDisplayGroupElement final {
    public:
        virtual const uint8_t& GetKind() const { return m_kind; }
        virtual uint8_t& GetKind() { return m_kind; }
        virtual const uint32_t& GetIndex() const { return m_index; }
        virtual uint32_t& GetIndex() { return m_index; }

    private:
        uint8_t m_kind = 0; // 0 bone, 1 morph
        uint32_t m_index = 0;
    };

    // A display group: the bone and morph frames of the model.
    class CDisplayGroup final {
    public:
        virtual const CTextBuf& GetName() const { return m_name; }
        virtual const CTextBuf& GetNameEnglish() const { return m_nameEnglish; }
        virtual const uint8_t& GetSpecial() const { return m_special; }
        virtual const CVecArray<CDisplayGroupElement>& GetElements() const { return m_elements; }
        virtual CTextBuf& GetName() { return m_name; }
        virtual CTextBuf& GetNameEnglish() { return m_nameEnglish; }
        virtual uint8_t& GetSpecial() { return m_special; }
        virtual CVecArray<CDisplayGroupElement>& GetElements() { return m_elements; }

    private:
        CTextBuf m_name;
        CTextBuf m_nameEnglish;
        uint8_t m_special = 0; // stored as read
        CVecArray<CDisplayGroupElement> m_elements;
    };

    // A rigid body.
    class CRigidBody final {
    public:
        virtual const CTextBuf& GetName() const { return m_name; }
        virtual const CTextBuf& GetNameEnglish() const { return m_nameEnglish; }
        virtual const uint32_t& GetBone() const { return m_bone; }
        virtual const uint8_t& GetGroup() const { return m_group; }
        virtual const uint16_t& GetNoCollisionMask() const { return m_noCollisionMask; }
        virtual const uint8_t& GetShape() const { return m_shape; }
        virtual const float* GetSize() const { return m_size; }
        virtual const float* GetPosition() const { return m_position; }
        virtual const float* GetRotation() const { return m_rotation; }
        virtual const float& GetMass() const { return m_mass; }
        virtual const float& GetLinearDamping() const { return m_linearDamping; }
        virtual const float& GetAngularDamping() const { return m_angularDamping; }
        virtual const float& GetRestitution() const { return m_restitution; }
        virtual const float& GetFriction() const { return m_friction; }
        virtual const uint8_t& GetPhysicsMode() const { return m_physicsMode; }
        virtual CTextBuf& GetName() { return m_name; }
        virtual CTextBuf& GetNameEnglish() { return m_nameEnglish; }
        virtual uint32_t& GetBone() { return m_bone; }
        virtual uint8_t& GetGroup() { return m_group; }
        virtual uint16_t& GetNoCollisionMask() { return m_noCollisionMask; }
        virtual uint8_t& GetShape() { return m_shape; }
        virtual float* GetSize() { return m_size; }
        virtual float* GetPosition() { return m_position; }
        virtual float* GetRotation() { return m_rotation; }
        virtual float& GetMass() { return m_mass; }
        virtual float& GetLinearDamping() { return m_linearDamping; }
        virtual float& GetAngularDamping() { return m_angularDamping; }
        virtual float& GetRestitution() { return m_restitution; }
        virtual float& GetFriction() { return m_friction; }
        virtual uint8_t& GetPhysicsMode() { return m_physicsMode; }

    private:
        CTextBuf m_name;
        CTextBuf m_nameEnglish;
        uint32_t m_bone = 0xFFFFFFFF;
        uint8_t m_group = 0;            // collision group
        uint16_t m_noCollisionMask = 0; // one bit per collision group
        uint8_t m_shape = 0;            // 0 sphere, 1 box, 2 capsule
        float m_size[3] = {};
        float m_position[3] = {};
        float m_rotation[3] = {};
        float m_mass = 0;
        float m_linearDamping = 0;
        float m_angularDamping = 0;
        float m_restitution = 0;
        float m_friction = 0;
        uint8_t m_physicsMode = 0; // 0 follows its bone, else simulated
    };

    // A joint between two rigid bodies.
    class CJoint final {
    public:
        virtual const CTextBuf& GetName() const { return m_name; }
        virtual const CTextBuf& GetNameEnglish() const { return m_nameEnglish; }
        virtual const uint8_t& GetType() const { return m_type; }
        virtual const uint32_t& GetBodyA() const { return m_bodyA; }
        virtual const uint32_t& GetBodyB() const { return m_bodyB; }
        virtual const float* GetPosition() const { return m_position; }
        virtual const float* GetRotation() const { return m_rotation; }
        virtual const float* GetLinearLowerLimit() const { return m_linearLowerLimit; }
        virtual const float* GetLinearUpperLimit() const { return m_linearUpperLimit; }
        virtual const float* GetAngularLowerLimit() const { return m_angularLowerLimit; }
        virtual const float* GetAngularUpperLimit() const { return m_angularUpperLimit; }
        virtual const float* GetLinearSpring() const { return m_linearSpring; }
        virtual const float* GetAngularSpring() const { return m_angularSpring; }
        virtual CTextBuf& GetName() { return m_name; }
        virtual CTextBuf& GetNameEnglish() { return m_nameEnglish; }
        virtual uint8_t& GetType() { return m_type; }
        virtual uint32_t& GetBodyA() { return m_bodyA; }
        virtual uint32_t& GetBodyB() { return m_bodyB; }
        virtual float* GetPosition() { return m_position; }
        virtual float* GetRotation() { return m_rotation; }
        virtual float* GetLinearLowerLimit() { return m_linearLowerLimit; }
        virtual float* GetLinearUpperLimit() { return m_linearUpperLimit; }
        virtual float* GetAngularLowerLimit() { return m_angularLowerLimit; }
        virtual float* GetAngularUpperLimit() { return m_angularUpperLimit; }
        virtual float* GetLinearSpring() { return m_linearSpring; }
        virtual float* GetAngularSpring() { return m_angularSpring; }

    private:
        CTextBuf m_name;
        CTextBuf m_nameEnglish;
        uint8_t m_type = 0;
        uint32_t m_bodyA = 0;
        uint32_t m_bodyB = 0;
        float m_position[3] = {};
        float m_rotation[3] = {};
        float m_linearLowerLimit[3] = {};
        float m_linearUpperLimit[3] = {};
        float m_angularLowerLimit[3] = {};
        float m_angularUpperLimit[3] = {};
        float m_linearSpring[3] = {};
        float m_angularSpring[3] = {};
    };
    CFilePMX();
    ~CFilePMX() override;
    CFilePMX& operator=(CFilePMX&& source);

    uint32_t GetMagic() const override;
    void Reset(CString name) override;
    BOOL Serialize(CFileMemory& file, CStatus* pStatus) override;
    using CFileBase::LoadFile;
    // Keeps as its path the absolute path the file was found at, spelt as on the disk.
    BOOL LoadFile(const CString& path, const FileUtil::SLoadLimits& limits, CStatus* pStatus) override;

    virtual uint8_t* GetGlobals() { return m_globals; }
    virtual CTextBuf& GetModelName() { return m_modelName; }
    virtual CTextBuf& GetModelNameEnglish() { return m_modelNameEnglish; }
    virtual CTextBuf& GetComment() { return m_comment; }
    virtual CTextBuf& GetCommentEnglish() { return m_commentEnglish; }
    virtual void GetModelNameText(CString& text) { text = m_modelName.GetText(); }
    virtual void GetModelNameEnglishText(CString& text) { text = m_modelNameEnglish.GetText(); }
    virtual void GetCommentText(CString& text) { text = m_comment.GetText(); }
    virtual void GetCommentEnglishText(CString& text) { text = m_commentEnglish.GetText(); }
    // As raw bytes: the vertex records in the layout the model holds them (read them through
    // GetVertex and its siblings), the extra UV values of every vertex in vertex order, as many of 4
    // floats a vertex as the extra UV count says (none when it is 0), and the face indices (16 bits for
    // vertex index sizes 1 and 2, 32 bits for 4).
    virtual CPAllocatableArray<uint8_t>& GetVertexRecords() { return m_vertices; }
    virtual CPAllocatableArray<uint8_t>& GetExtraUVs() { return m_extraUVs; }
    virtual CPAllocatableArray<uint8_t>& GetFaces() { return m_faces; }
    virtual CVecArray<CTexture>& GetTextures() { return m_textures; }
    virtual CVecArray<CMaterial>& GetMaterials() { return m_materials; }
    virtual CVecArray<CBone>& GetBones() { return m_bones; }
    virtual CVecArray<CMorf>& GetMorfs() { return m_morfs; }
    virtual CVecArray<CDisplayGroup>& GetDisplayGroups() { return m_displayGroups; }
    virtual CVecArray<CRigidBody>& GetRigidBodies() { return m_rigidBodies; }
    virtual CVecArray<CJoint>& GetJoints() { return m_joints; }

    // Turns the model into its mirror image across the plane x = 0.
    virtual void MirrorCoordinates();
    // The value that means "no index" for an index size: 255, 65535 or 0xFFFFFFFF; 0 for other sizes.
    virtual uint32_t GetIndexLimit(uint8_t indexSize);
    // The value that means "no index" in the index fields of one kind, named by the global of their
    // index size (GlobalBoneIndexSize, GlobalMorfIndexSize, ...): the limit of that size, so that with a
    // 1-byte index a stored 255 names nothing even where the array has more elements. 0xFFFFFFFF while
    // no file has set the size.
    virtual uint32_t GetNoIndex(uint32_t indexSizeGlobal);
    virtual BOOL ValidateIndexSize(uint8_t indexSize, CStatus* pStatus);

    // Checked access to the vertex and face arrays, whose indices come from the file unchecked.
    virtual uint32_t GetVertexCount();
    // Copies out vertex index, or count vertices from first on; StatusOutOfRange past the last.
    virtual BOOL GetVertex(uint32_t index, STVertex* pVertex, CStatus* pStatus);
    virtual BOOL GetVertices(uint32_t first, uint32_t count, STVertex* pVertices, CStatus* pStatus);
    // Makes the vertices these. Fields a vertex's deform type does not use are not kept: they read
    // back as 0, as in a vertex read from a file.
    virtual BOOL SetVertices(const STVertex* pVertices, uint32_t count, CStatus* pStatus);
    // Vertex indices in the face array, three per triangle.
    virtual uint32_t GetFaceIndexCount();
    // The three vertex indices of triangle face, widened to 32 bits.
    virtual BOOL GetFace(uint32_t face, uint32_t (&indices)[3], CStatus* pStatus);

    virtual BOOL SerializeHeader(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeModelInfo(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeVertices(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeFaces(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeTextures(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeMaterials(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeBones(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeMorphs(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeDisplayGroups(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeRigidBodies(CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeJoints(CFileMemory& file, CStatus* pStatus);

private:
    // The reader's helpers, one per field shape. Each reads in load mode and writes in save mode.
    BOOL SerializeFloats(CFileMemory& file, float* pValues, uint32_t count, CStatus* pStatus);
    // An index of 1, 2 or 4 bytes, zero-extended into 32 bits when read.
    BOOL SerializeIndex(CFileMemory& file, uint32_t& index, uint8_t indexSize, CStatus* pStatus);
    // The fewest bytes a text field takes: its u32 byte count with no text after it.
    static constexpr uint32_t TextFieldMinimum = sizeof(uint32_t);
    BOOL SerializeText(CFileMemory& file, CTextBuf& text, CStatus* pStatus);
    // A count of entries of at least minimumEntrySize bytes each: when read, refused unless that many
    // entries fit in the bytes that remain, so a damaged count never asks for memory.
    BOOL SerializeCount(CFileMemory& file, uint32_t& count, uint64_t minimumEntrySize, CStatus* pStatus);
    // A counted array of records: the count, then each record through serializeRecord.
    template <typename T, typename SerializeRecord>
    BOOL SerializeRecords(CFileMemory& file, CVecArray<T>& records, uint64_t minimumEntrySize,
                          SerializeRecord serializeRecord, CStatus* pStatus);
    // An index below the limit must name one of count records; at or above the limit it means none.
    BOOL CheckIndex(uint32_t index, uint8_t indexSize, uint32_t count, CStatus* pStatus);
    BOOL SerializeMaterial(CFileMemory& file, CMaterial& material, CStatus* pStatus);
    BOOL SerializeBone(CFileMemory& file, CBone& bone, CStatus* pStatus);
    BOOL SerializeMorph(CFileMemory& file, CMorf& morph, CStatus* pStatus);
    BOOL SerializeMaterialOffset(CFileMemory& file, CMorfMaterial& offset, CStatus* pStatus);
    BOOL SerializeRigidBody(CFileMemory& file, CRigidBody& body, CStatus* pStatus);
    BOOL SerializeJoint(CFileMemory& file, CJoint& joint, CStatus* pStatus);
    uint32_t GetFaceIndexWidth() const;
    bool IsLoading() const { return GetMode() == ModeLoad; }
    // A large model's vertices or morph offsets take seconds to parse: besides before each section, a
    // load looks at its cancel before every 65536th record of a section.
    static constexpr bool IsCancelLook(uint32_t record) { return record != 0 && record % (1u << 16) == 0; }

    // How the vertex array holds a vertex: the fields of STVertex in their order, with the bone indices
    // and weights cut to as many as the model's deform types use (BDEF1 one index and no weight, SDEF
    // two indices and ten weights, ...), so that a model of simple vertices takes a fraction of the
    // memory of whole records, little more than its file.
    struct SVertexLayout {
        uint8_t boneIndices = 1;
        uint8_t weights = 0;
        static SVertexLayout Whole() { return {4, 10}; }
        // The layout that holds the vertices this one holds and those of the deform type too.
        void Admit(uint32_t deformType);
        uint32_t GetRecordSize() const;
        void Pack(const STVertex& vertex, uint8_t* pRecord) const;
        void Unpack(const uint8_t* pRecord, STVertex& vertex) const;
    };
    // The layout of the vertex section at the reading position, looked at ahead of the read.
    SVertexLayout LayoutOfSection(const CFileMemory& file, uint32_t count) const;

    uint8_t m_globals[GlobalCount] = {};
    CTextBuf m_modelName;
    CTextBuf m_modelNameEnglish;
    CTextBuf m_comment;
    CTextBuf m_commentEnglish;
    CPAllocatableArray<uint8_t> m_vertices;
    SVertexLayout m_vertexLayout;
    CPAllocatableArray<uint8_t> m_extraUVs;
    CPAllocatableArray<uint8_t> m_faces;
    CVecArray<CTexture> m_textures;
    CVecArray<CMaterial> m_materials;
    CVecArray<CBone> m_bones;
    CVecArray<CMorf> m_morfs;
    CVecArray<CDisplayGroup> m_displayGroups;
    CVecArray<CRigidBody> m_rigidBodies;
    CVecArray<CJoint> m_joints;
};

template <typename T, typename SerializeRecord>
BOOL CFilePMX::SerializeRecords(CFileMemory& file, CVecArray<T>& records, uint64_t minimumEntrySize,
                                SerializeRecord serializeRecord, CStatus* pStatus) {
    uint32_t count = records.GetCount();
    if (!SerializeCount(file, count, minimumEntrySize, pStatus)) {
        return PassThrough(pStatus);
    }
    if (IsLoading()) {
        // Fresh records, so that nothing of an earlier content survives in fields the file leaves out.
        records.Clear();
        if (!records.Resize(count, pStatus)) {
            return PassThrough(pStatus);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if ((IsCancelLook(i) && !CheckLoadCancel(pStatus)) || !serializeRecord(*records.GetAt(i), pStatus)) {
            return PassThrough(pStatus);
        }
    }
    return SuccessReturn(pStatus);
}

} // namespace MMDFileUtil

MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CTexture);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMaterial);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CIKLink);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CBone);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfVertex);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfUV);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfBone);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfMaterial);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorfGroup);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CMorf);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CDisplayGroupElement);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CDisplayGroup);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CRigidBody);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFilePMX::CJoint);
