// The DPI of a host window, for a meter that follows it (SetDpi(0)).
#pragma once

#include <windows.h>

#include <cstdint>

namespace qz {

// The platform's per-window DPI (GetDpiForWindow, Windows 10 1607 and
// later), else the LOGPIXELSY of the window's DC; 96 without a window or
// when neither answers. Brought into 48..960.
int32_t WindowDpi(HWND hwnd) noexcept;

}  // namespace qz
