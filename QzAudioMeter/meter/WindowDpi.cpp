#include "WindowDpi.h"

#include "../base/User32Export.h"
#include "../base/WindowDC.h"
#include "../settings/SettingRules.h"
#include "../view/LayoutMetrics.h"

namespace qz {

namespace {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

}  // namespace

int32_t WindowDpi(HWND hwnd) noexcept
{
    // Without a window, GetDC would give the screen's DC: not the host's.
    if (!hwnd)
        return kDefaultDpi;
    UINT dpi = 0;
    if (const auto getDpiForWindow = FindUser32Export<GetDpiForWindowFn>("GetDpiForWindow"))
        dpi = getDpiForWindow(hwnd);  // 0 for a handle that is no window
    if (dpi == 0) {
        const WindowDC dc(hwnd);  // null for a handle that is no window
        if (dc)
            dpi = static_cast<UINT>(::GetDeviceCaps(dc.get(), LOGPIXELSY));
    }
    return dpi == 0 ? kDefaultDpi : ClampDpi(static_cast<int32_t>(dpi));
}

}  // namespace qz
