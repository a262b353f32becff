/*
 * Gives the fixed answers of the Direct3D 9 mesh classes; Build passes on the failure of
 * ConvertXMesh and goes no further.
 */
#include "Direct3DUtil/Primitive9.h"

namespace Direct3DUtil {

BOOL CXMesh9::GetDeclaration(CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusWrongState);
}

BOOL CXMesh9::GetAttributeTable(CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusWrongState);
}

BOOL CXMesh9::Draw(CStatus* pStatus) {
    // The count starts at zero and only Release writes it, again to zero, so this succeeds without
    // drawing.
    if (m_materialCount == 0)
        return SuccessReturn(pStatus);
    return ErrorReturn(pStatus, StatusWrongState);
}

BOOL CPrimitiveMesh9::ConvertXMesh(const void*, CStatus* pStatus) {
    return ErrorReturn(pStatus, StatusNotSupported);
}

BOOL CPrimitiveMesh9::Build(const void* model, CStatus* pStatus) {
    if (!ConvertXMesh(model, pStatus))
        return PassThrough(pStatus);
    return m_xMesh.GetDeclaration(pStatus) ? SuccessReturn(pStatus) : PassThrough(pStatus);
}

} // namespace Direct3DUtil
