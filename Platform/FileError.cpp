/*
 * Translates the errno of a failed file call into an HRESULT by one switch, with the caller's own
 * fallback for the rest.
 */
#include "Platform/FileError.h"

#include <cerrno>

namespace Platform {

HRESULT HResultFromFileErrno(int error, HRESULT otherwise) {
    switch (error) {
    case ENOENT:
        return HResultFileNotFound;
    case ENOTDIR:
        return HResultPathNotFound;
    case ENAMETOOLONG:
        return HResultNameTooLong;
    case ELOOP:
        return HResultLinkLoop;
    case EACCES:
    case EPERM:
        return HResultAccessDenied;
    case EROFS:
        return HResultWriteProtected;
    case EISDIR:
        return HResultIsFolder;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return HResultDiskFull;
    case ENOMEM:
        return HResultOutOfMemory;
    default:
        // EIO has no case, so CWriteFile::Create reports it as HResultWriteFault.
        return otherwise;
    }
}

} // namespace Platform
