// A window's DC from GetDC, given back with ReleaseDC; a null window is the
// screen. (A created DC is a UniqueMemDC; a host's DC is never freed by us.)
#pragma once

#include <windows.h>

namespace qz {

class WindowDC {
public:
    explicit WindowDC(HWND hwnd = nullptr) noexcept : m_hwnd(hwnd), m_hdc(::GetDC(hwnd)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC()
    {
        if (m_hdc)
            ::ReleaseDC(m_hwnd, m_hdc);
    }
    HDC get() const noexcept { return m_hdc; }
    explicit operator bool() const noexcept { return m_hdc != nullptr; }

private:
    HWND m_hwnd;
    HDC m_hdc;
};

}  // namespace qz
