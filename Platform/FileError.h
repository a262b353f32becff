// Why a file could not be opened, read or written, as the HRESULT of the Win32 error the file calls
// give on the system the program was designed for, made from a failed POSIX call's errno. The file
// formats carry it in their status, so that the user is told what went wrong with which file.
#pragma once

#include "Platform/Types.h"

namespace Platform {

constexpr HRESULT HResultFromWin32(uint32_t error) {
    return static_cast<HRESULT>(0x80070000u | error);
}

inline constexpr HRESULT HResultFileNotFound = HResultFromWin32(2); // ERROR_FILE_NOT_FOUND
inline constexpr HRESULT HResultPathNotFound = HResultFromWin32(3); // ERROR_PATH_NOT_FOUND
inline constexpr HRESULT HResultAccessDenied = HResultFromWin32(5); // ERROR_ACCESS_DENIED
// ERROR_WRITE_PROTECT: a file system mounted read-only.
inline constexpr HRESULT HResultWriteProtected = HResultFromWin32(19);
inline constexpr HRESULT HResultWriteFault = HResultFromWin32(29); // ERROR_WRITE_FAULT
inline constexpr HRESULT HResultReadFault = HResultFromWin32(30);  // ERROR_READ_FAULT
// ERROR_SHARING_VIOLATION: a file another holder has open without sharing it (its lock held).
inline constexpr HRESULT HResultSharingViolation = HResultFromWin32(32);
// ERROR_HANDLE_EOF: the file ended before the bytes a read asked for.
inline constexpr HRESULT HResultEndOfFile = HResultFromWin32(38);
inline constexpr HRESULT HResultDiskFull = HResultFromWin32(112); // ERROR_DISK_FULL
// ERROR_FILENAME_EXCED_RANGE: a name, or the whole path, longer than the system allows.
inline constexpr HRESULT HResultNameTooLong = HResultFromWin32(206);
// ERROR_BAD_FILE_TYPE: a FIFO or a device where a regular file was wanted.
inline constexpr HRESULT HResultNotRegularFile = HResultFromWin32(222);
// ERROR_DIRECTORY_NOT_SUPPORTED: a folder where a file was wanted.
inline constexpr HRESULT HResultIsFolder = HResultFromWin32(336);
// ERROR_CANT_RESOLVE_FILENAME: symbolic links that lead round in a loop.
inline constexpr HRESULT HResultLinkLoop = HResultFromWin32(1921);
inline constexpr HRESULT HResultOutOfMemory = static_cast<HRESULT>(0x8007000Eu);

// The HRESULT of the Win32 error nearest to errno; otherwise for an errno without a near one. A file
// that cannot grow (no space left, the quota or the file-size limit used up) is a full disk.
HRESULT HResultFromFileErrno(int error, HRESULT otherwise);

} // namespace Platform
