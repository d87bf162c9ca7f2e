// HRESULT helpers: the one Win32-to-HRESULT conversion, an early return on
// failure, and the catch-all that keeps exceptions inside the interface.
#pragma once

#include <windows.h>

#include <new>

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

// Runs f (returning HRESULT) and turns any exception it throws into an
// HRESULT: E_OUTOFMEMORY for std::bad_alloc, E_UNEXPECTED otherwise. For
// the interface boundary and for callbacks the platform calls. Not there in
// code compiled without exceptions, where clang refuses even an unused try.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
template <typename F>
HRESULT CatchAll(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
#endif

}  // namespace qz

// Returns the HRESULT of expr (evaluated once) from the calling function
// when it is a failure.
#define QZ_RETURN_IF_FAILED(expr)      \
    do {                               \
        const HRESULT qz_hr_ = (expr); \
        if (FAILED(qz_hr_))            \
            return qz_hr_;             \
    } while (0)
