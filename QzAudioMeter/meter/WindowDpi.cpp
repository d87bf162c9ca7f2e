#include "WindowDpi.h"

#include "../base/WindowDC.h"
#include "../settings/SettingRules.h"
#include "../view/LayoutMetrics.h"

namespace qz {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// Looked up at each call, not linked: Windows 7 and 8 have no such export,
// and a static import would keep the DLL from loading there. user32 is
// loaded already (the DLL imports it).
GetDpiForWindowFn FindGetDpiForWindow() noexcept
{
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (!user32)
        return nullptr;
    return reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "GetDpiForWindow")));
}

}  // namespace

int32_t WindowDpi(HWND hwnd) noexcept
{
    // Without a window, GetDC would give the screen's DC: not the host's.
    if (!hwnd)
        return kDefaultDpi;
    UINT dpi = 0;
    if (const GetDpiForWindowFn getDpiForWindow = FindGetDpiForWindow())
        dpi = getDpiForWindow(hwnd);  // 0 for a handle that is no window
    if (dpi == 0) {
        const WindowDC dc(hwnd);  // null for a handle that is no window
        if (dc)
            dpi = static_cast<UINT>(::GetDeviceCaps(dc.get(), LOGPIXELSY));
    }
    return dpi == 0 ? kDefaultDpi : ClampDpi(static_cast<int32_t>(dpi));
}

}  // namespace qz
