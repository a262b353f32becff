// The process-wide owner of the API objects (one per graphics API) and of the device managers. The main
// window builds its manager through it at start-up:
//
//     CDirect3DManager& direct3D = CDirect3DManager::GetInstance();
//     CDevice3DManager* manager = nullptr;
//     if (!direct3D.SetDeviceManagerCount(3, pStatus) || !direct3D.CreateDirect3D(kApiDirect3D11, pStatus) ||
//         !direct3D.CreateDevice3DManager(kApiDirect3D11, &manager, pStatus))
//         return PassThrough(pStatus);
//
// and keeps a plain pointer to the manager; the managers live until process exit, when they are
// destroyed before the API objects they were made over.
#pragma once

#include "Common/Status.h"
#include "Common/VecArray.h"
#include "Direct3DUtil/Device3DManagerServices.h"
#include "Direct3DUtil/Direct3D.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Direct3DUtil {

class CDevice3DManager;

class CDirect3DManager {
public:
    // Makes the services of one device manager.
    using ServicesFactory = std::function<CDevice3DManagerServices()>;

    // The application's instance, made on first use and destroyed at process exit. Tests make their own.
    static CDirect3DManager& GetInstance();

    CDirect3DManager() = default;
    CDirect3DManager(const CDirect3DManager&) = delete;
    CDirect3DManager& operator=(const CDirect3DManager&) = delete;

    // The number of device managers made since the count was last set.
    virtual uint32_t& GetDeviceManagerCount() { return m_createdCount; }
    // Destroy.
    virtual ~CDirect3DManager();
    // Room for n managers, all entries empty. Refused with StatusWrongState while managers exist, since
    // dropping them would leave their owners' pointers dangling.
    virtual BOOL SetDeviceManagerCount(uint32_t count, CStatus* pStatus);
    // Makes the API object of a type unless it exists: Direct3D 9 (kApiDirect3D9) always fails with
    // StatusApiUnavailable; any type but kApiDirect3D9 and kApiDirect3D11 gives StatusFatalNoMemory.
    virtual BOOL CreateDirect3D(uint32_t type, CStatus* pStatus);
    // The device managers, then the API objects.
    virtual void Destroy();
    // A new device manager over the API object of a type (made first if needed), in the next free
    // entry: StatusBadArgument for a null out, StatusOutOfRange when every entry has been used.
    virtual BOOL CreateDevice3DManager(uint32_t type, CDevice3DManager** manager, CStatus* pStatus);
    virtual void DestroyDevice3DManagers();

    // The API object of a type; null before it is made and for unknown types.
    CDirect3D* GetDirect3D(uint32_t type) const;
    // How the managers made from now on get their 3D-world factory, head-mounted display session,
    // phone-stream server and window-message poster. Until it is set, and after it is set to an empty
    // function, a manager gets empty services: no worlds, the absent head-mounted display, no phone
    // stream and no window notified.
    void SetServicesFactory(ServicesFactory makeServices) { m_makeServices = std::move(makeServices); }

private:
    static constexpr uint32_t kApiTypeCount = 4;

    CDevice3DManagerServices MakeServices() const;

    std::unique_ptr<CDirect3D> m_direct3D[kApiTypeCount];
    // Owned; raw because the array copies its elements.
    CVecArray<CDevice3DManager*> m_managers;
    uint32_t m_createdCount = 0;
    ServicesFactory m_makeServices;
};

} // namespace Direct3DUtil
