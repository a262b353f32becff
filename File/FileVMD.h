// The VMD motion file: a 50-byte header and six key-frame sections (bone, morph, camera, light,
// self-shadow, show/IK), loaded whole and written whole.
//
// On export the bone, morph and show/IK sections come from the model's motion (the save source), the
// header and the camera, light and self-shadow sections as this object holds them, so that what no edit
// touches passes through unchanged from the last import. The motion belongs to the document model, a
// library above this one: it reaches the file through the save-source interface alone.
#pragma once

#include "Common/VecArray.h"
#include "File/FileBase.h"
#include "Platform/String.h"

#include <cstdint>

namespace MMDFileUtil {

class IMotionSaveSource;

class CFileVMD : public FileUtil::CFileBase {
public:
    // Names are code page 932 bytes, zero-padded, unterminated when they fill their field.
    static constexpr uint32_t NameBytes = 15;
    static constexpr uint32_t IKNameBytes = 20;
    static constexpr uint32_t ModelNameBytes = 20;
    static constexpr uint32_t MagicBytes = 30;
    static constexpr uint32_t HeaderBytes = MagicBytes + ModelNameBytes;
    // The largest key frame whose time (frame × 100 hundredths) fits 32 bits.
    static constexpr uint32_t MaxKeyFrame = 0xFFFFFFFFu / 100;

    struct STMotionBone {
        char name[NameBytes];
        uint32_t frame;
        float position[3];
        float rotation[4]; // quaternion x, y, z, w
        uint8_t interpolation[64];
    };
    struct STMotionMorf {
        char name[NameBytes];
        uint32_t frame;
        float weight;
    };
    struct STMotionCamera {
        uint32_t frame;
        float distance;
        float position[3];
        float rotation[3];
        uint8_t interpolation[24];
        uint32_t viewAngle;
        uint8_t perspective;
    };
    struct STMotionLight {
        uint32_t frame;
        float colour[3];
        float direction[3];
    };
    struct STMotionSelfShadow {
        uint32_t frame;
        uint8_t mode;
        float distance;
    };
    struct STIKInfo {
        char name[IKNameBytes];
        uint8_t enabled; // 1 IK on, 0 off
    };
    struct STMotionEnableIK {
        uint32_t frame;
        uint8_t show; // 1 model visible, 0 hidden
        CVecArray<STIKInfo> entries;
    };

    using BoneKeys = CVecArray<STMotionBone>;
    using MorphKeys = CVecArray<STMotionMorf>;
    using CameraKeys = CVecArray<STMotionCamera>;
    using LightKeys = CVecArray<STMotionLight>;
    using SelfShadowKeys = CVecArray<STMotionSelfShadow>;
    using IKKeys = CVecArray<STMotionEnableIK>;

    CFileVMD();
    CFileVMD(const CFileVMD& other);
    CFileVMD& operator=(const CFileVMD& other);
    // The keys move; the source is left without any.
    CFileVMD(CFileVMD&& other);
    CFileVMD& operator=(CFileVMD&& other);
    ~CFileVMD() override;

    // The magic, the given model name (cut to 20 code page 932 bytes) and no keys.
    void Reset(CString name) override;
    BOOL Serialize(FileUtil::CFileMemory& file, CStatus* pStatus) override;
    // The VMD magic text in place of a four-byte magic.
    BOOL CheckFileStart(const uint8_t* pStart, uint32_t size, CStatus* pStatus) override;

    virtual const uint8_t* GetHeader() const { return m_header; }
    virtual const BoneKeys& GetBoneKeys() const { return m_boneKeys; }
    virtual const MorphKeys& GetMorphKeys() const { return m_morphKeys; }
    virtual const CameraKeys& GetCameraKeys() const { return m_cameraKeys; }
    virtual const LightKeys& GetLightKeys() const { return m_lightKeys; }
    virtual const SelfShadowKeys& GetSelfShadowKeys() const { return m_selfShadowKeys; }
    virtual const IKKeys& GetIKKeys() const { return m_ikKeys; }
    virtual const IMotionSaveSource* GetSaveSource() const { return m_saveSource; }
    virtual uint8_t* GetHeader() { return m_header; }
    virtual BoneKeys& GetBoneKeys() { return m_boneKeys; }
    virtual MorphKeys& GetMorphKeys() { return m_morphKeys; }
    virtual CameraKeys& GetCameraKeys() { return m_cameraKeys; }
    virtual LightKeys& GetLightKeys() { return m_lightKeys; }
    virtual SelfShadowKeys& GetSelfShadowKeys() { return m_selfShadowKeys; }
    virtual IKKeys& GetIKKeys() { return m_ikKeys; }
    virtual void SetSaveSource(const IMotionSaveSource* source) { m_saveSource = source; }

    // Writes the header and the carried sections as held here, and the bone, morph and show/IK
    // sections built from the source.
    virtual BOOL SaveMotion(const CString& path, const IMotionSaveSource& source, CStatus* pStatus);
    // The left/right mirror of the bone keys: position x, rotation y and rotation z negated.
    virtual void MirrorBoneKeys();

protected:
    virtual BOOL SerializeHeader(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeBoneKeyArray(FileUtil::CFileMemory& file, BoneKeys& keys, CStatus* pStatus);
    virtual BOOL SerializeBoneKeys(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeBoneKeysFromSource(FileUtil::CFileMemory& file, const IMotionSaveSource& source,
                                             CStatus* pStatus);
    virtual BOOL SerializeMorphKeyArray(FileUtil::CFileMemory& file, MorphKeys& keys, CStatus* pStatus);
    virtual BOOL SerializeMorphKeys(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeMorphKeysFromSource(FileUtil::CFileMemory& file, const IMotionSaveSource& source,
                                              CStatus* pStatus);
    virtual BOOL SerializeCameraKeys(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeLightKeys(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeSelfShadowKeys(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeIKKeyArray(FileUtil::CFileMemory& file, IKKeys& keys, CStatus* pStatus);
    virtual BOOL SerializeIKKeys(FileUtil::CFileMemory& file, CStatus* pStatus);
    virtual BOOL SerializeIKKeysFromSource(FileUtil::CFileMemory& file, const IMotionSaveSource& source,
                                           CStatus* pStatus);

private:
    // The model name as text: its 20 bytes up to the first zero, from code page 932.
    CString GetModelName() const;
    // Empties all six sections; a load starts from here, so sections a file leaves out stay empty.
    void ClearKeys();

    uint8_t m_header[HeaderBytes] = {};
    BoneKeys m_boneKeys;
    MorphKeys m_morphKeys;
    CameraKeys m_cameraKeys;
    LightKeys m_lightKeys;
    SelfShadowKeys m_selfShadowKeys;
    IKKeys m_ikKeys;
    const IMotionSaveSource* m_saveSource = nullptr;
};

// The records of the three sections an export builds, each in the order the file lists them.
class IMotionSaveSource {
public:
    virtual BOOL MergeBoneKeys(CFileVMD::BoneKeys& records, CStatus* pStatus) const = 0;
    virtual BOOL MergeMorphKeys(CFileVMD::MorphKeys& records, CStatus* pStatus) const = 0;
    virtual BOOL MergeIKKeys(CFileVMD::IKKeys& records, CStatus* pStatus) const = 0;

protected:
    ~IMotionSaveSource() = default;
};

} // namespace MMDFileUtil

MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionBone);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionMorf);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionCamera);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionLight);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionSelfShadow);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STIKInfo);
MV_EXTERN_VEC_ARRAY(MMDFileUtil::CFileVMD::STMotionEnableIK);
