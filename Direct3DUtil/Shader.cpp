/*
 * Turns a shader's folder and name into a file path, reads that file into a local array and passes
 * the bytes to Direct3D, which makes the vertex or pixel shader. Both Create methods go through
 * one template that takes their release and creation steps as callables, so the old shader is
 * dropped only after the new file has been read. Binding then needs a shader left by an earlier
 * Create. Failures travel back through the caller's status.
 */
#include "Direct3DUtil/Shader.h"

#include "Common/CommonHelpers.h"
#include "Direct3DUtil/Trace.h"
#include "Platform/TextCodec.h"

#include <cstdio>
#include <memory>

namespace Direct3DUtil {

namespace {

// Lets unique_ptr close the file on every return; it is not called for the null pointer of a
// failed open.
struct SFileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The named shader's bytes in a local array; any failure of the file is the shader-file status.
BOOL ReadNamedShader(const char16_t* folder, const char* name, CPAllocatableArray<uint8_t>& bytes,
                     CStatus* pStatus) {
    // The reader's own status stays in this local, so a missing file, a short read or a failed
    // allocation all reach the caller as StatusShaderLoad.
    CStatus read;
    if (!folder || !name || !ReadShaderFile(ShaderFilePath(folder, name).GetString(), &bytes, &read))
        return ErrorReturn(pStatus, StatusShaderLoad);
    return SuccessReturn(pStatus);
}

// Hands the locked bytes to create; the lock is let go on every path.
template <class Create> BOOL WithBytes(CPAllocatableArray<uint8_t>& bytes, Create create, CStatus* pStatus) {
    // Lock runs as an argument of this call, so the lock is already taken when GetAtConst fails
    // and the failure branch must unlock too.
    const uint8_t* data = bytes.GetAtConst(0, bytes.Lock(), pStatus);
    if (!data) {
        bytes.Unlock();
        return PassThrough(pStatus);
    }
    const BOOL made = create(data, size_t(bytes.GetCount()));
    bytes.Unlock();
    return made;
}

// Reads the named shader's file, then (only then) lets the shader release what it held and hands the
// bytes to create. The bytes are local to the load and freed on every path.
template <class Release, class Create>
BOOL LoadShader(ID3D11Device* device, const char16_t* folder, const char* name, Release release,
                Create create, CStatus* pStatus) {
    CPAllocatableArray<uint8_t> bytes;
    if (!ReadNamedShader(folder, name, bytes, pStatus))
        return PassThrough(pStatus);
    // From here the old shader is gone: a null device, checked next, or a refusal by create does
    // not bring it back.
    release();
    if (!device)
        return ErrorReturn(pStatus, StatusBadArgument);
    if (!WithBytes(bytes, create, pStatus))
        return PassThrough(pStatus);
    return 1;
}

BOOL CanBind(const void* shader, ID3D11DeviceContext* context, CStatus* pStatus) {
    // The shader is tested first, so with both missing the caller gets StatusWrongState.
    if (!shader)
        return ErrorReturn(pStatus, StatusWrongState);
    if (!context)
        return ErrorReturn(pStatus, StatusBadArgument);
    return SuccessReturn(pStatus);
}

} // namespace

CString ShaderFilePath(const char16_t* folder, const char* name) {
    // Folder "Shader" and name "VS_SIMPLE" give Shader/VS_SIMPLE.glsl under the module directory.
    return GetModuleDirectory() + u"/" + CString(folder) + u"/" + CString(Platform::Utf8ToUtf16(name)) +
           u".glsl";
}

BOOL ReadShaderFile(const char16_t* path, CPAllocatableArray<uint8_t>* bytes, CStatus* pStatus) {
    if (!bytes || !path)
        return ErrorReturn(pStatus, StatusBadArgument);
    const std::unique_ptr<FILE, SFileCloser> file(std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb"));
    if (!file)
        return ErrorReturn(pStatus, StatusOpenFailed);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return ErrorReturn(pStatus, StatusTooLarge);
    const long size = std::ftell(file.get());
    // ftell gives -1 on failure. The upper limit protects the cast to uint32_t below: a size of 5
    // GiB would wrap to a 1 GiB array while fread still asked for 5 GiB.
    if (size < 0 || uint64_t(size) > 0xFFFFFFFFull)
        return ErrorReturn(pStatus, StatusTooLarge);
    std::fseek(file.get(), 0, SEEK_SET);
    if (!bytes->Allocate(uint32_t(size), pStatus))
        return PassThrough(pStatus);
    uint8_t* data = bytes->GetAt(0, bytes->Lock(), pStatus);
    if (!data) {
        bytes->Unlock();
        return PassThrough(pStatus);
    }
    const size_t got = std::fread(data, 1, size_t(size), file.get());
    bytes->Unlock();
    if (got != size_t(size))
        return ErrorReturn(pStatus, StatusShortRead);
    return SuccessReturn(pStatus);
}

void CVertexShader11::Release() {
    m_inputLayout.Reset();
    m_shader.Reset();
}

BOOL CVertexShader11::Create(ID3D11Device* device, const char16_t* folder, CStatus* pStatus) {
    return LoadShader(
        device, folder, m_name, [this] { Release(); },
        [&](const uint8_t* data, size_t size) {
            HRESULT hr = device->CreateVertexShader(data, size, nullptr, m_shader.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return ErrorReturn(pStatus, StatusShaderLoad);
            // Direct3D checks the elements against the input signature in these same bytes, so the
            // layout is made here, while they are still locked.
            hr = device->CreateInputLayout(m_elements, m_elementCount, data, size,
                                           m_inputLayout.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return ErrorReturnD3D(pStatus, hr);
            // Only the pointer is kept, so the folder text must outlive any later use through
            // GetFolder.
            m_folder = folder;
            return SuccessReturn(pStatus);
        },
        pStatus);
}

BOOL CVertexShader11::SetToContext(ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!CanBind(m_shader, context, pStatus))
        return PassThrough(pStatus);
    context->IASetInputLayout(m_inputLayout);
    context->VSSetShader(m_shader, nullptr, 0);
    return 1;
}

BOOL CPixelShader11::Create(ID3D11Device* device, const char16_t* folder, CStatus* pStatus) {
    return LoadShader(
        device, folder, m_name, [this] { Release(); },
        [&](const uint8_t* data, size_t size) {
            const HRESULT hr =
                device->CreatePixelShader(data, size, nullptr, m_shader.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return ErrorReturn(pStatus, StatusShaderLoad);
            m_folder = folder;
            return SuccessReturn(pStatus);
        },
        pStatus);
}

BOOL CPixelShader11::SetToContext(ID3D11DeviceContext* context, CStatus* pStatus) {
    if (!CanBind(m_shader, context, pStatus))
        return PassThrough(pStatus);
    context->PSSetShader(m_shader, nullptr, 0);
    return 1;
}

} // namespace Direct3DUtil
