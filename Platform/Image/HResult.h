// The HRESULT values the image loaders report, with the numbers Windows gives them, and the mapping
// from a failed POSIX call's errno to the HRESULT of the nearest Win32 error.
#pragma once

#include "Platform/Types.h"

namespace Platform::Image {

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// HRESULT_FROM_WIN32 of ERROR_NOT_SUPPORTED, ERROR_INVALID_DATA and ERROR_FILE_TOO_LARGE.
inline constexpr HRESULT E_NOTSUPPORTED = static_cast<HRESULT>(0x80070032u);
inline constexpr HRESULT E_INVALIDDATA = static_cast<HRESULT>(0x8007000Du);
inline constexpr HRESULT E_FILETOOLARGE = static_cast<HRESULT>(0x800700DFu);
// HRESULT_FROM_WIN32 of ERROR_NOT_ENOUGH_QUOTA: a load that does not fit the budget it is paid from.
inline constexpr HRESULT E_NOTENOUGHQUOTA = static_cast<HRESULT>(0x80070718u);
// The imaging component's own codes: no decoder knows the file, and a decoder refused its content.
inline constexpr HRESULT WINCODEC_ERR_COMPONENTNOTFOUND = static_cast<HRESULT>(0x88982F50u);
inline constexpr HRESULT WINCODEC_ERR_BADIMAGE = static_cast<HRESULT>(0x88982F60u);

constexpr bool Failed(HRESULT result) {
    return result < 0;
}

// HRESULT_FROM_WIN32 of the Win32 error nearest to errno (file not found, path not found, access
// denied, out of memory; anything else ERROR_READ_FAULT).
HRESULT HResultFromErrno(int error);

} // namespace Platform::Image
