/*
 * Collects creation parameters in one block and makes the Direct3D 11 device, its immediate
 * context and, for a window, a swap chain from them. The setters only edit the block; Create reads
 * it, looks up the stored adapter LUID and falls back to the default adapter when there is no
 * match. SetAdapterParams clears the whole block, so it has to come before SetSwapChainParams and
 * GetAdapter.
 */
#include "Direct3DUtil/Device3D.h"

#include "Direct3DUtil/Trace.h"

#include <cstring>

namespace Direct3DUtil {

namespace {

// Highest level first, because Direct3D takes the first entry it can support. BuildAdapterParams
// states the length as 3, so the two must change together.
const UINT kDefaultFeatureLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};

bool SameLuid(const LUID& a, const LUID& b) {
    return a.LowPart == b.LowPart && a.HighPart == b.HighPart;
}

} // namespace

CDevice3D11::CDevice3D11() {
    Reset();
}

CDevice3D11::~CDevice3D11() {
    Release();
}

void CDevice3D11::Reset() {
    // This order matters: the first call zeroes the swap-chain description that the second one
    // fills.
    SetAdapterParams(nullptr, 0, D3D_DRIVER_TYPE_HARDWARE, 0);
    SetSwapChainParams(640, 480, DXGI_FORMAT_R8G8B8A8_UNORM);
}

void CDevice3D11::Release() {
    // What was obtained from the device goes before the device itself. The parameter block stays,
    // so Create can run again with the same settings.
    m_swapChain.Reset();
    m_dxgiDevice.Reset();
    m_context.Reset();
    m_device.Reset();
}

void CDevice3D11::SetAdapterParams(const UINT* featureLevels, uint32_t featureLevelCount, uint32_t driverType,
                                   uint32_t flags) {
    BuildAdapterParams(m_params, featureLevels, featureLevelCount, driverType, flags);
}

void CDevice3D11::BuildAdapterParams(SDevice3DCreateParams& params, const UINT* featureLevels,
                                     uint32_t featureLevelCount, uint32_t driverType, uint32_t flags) {
    params = {};
    // Only the pointer is stored, so a caller's array must live until the last Create that uses
    // it. With a null list the count passed in is ignored.
    params.featureLevels = featureLevels ? featureLevels : kDefaultFeatureLevels;
    params.featureLevelCount = featureLevels ? featureLevelCount : 3;
    params.driverType = driverType;
    params.flags = flags;
}

void CDevice3D11::SetSwapChainParams(uint32_t width, uint32_t height, DXGI_FORMAT format) {
    BuildSwapChainDesc(m_params.swapChainDesc, width, height, format);
}

void CDevice3D11::BuildSwapChainDesc(DXGI_SWAP_CHAIN_DESC& desc, uint32_t width, uint32_t height,
                                     DXGI_FORMAT format) {
    desc = {};
    // The refresh rate is the fraction 60/1, that is 60 Hz.
    desc.BufferDesc = {width, height, {60, 1}, format, 0, 0};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    // Create fills in the window when it is given one.
    desc.OutputWindow = nullptr;
    desc.Windowed = 1;
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
}

IDXGIAdapter* CDevice3D11::EnumAdapters(const LUID* luid, BOOL traceAll, CStatus* pStatus) {
    // Null with success differs from null with a failure, so a caller has to look at the status as
    // well as the pointer.
    if (!luid) {
        SuccessReturn(pStatus);
        return nullptr;
    }
    CComPtr<IDXGIFactory> factory;
    const HRESULT hr =
        CreateDXGIFactory1(IDXGIFactory::kIid, reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        ErrorReturnD3D(pStatus, hr);
        return nullptr;
    }
    CComPtr<IDXGIAdapter> found;
    for (UINT index = 0;; ++index) {
        CComPtr<IDXGIAdapter> adapter;
        if (factory->EnumAdapters(index, adapter.ReleaseAndGetAddressOf()) == DXGI_ERROR_NOT_FOUND)
            break;
        DXGI_ADAPTER_DESC desc{};
        adapter->GetDesc(&desc);
        if (traceAll)
            TraceNote({}, u"enum Adaptor: %s\n", static_cast<const char16_t*>(desc.Description));
        // The first match is kept. When tracing, the loop goes on after it so that the remaining
        // adapters are listed too.
        if (!found && SameLuid(desc.AdapterLuid, *luid)) {
            found = adapter;
            if (!traceAll)
                break;
        }
    }
    if (!found) {
        ErrorReturn(pStatus, StatusNotFound);
        return nullptr;
    }
    SuccessReturn(pStatus);
    // Hands the reference over to the caller, who must release it; GetAdapter and Create do so by
    // attaching it to a CComPtr.
    return found.Detach();
}

