// One model of a scene: the model file as loaded, its motion file, its placement in the world and the
// state the user and the render thread change (material display modes, bone poses, morph weights,
// motion key frames, visibility). The document stores models by value in a container that moves them,
// so every move relinks the elements to the model's own file objects.
#pragma once

#include "Common/ElementWrappers.h"
#include "Common/HandleArray.h"
#include "Common/VecArray.h"
#include "Common/VecArrayMove.h"
#include "Doc/BoneMarker.h"
#include "Doc/DocBone.h"
#include "Doc/DocMaterial.h"
#include "Doc/DocMorf.h"
#include "Doc/DocMotion.h"
#include "File/FilePMX.h"
#include "File/FileVMD.h"
#include "Platform/Math.h"

#include <cstdint>

namespace DocData {

// The undo history's store that holds every model by value, and the handles into it.
class CDocModel;
using CDocModelStore = CHandleArrayMove<CVecArrayMove<CDocModel>>;
using CDocModelHandle = CHandleTemp<CDocModelStore>;

class CDocModel {
public:
    using BoneMarkers = CVecArrayMove<CBoneMarker>;

    CDocModel();
    CDocModel(CDocModel&& source);
    CDocModel& operator=(CDocModel&& source);
    virtual ~CDocModel() = default;

    virtual const MMDFileUtil::CFilePMX& GetModelFile() const { return m_modelFile; }
    virtual const MMDFileUtil::CFileVMD& GetMotionFile() const { return m_motionFile; }
    virtual const Platform::Matrix& GetPlacement() const { return m_placement; }
    virtual const CDocMaterials& GetMaterials() const { return m_materials; }
    virtual const CDocBones& GetBones() const { return m_bones; }
    virtual const CDocMorfs& GetMorfs() const { return m_morfs; }
    virtual const CDocMotions& GetMotions() const { return m_motions; }
    virtual const uint32_t& GetVisible() const { return m_visible; }
    virtual const uint32_t& GetVisibleDiffers() const { return m_visibleDiffers; }
    virtual BoneMarkers& GetBonePrimitives() { return m_boneMarkers; }
    virtual MMDFileUtil::CFilePMX& GetModelFile() { return m_modelFile; }
    virtual MMDFileUtil::CFileVMD& GetMotionFile() { return m_motionFile; }
    virtual Platform::Matrix& GetPlacement() { return m_placement; }
    virtual CDocMaterials& GetMaterials() { return m_materials; }
    virtual CDocBones& GetBones() { return m_bones; }
    virtual CDocMorfs& GetMorfs() { return m_morfs; }
    virtual CDocMotions& GetMotions() { return m_motions; }
    virtual uint32_t& GetVisible() { return m_visible; }
    virtual uint32_t& GetVisibleDiffers() { return m_visibleDiffers; }

    // Each sizes its element to the PMX model (existing entries keep their values) and links it.
    virtual BOOL InitMaterials(CStatus* pStatus);
    virtual BOOL InitBones(CStatus* pStatus);
    virtual BOOL InitMorfs(CStatus* pStatus);
    // Materials, bones and morphs, stopping at the first failure; motions are not touched.
    virtual BOOL InitElements(CStatus* pStatus);
    // Links every element to this model's own file objects and bone markers.
    virtual void AttachElements();

    // The motion at a time in hundredths of a frame (ApplyMotion.h).
    virtual void ApplyMotion(uint32_t time);
    virtual void ApplyBoneTrack(uint32_t track, uint32_t time);
    virtual void ApplyMorfTrack(uint32_t track, uint32_t time);
    virtual void ApplyIKState(uint32_t time);
    // The motion built from the motion file, and IK baked into its key frames (DocMotionImport.cpp).
    virtual BOOL InitMotions(CStatus* pStatus);
    virtual BOOL ApplyIKToKeyFrames(CStatus* pStatus);

    // Snapshots for undo, each a heap copy (null when it cannot be made): the handle with copies of the
    // bones, the morphs and the visible flag; the same with the motions and the part of the motion file
    // they do not hold (camera, light and self-shadow keys, the header); the handle and the visible flag.
    virtual CUnqP<CDocElement> CreateElement(CDocModelHandle handle, CStatus* pStatus) const;
    virtual CUnqP<CDocElement> CreateElementWithMotion(CDocModelHandle handle, CStatus* pStatus) const;
    virtual CUnqP<CDocElement> CreateVisibleElement(CDocModelHandle handle, CStatus* pStatus) const;

private:
    MMDFileUtil::CFilePMX m_modelFile;
    MMDFileUtil::CFileVMD m_motionFile;
    Platform::Matrix m_placement = Platform::MatrixIdentity();
    CDocMaterials m_materials;
    CDocBones m_bones;
    CDocMorfs m_morfs;
    CDocMotions m_motions;
    uint32_t m_visible = 1;
    uint32_t m_visibleDiffers = 0;
    BoneMarkers m_boneMarkers;
};

} // namespace DocData

MV_EXTERN_VEC_ARRAY_MOVE(DocData::CDocModel);
MV_EXTERN_VEC_ARRAY(DocData::CDocModelHandle);
