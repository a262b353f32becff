#include "Direct3DUtil/Direct3DManager.h"

#include "Direct3DUtil/Device3DManager11.h"

#include <new>

namespace Direct3DUtil {

namespace {

// The object make() returns, or null when memory runs out on the way (the allocation itself or a
// member the constructor allocates).
template <class Make> auto NewOrNull(Make make) noexcept -> decltype(make()) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

CDirect3DManager& CDirect3DManager::GetInstance() {
    static CDirect3DManager instance;
    return instance;
}

CDirect3DManager::~CDirect3DManager() {
    Destroy();
}

BOOL CDirect3DManager::SetDeviceManagerCount(uint32_t count, CStatus* pStatus) {
    for (uint32_t i = 0; i < m_managers.GetCount(); ++i)
        if (*m_managers.GetAt(i))
            return ErrorReturn(pStatus, StatusWrongState);
    if (!m_managers.Resize(count, pStatus))
        return PassThrough(pStatus);
    for (uint32_t i = 0; i < count; ++i)
        *m_managers.GetAt(i) = nullptr;
    // Every entry is free again, so the next manager goes into the first.
    m_createdCount = 0;
    return SuccessReturn(pStatus);
}

BOOL CDirect3DManager::CreateDirect3D(uint32_t type, CStatus* pStatus) {
    if (GetDirect3D(type))
        return SuccessReturn(pStatus);
    std::unique_ptr<CDirect3D> api;
    if (type == kApiDirect3D9)
        api.reset(NewOrNull([] { return new CDirect3D9; }));
    else if (type == kApiDirect3D11)
        api.reset(NewOrNull([] { return new CDirect3D11; }));
    if (!api)
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    if (!api->Create(pStatus))
        return PassThrough(pStatus);
    m_direct3D[type] = std::move(api);
    return SuccessReturn(pStatus);
}

void CDirect3DManager::Destroy() {
    // A manager holds a pointer to its API object, so the managers go first.
    DestroyDevice3DManagers();
    for (std::unique_ptr<CDirect3D>& api : m_direct3D)
        api.reset();
}

BOOL CDirect3DManager::CreateDevice3DManager(uint32_t type, CDevice3DManager** manager, CStatus* pStatus) {
    if (!manager)
        return ErrorReturn(pStatus, StatusBadArgument);
    *manager = nullptr;
    if (m_createdCount >= m_managers.GetCount())
        return ErrorReturn(pStatus, StatusOutOfRange);
    if (!CreateDirect3D(type, pStatus))
        return PassThrough(pStatus);
    // Only a Direct3D 11 API object can exist, so every manager is a Direct3D 11 one.
    CDirect3D11* api = GetDirect3D(type)->AsDirect3D11();
    if (!api)
        return ErrorReturn(pStatus, StatusApiUnavailable);
    CDevice3DManager* made = NewOrNull([&] { return new CDevice3DManager11(api, MakeServices()); });
    if (!made)
        return ErrorReturn(pStatus, StatusFatalNoMemory);
    *m_managers.GetAt(m_createdCount++) = made;
    *manager = made;
    return SuccessReturn(pStatus);
}

void CDirect3DManager::DestroyDevice3DManagers() {
    for (uint32_t i = 0; i < m_managers.GetCount(); ++i) {
        CDevice3DManager*& entry = *m_managers.GetAt(i);
        delete entry;
        entry = nullptr;
    }
}

CDirect3D* CDirect3DManager::GetDirect3D(uint32_t type) const {
    return type < kApiTypeCount ? m_direct3D[type].get() : nullptr;
}

CDevice3DManagerServices CDirect3DManager::MakeServices() const {
    return m_makeServices ? m_makeServices() : CDevice3DManagerServices{};
}

} // namespace Direct3DUtil
