// Owning wrappers for Win32 handles and GDI objects: one template, the close
// function taken as a type, and one alias per kind.
#pragma once

#include <windows.h>

#include <utility>

namespace qz {

// Owns one handle of kind T and frees it with Close()(h). Copy is deleted,
// move hands ownership over; a null handle is never passed to Close.
template <typename T, typename Close>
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
            Close()(old);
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
struct DeleteGdiObject {
    void operator()(HGDIOBJ h) const noexcept { ::DeleteObject(h); }
};
struct DeleteMemDC {
    void operator()(HDC h) const noexcept { ::DeleteDC(h); }
};
struct CloseRegKey {
    void operator()(HKEY h) const noexcept { ::RegCloseKey(h); }
};
struct DestroyMenuHandle {
    void operator()(HMENU h) const noexcept { ::DestroyMenu(h); }
};
struct FreeLibraryHandle {
    void operator()(HMODULE h) const noexcept { ::FreeLibrary(h); }
};
}  // namespace detail

// A GDI object of one concrete kind (DeleteObject takes any HGDIOBJ).
template <typename T>
using UniqueGdi = UniqueHandle<T, detail::DeleteGdiObject>;

using UniqueBrush = UniqueGdi<HBRUSH>;
using UniquePen = UniqueGdi<HPEN>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueMemDC = UniqueHandle<HDC, detail::DeleteMemDC>;
using UniqueKey = UniqueHandle<HKEY, detail::CloseRegKey>;
using UniqueMenu = UniqueHandle<HMENU, detail::DestroyMenuHandle>;
using UniqueModule = UniqueHandle<HMODULE, detail::FreeLibraryHandle>;

}  // namespace qz
