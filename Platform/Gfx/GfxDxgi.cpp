// The DXGI objects around the device (factory, adapter, window swap chain) and the entry points that
// create a device, with or without a swap chain.
#include "Platform/Gfx/GfxInternal.h"

#include <algorithm>

namespace Platform::Gfx {
namespace Detail {

namespace {

// Puts the DXGI object chain around the GL device and creates that device. Factories and adapters
// hold no state, so a new one is made for each request. Device creation takes the first usable
// feature level from the caller's list, has CDevice::Create build the device and hands out its
// references. A swap chain is one texture of that device: the application renders into it, and
// Present copies its texels to CPU memory and passes them to the window. The chain holds a
// reference on the device, so the two can be released in either order.
bool IsSupportedFeatureLevel(UINT level) {
    return level == D3D_FEATURE_LEVEL_11_0 || level == D3D_FEATURE_LEVEL_10_1 ||
           level == D3D_FEATURE_LEVEL_10_0;
}

class CFactory;

class CAdapter final : public CObject<IDXGIAdapter> {
public:
    HRESULT GetParent(IID iid, void** parent) override;
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
        if (!desc)
            return E_INVALIDARG;
        *desc = {};
        // The first call may make a probe context current to read the name; it puts the previous
        // one back, so the thread's cached current context still holds.
        const std::string& name = RendererName();
        // One element is left out of the copy; the zeroed description keeps it as the terminator.
        // The cast to unsigned char stops bytes above 0x7F from being sign-extended.
        const size_t length = std::min(name.size(), std::size(desc->Description) - 1);
        for (size_t i = 0; i < length; ++i)
            desc->Description[i] = static_cast<unsigned char>(name[i]);
        desc->AdapterLuid = kAdapterLuid;
        return S_OK;
    }
};

class CFactory final : public CObject<IDXGIFactory> {
public:
    HRESULT GetParent(IID, void** parent) override {
        if (parent)
            *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        if (!adapter)
            return E_INVALIDARG;
        *adapter = nullptr;
        // There is one adapter, so a caller that counts up from 0 stops at index 1.
        if (index > 0)
            return DXGI_ERROR_NOT_FOUND;
        *adapter = new CAdapter();
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                            IDXGISwapChain** swapChain) override;
};

// The new factory starts with this function's reference. QueryInterface adds the caller's, and the
// Release drops ours, which also destroys the factory if the interface was refused.
HRESULT CAdapter::GetParent(IID iid, void** parent) {
    CFactory* factory = new CFactory();
    const HRESULT hr = factory->QueryInterface(iid, parent);
    factory->Release();
    return hr;
}

} // namespace

HRESULT CDevice::GetParent(IID iid, void** parent) {
    CAdapter* adapter = new CAdapter();
    const HRESULT hr = adapter->QueryInterface(iid, parent);
    adapter->Release();
    return hr;
}

HRESULT CDevice::GetAdapter(IDXGIAdapter** adapter) {
    if (!adapter)
        return E_INVALIDARG;
    *adapter = new CAdapter();
    return S_OK;
}

HRESULT CreateSwapChainFor(CDevice& device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** swapChain) {
    if (!swapChain || !desc.OutputWindow || desc.BufferCount == 0)
        return DXGI_ERROR_INVALID_CALL;
    // One mip level, one array slice and one sample, whatever sample count the description asks
    // for. The buffer can be both rendered to and sampled.
    const D3D11_TEXTURE2D_DESC bufferDesc = {desc.BufferDesc.Width,
                                             desc.BufferDesc.Height,
                                             1,
                                             1,
                                             desc.BufferDesc.Format,
                                             {1, 0},
                                             D3D11_USAGE_DEFAULT,
                                             D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                                             0,
                                             0};
    ID3D11Texture2D* buffer = nullptr;
    const HRESULT hr = device.CreateTexture2D(&bufferDesc, nullptr, &buffer);
    if (FAILED(hr))
        return hr;
    *swapChain = new CSwapChain(device, desc, static_cast<CTexture*>(buffer));
    return S_OK;
}

namespace {

HRESULT CFactory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
    if (!device || !desc)
        return DXGI_ERROR_INVALID_CALL;
    // The downcast below relies on the ID3D11Device being a CDevice. The queried reference only
    // covers the call, as the new chain takes its own.
    ID3D11Device* d3d = nullptr;
    if (FAILED(device->QueryInterface(&d3d)))
        return DXGI_ERROR_INVALID_CALL;
    const HRESULT hr = CreateSwapChainFor(*static_cast<CDevice*>(d3d), *desc, swapChain);
    d3d->Release();
    return hr;
}

} // namespace

// Takes over the caller's reference to the buffer, hence no AddRef on it, but adds one to the
// device.
CSwapChain::CSwapChain(CDevice& device, const DXGI_SWAP_CHAIN_DESC& desc, CTexture* buffer)
    : m_device(device), m_desc(desc), m_buffer(buffer) {
    static_cast<ID3D11Device&>(m_device).AddRef();
}

