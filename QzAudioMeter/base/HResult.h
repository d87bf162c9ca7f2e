// HRESULT helpers: the one Win32-to-HRESULT conversion and an early return
// on failure.
#pragma once

#include <windows.h>

namespace qz {

// A Win32 error code as an HRESULT: 0x80070000 | (code & 0xFFFF) for a
// positive code; 0 and negative values (already HRESULTs) pass through.
constexpr HRESULT HResultFromWin32(LONG code) noexcept
{
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>(0x80070000UL | (static_cast<ULONG>(code) & 0xFFFFUL));
}

// The calling thread's last error after a failed call; E_FAIL when the
// platform left it 0, so a failure never reads as success.
inline HRESULT LastErrorResult() noexcept
{
    const DWORD code = ::GetLastError();
    return code != ERROR_SUCCESS ? HResultFromWin32(static_cast<LONG>(code)) : E_FAIL;
}

}  // namespace qz

// Returns the HRESULT of expr (evaluated once) from the calling function
// when it is a failure.
#define QZ_RETURN_IF_FAILED(expr)      \
    do {                               \
        const HRESULT qz_hr_ = (expr); \
        if (FAILED(qz_hr_))            \
            return qz_hr_;             \
    } while (0)
