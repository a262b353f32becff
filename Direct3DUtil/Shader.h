// Vertex and pixel shaders loaded from the shader files beside the executable, and the file reader.
//
// A shader file is NAME.glsl in the given folder under the executable's folder (GLSL 4.50; the name
// says the stage: VS_ vertex, PS_ pixel). A missing, unreadable or refused file fails Create with
// StatusShaderLoad, as a missing compiled shader does.
//
//     CVertexShader11 shader;
//     shader.SetName("VS_SIMPLE");
//     shader.SetElementDescs(kSimpleLayout);
//     shader.GetElementCount() = 3;
//     if (!shader.Create(device, u"Shader", pStatus)) return PassThrough(pStatus);
//     shader.SetToContext(context, pStatus);
#pragma once

#include "Common/Allocator.h"
#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"
#include "Platform/String.h"

namespace Direct3DUtil {

// The whole file into bytes. StatusBadArgument without an array, StatusOpenFailed, StatusTooLarge
// beyond 32 bits, the array's status when it cannot hold the file, StatusShortRead.
BOOL ReadShaderFile(const char16_t* path, CPAllocatableArray<uint8_t>* bytes, CStatus* pStatus);

// The file of a shader: the executable's folder, the folder, the name (UTF-8) and ".glsl".
CString ShaderFilePath(const char16_t* folder, const char* name);

class CShaderBase11 {
public:
    virtual ~CShaderBase11() = default;
    virtual void Release() {}
};

class CVertexShader11 : public CShaderBase11 {
public:
    CVertexShader11() = default;
    CVertexShader11(const CVertexShader11&) = delete;
    CVertexShader11& operator=(const CVertexShader11&) = delete;

    // Releases the input layout, then the shader.
    void Release() override;
    virtual const char16_t* const& GetFolder() const { return m_folder; }
    virtual const char16_t*& GetFolder() { return m_folder; }
    virtual void SetFolder(const char16_t* folder) { m_folder = folder; }
    virtual const char* GetName() const { return m_name; }
    // Not copied: the text must outlive the shader.
    virtual void SetName(const char* name) { m_name = name; }
    virtual const D3D11_INPUT_ELEMENT_DESC* GetElementDescs() const { return m_elements; }
    virtual void SetElementDescs(const D3D11_INPUT_ELEMENT_DESC* elements) { m_elements = elements; }
    virtual const uint32_t& GetElementCount() const { return m_elementCount; }
    virtual uint32_t& GetElementCount() { return m_elementCount; }
    virtual ID3D11VertexShader* GetShader() const { return m_shader; }
    virtual ID3D11InputLayout* GetInputLayout() const { return m_inputLayout; }
    // A file that cannot be read leaves what the shader held; a shader Direct3D refuses leaves it
    // empty; a refused input layout keeps the new shader without a layout (StatusSystemError).
    virtual BOOL Create(ID3D11Device* device, const char16_t* folder, CStatus* pStatus);
    // Binds the input layout and the shader. StatusWrongState before Create, StatusBadArgument
    // without a context.
    virtual BOOL SetToContext(ID3D11DeviceContext* context, CStatus* pStatus);

private:
    const char16_t* m_folder = nullptr;
    const char* m_name = nullptr;
    const D3D11_INPUT_ELEMENT_DESC* m_elements = nullptr;
    uint32_t m_elementCount = 0;
    CComPtr<ID3D11VertexShader> m_shader;
    CComPtr<ID3D11InputLayout> m_inputLayout;
};

class CPixelShader11 : public CShaderBase11 {
public:
    CPixelShader11() = default;
    CPixelShader11(const CPixelShader11&) = delete;
    CPixelShader11& operator=(const CPixelShader11&) = delete;

    void Release() override { m_shader.Reset(); }
    virtual const char16_t* const& GetFolder() const { return m_folder; }
    virtual const char16_t*& GetFolder() { return m_folder; }
    virtual const char* GetName() const { return m_name; }
    virtual void SetName(const char* name) { m_name = name; }
    virtual ID3D11PixelShader* GetShader() const { return m_shader; }
    virtual BOOL Create(ID3D11Device* device, const char16_t* folder, CStatus* pStatus);
    virtual BOOL SetToContext(ID3D11DeviceContext* context, CStatus* pStatus);

private:
    const char16_t* m_folder = nullptr;
    const char* m_name = nullptr;
    CComPtr<ID3D11PixelShader> m_shader;
};

} // namespace Direct3DUtil
