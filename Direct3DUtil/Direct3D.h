// The API objects: one per graphics API. Only the Direct3D 11 one can be made.
#pragma once

#include "Common/Status.h"

namespace Direct3DUtil {

class CDirect3D9;
class CDirect3D11;

// API types, the index of an API object in the manager.
inline constexpr uint32_t kApiDirect3D9 = 0;
inline constexpr uint32_t kApiDirect3D11 = 2;

class CDirect3D {
public:
    virtual CDirect3D9* AsDirect3D9() { return nullptr; }
    virtual const CDirect3D9* AsDirect3D9() const { return nullptr; }
    virtual CDirect3D11* AsDirect3D11() { return nullptr; }
    virtual const CDirect3D11* AsDirect3D11() const { return nullptr; }
    virtual ~CDirect3D() = default;
    virtual BOOL Create(CStatus* pStatus) = 0;
};

class CDirect3D11 : public CDirect3D {
public:
    CDirect3D11* AsDirect3D11() override { return this; }
    const CDirect3D11* AsDirect3D11() const override { return this; }
    BOOL Create(CStatus* pStatus) override;
};

// There is no Direct3D 9 on this platform: its runtime object is never obtained.
class IDirect3D9;
class CDirect3D9 : public CDirect3D {
public:
    CDirect3D9* AsDirect3D9() override { return this; }
    const CDirect3D9* AsDirect3D9() const override { return this; }
    // Fails with StatusApiUnavailable.
    BOOL Create(CStatus* pStatus) override;
    // Without the runtime object both fail with StatusWrongState.
    virtual BOOL GetAdapterDisplayMode(uint32_t adapter, void* mode, CStatus* pStatus);
    virtual BOOL CreateDevice(uint32_t adapter, uint32_t deviceType, void* window, uint32_t behaviourFlags,
                              void* presentParameters, void** device, CStatus* pStatus);

private:
    IDirect3D9* m_direct3D = nullptr;
};

} // namespace Direct3DUtil