// The device goes last: this may be its final reference, and the buffer belongs to it.
CSwapChain::~CSwapChain() {
    m_buffer->Release();
    static_cast<ID3D11Device&>(m_device).Release();
}

HRESULT CSwapChain::GetParent(IID iid, void** parent) {
    return m_device.GetParent(iid, parent);
}

// Whatever BufferCount was asked for, there is a single texture, so only index 0 exists.
HRESULT CSwapChain::GetBuffer(UINT buffer, IID iid, void** surface) {
    if (!surface)
        return E_INVALIDARG;
    if (buffer != 0) {
        *surface = nullptr;
        return DXGI_ERROR_INVALID_CALL;
    }
    return m_buffer->QueryInterface(iid, surface);
}

// Sync interval and flags are ignored. The window gets a pointer into m_frame, which the next
// Present overwrites.
HRESULT CSwapChain::Present(UINT, UINT) {
    m_device.MakeCurrent();
    const D3D11_TEXTURE2D_DESC& desc = m_buffer->Desc();
    // Rows are packed without padding: 1920 by 1080 at 4 bytes a texel gives a pitch of 7680 and
    // 8,294,400 bytes.
    const UINT rowPitch = desc.Width * m_buffer->Format().size;
    m_frame.resize(size_t(rowPitch) * desc.Height);
    ReadTexels(*m_buffer, m_frame.data(), rowPitch);
    m_desc.OutputWindow->OnFrame(m_frame.data(), desc.Width, desc.Height, rowPitch, desc.Format);
    return S_OK;
}

} // namespace Detail

using Detail::CDevice;

HRESULT CreateDXGIFactory1(IID iid, void** factory) {
    if (!factory)
        return E_INVALIDARG;
    auto* made = new Detail::CFactory();
    const HRESULT hr = made->QueryInterface(iid, factory);
    made->Release();
    return hr;
}

namespace {

HRESULT CreateDeviceWithLevels(IDXGIAdapter* adapter, UINT driverType, const UINT* featureLevels,
                               UINT featureLevelCount, ID3D11Device** device, UINT* featureLevel,
                               ID3D11DeviceContext** context, CDevice** made) {
    // An adapter must come with the UNKNOWN driver type, and no adapter with another type; both
    // mismatches make the two tests differ.
    if ((adapter != nullptr) != (driverType == D3D_DRIVER_TYPE_UNKNOWN) || driverType == D3D_DRIVER_TYPE_NULL)
        return E_INVALIDARG;
    static const UINT kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                          D3D_FEATURE_LEVEL_10_0};
    if (!featureLevels) {
        featureLevels = kDefaultLevels;
        featureLevelCount = 3;
    }
    // The caller's order decides, not the highest level: {10_1, 11_0} gives 10_1. A list with a
    // count of 0 finds nothing and fails.
    const UINT* level =
        std::find_if(featureLevels, featureLevels + featureLevelCount, Detail::IsSupportedFeatureLevel);
    if (level == featureLevels + featureLevelCount)
        return E_INVALIDARG;
    const HRESULT hr = CDevice::Create(*level, made);
    if (FAILED(hr))
        return hr;
    if (featureLevel)
        *featureLevel = *level;
    // This adds a reference to the device, so a caller that wants only the context still keeps the
    // device alive after the Release below. With neither wanted, that Release destroys it and
    // *made dangles.
    if (context)
        (*made)->GetImmediateContext(context);
    if (device)
        *device = *made;
    else
        static_cast<ID3D11Device*>(*made)->Release();
    return S_OK;
}

} // namespace

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, UINT driverType, void*, UINT, const UINT* featureLevels,
                          UINT featureLevelCount, UINT, ID3D11Device** device, UINT* featureLevel,
                          ID3D11DeviceContext** context) {
    CDevice* made = nullptr;
    return CreateDeviceWithLevels(adapter, driverType, featureLevels, featureLevelCount, device, featureLevel,
                                  context, &made);
}

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, UINT driverType, void*, UINT,
                                      const UINT* featureLevels, UINT featureLevelCount, UINT,
                                      const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, UINT* featureLevel,
                                      ID3D11DeviceContext** context) {
    // The device pointer is required here, unlike in D3D11CreateDevice: its reference keeps made
    // alive for the swap chain call.
    if (!desc || !swapChain || !desc->OutputWindow || !device)
        return DXGI_ERROR_INVALID_CALL;
    CDevice* made = nullptr;
    HRESULT hr = CreateDeviceWithLevels(adapter, driverType, featureLevels, featureLevelCount, device,
                                        featureLevel, context, &made);
    if (FAILED(hr))
        return hr;
    hr = Detail::CreateSwapChainFor(*made, *desc, swapChain);
    // The device and context were already handed out, so both are taken back and nulled; the
    // caller has nothing to release after a failure.
    if (FAILED(hr)) {
        if (context) {
            (*context)->Release();
            *context = nullptr;
        }
        (*device)->Release();
        *device = nullptr;
    }
    return hr;
}

} // namespace Platform::Gfx
