#include "Platform/FileError.h"

#include <cerrno>

namespace Platform {

HRESULT HResultFromFileErrno(int error, HRESULT otherwise) {
    switch (error) {
    case ENOENT:
        return HResultFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return HResultPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return HResultAccessDenied;
    case EISDIR:
        return HResultIsFolder;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return HResultDiskFull;
    case ENOMEM:
        return HResultOutOfMemory;
    default:
        return otherwise;
    }
}

} // namespace Platform
