// Owning Win32 handles for the demo host and the installer's capture tool,
// on std::unique_ptr: each alias names the platform function that frees its
// kind, and the element type is what the handle points to, so get() hands
// out the handle itself. Nothing here comes from the component; a host can
// copy this file as it is.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace win32 {

// Frees a handle with the platform's function for its kind.
template <auto Free>
struct FreeWith {
    template <typename H>
    void operator()(H h) const noexcept
    {
        Free(h);
    }
};

template <typename H, typename Deleter>
using Owned = std::unique_ptr<std::remove_pointer_t<H>, Deleter>;

using UniqueHandle = Owned<HANDLE, FreeWith<::CloseHandle>>;
using UniqueKey = Owned<HKEY, FreeWith<::RegCloseKey>>;
using UniqueModule = Owned<HMODULE, FreeWith<::FreeLibrary>>;
using UniqueDC = Owned<HDC, FreeWith<::DeleteDC>>;  // a created DC (CreateCompatibleDC)
using UniqueBitmap = Owned<HBITMAP, FreeWith<::DeleteObject>>;
using UniqueBrush = Owned<HBRUSH, FreeWith<::DeleteObject>>;

// CreateFileW fails with INVALID_HANDLE_VALUE, not null: hold null then, so
// that a test for the handle reads the same as for every other kind.
inline UniqueHandle FileHandle(HANDLE h) noexcept
{
    return UniqueHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A DC from GetDC goes back to its window (null: the screen) with ReleaseDC.
struct WindowDCReleaser {
    HWND hwnd = nullptr;
    void operator()(HDC h) const noexcept { ::ReleaseDC(hwnd, h); }
};
using WindowDC = Owned<HDC, WindowDCReleaser>;

inline WindowDC WindowDCOf(HWND hwnd) noexcept
{
    return WindowDC(::GetDC(hwnd), WindowDCReleaser{hwnd});
}

// SelectObject undone: the object that was selected before goes back in when
// the Selection leaves scope. Declare the selected object first, so that the
// selection ends before the object is deleted. Not for regions (SelectObject
// of a region returns no previous object).
struct Reselect {
    HDC hdc = nullptr;
    void operator()(HGDIOBJ previous) const noexcept { ::SelectObject(hdc, previous); }
};
using Selection = std::unique_ptr<void, Reselect>;

inline Selection SelectInto(HDC hdc, HGDIOBJ obj) noexcept
{
    const HGDIOBJ previous = ::SelectObject(hdc, obj);
    return Selection(previous == HGDI_ERROR ? nullptr : previous, Reselect{hdc});
}

}  // namespace win32
