// Guards that undo one change of device-context state when they leave
// scope: the selected object, text and background colour, background mode,
// viewport origin, current position. Each restores only what it changed.
#pragma once

#include <windows.h>

namespace qz {

// Selects an object into a DC and selects the previous one back on scope
// exit. Declare the owned object before the guard so the guard unwinds
// first and nothing is deleted while selected. Not for regions.
class SelectGuard {
public:
    SelectGuard(HDC hdc, HGDIOBJ obj) noexcept : m_hdc(hdc), m_old(::SelectObject(hdc, obj)) {}
    SelectGuard(const SelectGuard&) = delete;
    SelectGuard& operator=(const SelectGuard&) = delete;
    ~SelectGuard()
    {
        if (m_old && m_old != HGDI_ERROR)
            ::SelectObject(m_hdc, m_old);
    }
    // False when the selection failed (nothing to undo).
    explicit operator bool() const noexcept { return m_old && m_old != HGDI_ERROR; }

private:
    HDC m_hdc;
    HGDIOBJ m_old;
};

class TextColorGuard {
public:
    TextColorGuard(HDC hdc, COLORREF cr) noexcept : m_hdc(hdc), m_old(::SetTextColor(hdc, cr)) {}
    TextColorGuard(const TextColorGuard&) = delete;
    TextColorGuard& operator=(const TextColorGuard&) = delete;
    ~TextColorGuard()
    {
        if (m_old != CLR_INVALID)
            ::SetTextColor(m_hdc, m_old);
    }

private:
    HDC m_hdc;
    COLORREF m_old;
};

class BkColorGuard {
public:
    BkColorGuard(HDC hdc, COLORREF cr) noexcept : m_hdc(hdc), m_old(::SetBkColor(hdc, cr)) {}
    BkColorGuard(const BkColorGuard&) = delete;
    BkColorGuard& operator=(const BkColorGuard&) = delete;
    ~BkColorGuard()
    {
        if (m_old != CLR_INVALID)
            ::SetBkColor(m_hdc, m_old);
    }

private:
    HDC m_hdc;
    COLORREF m_old;
};

class BkModeGuard {
public:
    BkModeGuard(HDC hdc, int mode) noexcept : m_hdc(hdc), m_old(::SetBkMode(hdc, mode)) {}
    BkModeGuard(const BkModeGuard&) = delete;
    BkModeGuard& operator=(const BkModeGuard&) = delete;
    ~BkModeGuard()
    {
        if (m_old)
            ::SetBkMode(m_hdc, m_old);
    }

private:
    HDC m_hdc;
    int m_old;
};

// Moves the viewport origin and puts the previous one back.
class ViewportOrgGuard {
public:
    ViewportOrgGuard(HDC hdc, int x, int y) noexcept : m_hdc(hdc)
    {
        m_ok = ::SetViewportOrgEx(hdc, x, y, &m_old) != FALSE;
    }
    ViewportOrgGuard(const ViewportOrgGuard&) = delete;
    ViewportOrgGuard& operator=(const ViewportOrgGuard&) = delete;
    ~ViewportOrgGuard()
    {
        if (m_ok)
            ::SetViewportOrgEx(m_hdc, m_old.x, m_old.y, nullptr);
    }

private:
    HDC m_hdc;
    POINT m_old = {0, 0};
    bool m_ok = false;
};

// Keeps the current position (MoveToEx and LineTo change it).
class CurrentPositionGuard {
public:
    explicit CurrentPositionGuard(HDC hdc) noexcept : m_hdc(hdc)
    {
        m_ok = ::GetCurrentPositionEx(hdc, &m_pt) != FALSE;
    }
    CurrentPositionGuard(const CurrentPositionGuard&) = delete;
    CurrentPositionGuard& operator=(const CurrentPositionGuard&) = delete;
    ~CurrentPositionGuard()
    {
        if (m_ok)
            ::MoveToEx(m_hdc, m_pt.x, m_pt.y, nullptr);
    }

private:
    HDC m_hdc;
    POINT m_pt = {0, 0};
    bool m_ok = false;
};

// Clips painting to a rectangle for one scope and gives the host's clip
// region back: the DC's state is saved and restored whole, which creates no
// region object of ours.
class ClipRectGuard {
public:
    ClipRectGuard(HDC hdc, int left, int top, int right, int bottom) noexcept
        : m_hdc(hdc), m_nSaved(::SaveDC(hdc))
    {
        if (m_nSaved)
            ::IntersectClipRect(hdc, left, top, right, bottom);
    }
    ClipRectGuard(const ClipRectGuard&) = delete;
    ClipRectGuard& operator=(const ClipRectGuard&) = delete;
    ~ClipRectGuard()
    {
        if (m_nSaved)
            ::RestoreDC(m_hdc, m_nSaved);
    }

private:
    HDC m_hdc;
    int m_nSaved;
};

}  // namespace qz
