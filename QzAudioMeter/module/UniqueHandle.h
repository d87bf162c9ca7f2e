// Owning wrappers for Win32 handles and GDI objects, and guards that undo a
// change of device-context state when they leave scope.
#pragma once

#include <windows.h>

#include <utility>

namespace qz {

// Owns one handle of kind T and frees it with Close. Copy is deleted, move
// hands ownership over; a null handle is never passed to Close.
template <typename T, BOOL(WINAPI* Close)(T)>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T h) noexcept : m_h(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_h(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    T get() const noexcept { return m_h; }
    explicit operator bool() const noexcept { return m_h != nullptr; }
    T release() noexcept { return std::exchange(m_h, nullptr); }
    void reset(T h = nullptr) noexcept
    {
        T old = std::exchange(m_h, h);
        if (old)
            Close(old);
    }
    // For out-parameters of creating calls: frees what is held first.
    T* put() noexcept
    {
        reset();
        return &m_h;
    }

private:
    T m_h = nullptr;
};

namespace detail {
inline BOOL WINAPI DeleteGdiObject(HGDIOBJ h) { return ::DeleteObject(h); }
inline BOOL WINAPI DeleteMemDC(HDC h) { return ::DeleteDC(h); }
inline BOOL WINAPI CloseRegKey(HKEY h) { return ::RegCloseKey(h) == ERROR_SUCCESS; }
inline BOOL WINAPI DestroyMenuHandle(HMENU h) { return ::DestroyMenu(h); }
inline BOOL WINAPI FreeLibraryHandle(HMODULE h) { return ::FreeLibrary(h); }
}  // namespace detail

// GDI objects of one concrete kind; DeleteObject takes any HGDIOBJ.
template <typename T>
class UniqueGdi : public UniqueHandle<HGDIOBJ, detail::DeleteGdiObject> {
public:
    UniqueGdi() noexcept = default;
    explicit UniqueGdi(T h) noexcept : UniqueHandle(h) {}
    T get() const noexcept { return static_cast<T>(UniqueHandle::get()); }
};

using UniqueBrush = UniqueGdi<HBRUSH>;
using UniquePen = UniqueGdi<HPEN>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueMemDC = UniqueHandle<HDC, detail::DeleteMemDC>;
using UniqueKey = UniqueHandle<HKEY, detail::CloseRegKey>;
using UniqueMenu = UniqueHandle<HMENU, detail::DestroyMenuHandle>;
using UniqueModule = UniqueHandle<HMODULE, detail::FreeLibraryHandle>;

// Selects an object into a DC and selects the previous one back on scope
// exit. Declare the owned object before the guard so the guard unwinds first.
// A window's DC from GetDC, given back with ReleaseDC; a null window is the
// screen.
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

// A critical section and its scoped lock.
class CriticalSection {
public:
    CriticalSection() noexcept { m_ok = ::InitializeCriticalSectionAndSpinCount(&m_cs, 0) != FALSE; }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    ~CriticalSection()
    {
        if (m_ok)
            ::DeleteCriticalSection(&m_cs);
    }
    bool IsValid() const noexcept { return m_ok; }
    void Enter() noexcept { ::EnterCriticalSection(&m_cs); }
    void Leave() noexcept { ::LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
    bool m_ok = false;
};

class AutoLock {
public:
    explicit AutoLock(CriticalSection& cs) noexcept : m_cs(cs) { m_cs.Enter(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
    ~AutoLock() { m_cs.Leave(); }

private:
    CriticalSection& m_cs;
};

}  // namespace qz
