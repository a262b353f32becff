/*
 * Answers creation requests for the API objects: the Direct3D 11 one succeeds with nothing to set
 * up, while the Direct3D 9 calls here end in an error status.
 */
#include "Direct3DUtil/Direct3D.h"

namespace Direct3DUtil {

BOOL CDirect3D11::Create(CStatus* pStatus) {
    return SuccessReturn(pStatus);
}

BOOL CDirect3D9::Create(CStatus* pStatus) {
    if (!m_direct3D)
        return ErrorReturn(pStatus, StatusApiUnavailable);
    return SuccessReturn(pStatus);
}

BOOL CDirect3D9::GetAdapterDisplayMode(uint32_t, void*, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusWrongState);
}

BOOL CDirect3D9::CreateDevice(uint32_t, uint32_t, void*, uint32_t, void*, void** device, CStatus* pStatus) {
    // Cleared before failing, so the caller keeps no stale pointer.
    if (device)
        *device = nullptr;
    return ErrorReturn(pStatus, StatusWrongState);
}

} // namespace Direct3DUtil
