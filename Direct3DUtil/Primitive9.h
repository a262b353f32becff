// The Direct3D 9 drawables: the base CPrimitive9 and the model mesh CPrimitiveMesh9 with its X-mesh
// set CXMesh9. No Direct3D 9 device is ever made (the API object refuses type 0), so these are kept
// to their answers: no X mesh is ever loaded, and building a mesh from one is not supported.
#pragma once

#include "Direct3DUtil/Primitive.h"

namespace Direct3DUtil {

// The X-mesh material set of a Direct3D 9 mesh. The mesh stays null: nothing loads X meshes.
class CXMesh9 {
public:
    explicit CXMesh9(IDirect3DDevice9* device = nullptr) : m_device(device) {}
    virtual ~CXMesh9() = default;
    virtual IDirect3DDevice9* GetDevice() { return m_device; }
    // The mesh object; always null.
    virtual void* GetMesh() { return nullptr; }
    void Release() { m_materialCount = 0; }
    // StatusWrongState: there is no mesh to read a declaration or a range table from.
    BOOL GetDeclaration(CStatus* pStatus);
    BOOL GetAttributeTable(CStatus* pStatus);
    // One subset per material; without materials there is nothing to draw.
    BOOL Draw(CStatus* pStatus);
    uint32_t GetMaterialCount() const { return m_materialCount; }

private:
    IDirect3DDevice9* m_device;
    uint32_t m_materialCount = 0;
};

class CPrimitive9 : public CPrimitiveBase {
public:
    virtual CDevice3D* GetDevice() { return m_device; }
    virtual const CDevice3D* GetDevice() const { return m_device; }
    virtual void SetDevice(CDevice3D* device) { m_device = device; }

protected:
    CPrimitive9() = default;
    explicit CPrimitive9(CDevice3D* device) : m_device(device) {}
    ~CPrimitive9() = default;

private:
    CDevice3D* m_device = nullptr;
};

class CPrimitiveMesh9 : public CPrimitive9 {
public:
    CPrimitiveMesh9() = default;
    explicit CPrimitiveMesh9(CDevice3D* device)
        : CPrimitive9(device), m_xMesh(device ? device->GetDevice9() : nullptr) {}
    virtual ~CPrimitiveMesh9() = default;

    virtual CXMesh9& GetXMesh() { return m_xMesh; }
    // Fails at its first step, the X-file conversion: StatusNotSupported, nothing changed.
    virtual BOOL Build(const void* model, CStatus* pStatus);
    virtual BOOL Draw(CStatus* pStatus) { return m_xMesh.Draw(pStatus); }
    // StatusNotSupported in every case.
    virtual BOOL ConvertXMesh(const void* model, CStatus* pStatus);

private:
    CXMesh9 m_xMesh;
};

} // namespace Direct3DUtil
