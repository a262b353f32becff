// The device object: chooses the adapter, creates the Direct3D 11 device (with or without a window
// swap chain) and holds the device, its immediate context and the swap chain; and the holders of a
// device context.
//
//     CDevice3D11 device;                          // 640 x 480, R8G8B8A8, hardware driver
//     if (!device.Create(nullptr, nullptr, pStatus)) return PassThrough(pStatus);   // headless
//     ID3D11Device* d3d = device.GetDevice11();
//     ID3D11DeviceContext* context = device.GetImmediateContext();
#pragma once

#include "Common/Status.h"
#include "Direct3DUtil/D3D11.h"
#include "Direct3DUtil/Direct3D.h"
#include "Direct3DUtil/ImageObject.h"

namespace Direct3DUtil {

class IDirect3DDevice9;

// The parameters a device is created with.
struct SDevice3DCreateParams {
    LUID adapterLuid;          // 0: no adapter chosen
    const UINT* featureLevels; // the default list when none is given
    uint32_t featureLevelCount;
    uint32_t driverType;                // a D3D_DRIVER_TYPE
    uint32_t flags;                     // D3D11_CREATE_DEVICE flags
    DXGI_SWAP_CHAIN_DESC swapChainDesc; // its buffer size and format are the device's
};

// The Direct3D 9 presentation block; kept zero, the Direct3D 11 device does not use it.
struct SDevice3DParamBlock {
    uint32_t values[14];
};

class CDevice3D : public CImageObjectBase {
public:
    virtual IDirect3DDevice9* GetDevice9() { return nullptr; }
    virtual const IDirect3DDevice9* GetDevice9() const { return nullptr; }
    virtual ID3D11Device* GetDevice11() { return nullptr; }
    virtual const ID3D11Device* GetDevice11() const { return nullptr; }
    virtual ID3D11DeviceContext* GetImmediateContext() { return nullptr; }
    virtual const ID3D11DeviceContext* GetImmediateContext() const { return nullptr; }
    // Success when the device and its immediate context exist, else StatusWrongState.
    virtual BOOL IsCreated(CStatus* pStatus) = 0;
    // window: the frame sink of a window, or null for a device without a swap chain.
    virtual BOOL Create(CDirect3D* api, HWND window, CStatus* pStatus) = 0;
    virtual SDevice3DParamBlock& GetParamBlock() = 0;
    virtual SDevice3DCreateParams& GetCreateParams() = 0;
    virtual const SDevice3DCreateParams& GetCreateParams() const = 0;
    virtual IDXGISwapChain* GetSwapChain() { return nullptr; }
    virtual const IDXGISwapChain* GetSwapChain() const { return nullptr; }
    virtual void SetAdapterParams(const UINT* featureLevels, uint32_t featureLevelCount, uint32_t driverType,
                                  uint32_t flags) = 0;
    virtual void BuildAdapterParams(SDevice3DCreateParams& params, const UINT* featureLevels,
                                    uint32_t featureLevelCount, uint32_t driverType, uint32_t flags) = 0;
};

class CDevice3D11 : public CImageObjectBase11<CDevice3D> {
public:
    CDevice3D11();
    ~CDevice3D11() override;
    CDevice3D11(const CDevice3D11&) = delete;
    CDevice3D11& operator=(const CDevice3D11&) = delete;

    uint32_t& GetWidth() override { return m_params.swapChainDesc.BufferDesc.Width; }
    const uint32_t& GetWidth() const override { return m_params.swapChainDesc.BufferDesc.Width; }
    uint32_t& GetHeight() override { return m_params.swapChainDesc.BufferDesc.Height; }
    const uint32_t& GetHeight() const override { return m_params.swapChainDesc.BufferDesc.Height; }
    void SetFormatDXGI(DXGI_FORMAT format) override { m_params.swapChainDesc.BufferDesc.Format = format; }
    DXGI_FORMAT GetFormatDXGI() const override { return m_params.swapChainDesc.BufferDesc.Format; }
    // Hardware driver, the default feature levels, 640 x 480 R8G8B8A8_UNORM.
    void Reset() override;
    // Releases the swap chain, then the immediate context, then the device.
    void Release() override;

    ID3D11Device* GetDevice11() override { return m_device; }
    const ID3D11Device* GetDevice11() const override { return m_device; }
    ID3D11DeviceContext* GetImmediateContext() override { return m_context; }
    const ID3D11DeviceContext* GetImmediateContext() const override { return m_context; }
    BOOL IsCreated(CStatus* pStatus) override;
    // The API object is not read. Without a window the device has no swap chain.
    BOOL Create(CDirect3D* api, HWND window, CStatus* pStatus) override;
    SDevice3DParamBlock& GetParamBlock() override { return m_paramBlock; }
    SDevice3DCreateParams& GetCreateParams() override { return m_params; }
    const SDevice3DCreateParams& GetCreateParams() const override { return m_params; }
    IDXGISwapChain* GetSwapChain() override { return m_swapChain; }
    const IDXGISwapChain* GetSwapChain() const override { return m_swapChain; }
    void SetAdapterParams(const UINT* featureLevels, uint32_t featureLevelCount, uint32_t driverType,
                          uint32_t flags) override;
    // Zeroes the whole block first (adapter LUID and swap-chain description included).
    void BuildAdapterParams(SDevice3DCreateParams& params, const UINT* featureLevels,
                            uint32_t featureLevelCount, uint32_t driverType, uint32_t flags) override;
    virtual void SetSwapChainParams(uint32_t width, uint32_t height, DXGI_FORMAT format);
    virtual void BuildSwapChainDesc(DXGI_SWAP_CHAIN_DESC& desc, uint32_t width, uint32_t height,
                                    DXGI_FORMAT format);
    // The adapter whose LUID matches; null with success for a null LUID, StatusNotFound when none
    // matches. With traceAll every adapter's description is traced.
    virtual IDXGIAdapter* EnumAdapters(const LUID* luid, BOOL traceAll, CStatus* pStatus);
    // Stores the LUID when an adapter has it; otherwise the stored LUID stays 0.
    virtual BOOL GetAdapter(const LUID* luid, CStatus* pStatus);

    // The device's DXGI interface, without an added reference (it lives as long as the device).
    IDXGIDevice* GetDXGIDevice(CStatus* pStatus);
    UINT GetFeatureLevel() const { return m_featureLevel; }

private:
    SDevice3DParamBlock m_paramBlock{};
    SDevice3DCreateParams m_params{};
    UINT m_featureLevel = 0;
    CComPtr<ID3D11Device> m_device;
    CComPtr<ID3D11DeviceContext> m_context;
    CComPtr<IDXGISwapChain> m_swapChain;
    CComPtr<IDXGIDevice> m_dxgiDevice;
};

// A holder of the context through which a pass draws.
class CDevice3DContext {
public:
    virtual IDirect3DDevice9* GetContext9() { return nullptr; }
    virtual const IDirect3DDevice9* GetContext9() const { return nullptr; }
    virtual ID3D11DeviceContext* GetContext11() { return nullptr; }
    virtual const ID3D11DeviceContext* GetContext11() const { return nullptr; }
    virtual ~CDevice3DContext() = default;
};

class CDevice3DContext11 : public CDevice3DContext {
public:
    ID3D11DeviceContext* GetContext11() override { return m_context; }
    const ID3D11DeviceContext* GetContext11() const override { return m_context; }
    // Adds a reference to the new context, then releases the old one.
    virtual void SetContext(ID3D11DeviceContext* context) { m_context = context; }

private:
    CComPtr<ID3D11DeviceContext> m_context;
};

} // namespace Direct3DUtil