BOOL CDevice3D11::GetAdapter(const LUID* luid, CStatus* pStatus) {
    // Cleared before the search, so a failed lookup does not leave an earlier choice in force.
    m_params.adapterLuid = {};
    CComPtr<IDXGIAdapter> adapter;
    adapter.Attach(EnumAdapters(luid, 0, pStatus));
    // A null luid makes EnumAdapters succeed without an adapter, which becomes StatusNotFound
    // here. The status is read directly, so pStatus must not be null.
    if (!adapter)
        return IsFailureCode(pStatus->GetStatus()) ? PassThrough(pStatus)
                                                   : ErrorReturn(pStatus, StatusNotFound);
    m_params.adapterLuid = *luid;
    return SuccessReturn(pStatus);
}

BOOL CDevice3D11::Create(CDirect3D*, HWND window, CStatus* pStatus) {
    Release();
    // A LUID of 0 names no adapter: the lookup fails (traced) and the device goes on the default one.
    CStatus lookup;
    CComPtr<IDXGIAdapter> adapter;
    // The lookup has its own status object, so a missing adapter does not show up in the caller's
    // status.
    adapter.Attach(EnumAdapters(&m_params.adapterLuid, 1, &lookup));
    // Direct3D rejects an explicit adapter combined with any driver type but UNKNOWN, so the
    // configured type counts only for the default adapter.
    const UINT driverType = adapter ? UINT(D3D_DRIVER_TYPE_UNKNOWN) : m_params.driverType;
    HRESULT hr;
    if (window) {
        m_params.swapChainDesc.OutputWindow = window;
        hr = D3D11CreateDeviceAndSwapChain(
            adapter, driverType, nullptr, m_params.flags, m_params.featureLevels, m_params.featureLevelCount,
            D3D11_SDK_VERSION, &m_params.swapChainDesc, m_swapChain.ReleaseAndGetAddressOf(),
            m_device.ReleaseAndGetAddressOf(), &m_featureLevel, m_context.ReleaseAndGetAddressOf());
    } else {
        hr = D3D11CreateDevice(adapter, driverType, nullptr, m_params.flags, m_params.featureLevels,
                               m_params.featureLevelCount, D3D11_SDK_VERSION,
                               m_device.ReleaseAndGetAddressOf(), &m_featureLevel,
                               m_context.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr)) {
        // Level 11_0 is traced as b000.
        TraceNote({}, u"FeatureLevel: %04x\n", m_featureLevel);
        return SuccessReturn(pStatus);
    }
    if (window)
        TraceFailure({}, u"D3D11CreateDeviceAndSwapChainに失敗しました (hr:%08x)\n", uint32_t(hr));
    else
        TraceFailure({}, u"D3D11CreateDeviceに失敗しました (hr:%08x)\n", uint32_t(hr));
    if (adapter) {
        DXGI_ADAPTER_DESC desc{};
        adapter->GetDesc(&desc);
        TraceFailure({}, u"Adaptor: %s\n", static_cast<const char16_t*>(desc.Description));
    } else {
        TraceFailure({}, u"Adaptor: NULL\n");
    }
    TraceFailure({}, u"DriverType: %d\n", int32_t(driverType));
    TraceFailure({}, u"CreateDeviceFlags: %08x\n", m_params.flags);
    return ErrorReturnD3D(pStatus, hr);
}

BOOL CDevice3D11::IsCreated(CStatus* pStatus) {
    // Both are needed, since drawing goes through the context and resources are made by the
    // device.
    if (!m_device || !m_context)
        return ErrorReturn(pStatus, StatusWrongState);
    return SuccessReturn(pStatus);
}

IDXGIDevice* CDevice3D11::GetDXGIDevice(CStatus* pStatus) {
    if (!IsCreated(pStatus)) {
        PassThrough(pStatus);
        return nullptr;
    }
    // Queried once and then kept. Release clears it, so a newly created device gets its own
    // interface, and a pointer returned earlier must not be used after Release or Create.
    if (!m_dxgiDevice) {
        const HRESULT hr = m_device->QueryInterface(m_dxgiDevice.ReleaseAndGetAddressOf());
        if (FAILED(hr)) {
            ErrorReturnD3D(pStatus, hr);
            return nullptr;
        }
    }
    SuccessReturn(pStatus);
    return m_dxgiDevice;
}

} // namespace Direct3DUtil
