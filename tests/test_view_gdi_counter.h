// Counts the GDI objects that one loaded module creates and deletes, by
// redirecting that module's imports from gdi32.dll (ImportPatch): the DLL's,
// or the test program's own when it links the component's code.
// GetGuiResources would say the same on Windows, but Wine answers it with 0;
// the import table works on both. Not thread-safe: for single-threaded tests and benchmarks.
#pragma once

#include <windows.h>

#include <memory>
#include <set>
#include <vector>

#include "ImportPatch.h"

namespace qztest {

class GdiCounter {
public:
    // Redirects the imports of hModule; Restore (or the destructor) puts them back.
    explicit GdiCounter(HMODULE hModule)
    {
        s_self = this;
        Install(hModule);
    }
    GdiCounter(const GdiCounter&) = delete;
    GdiCounter& operator=(const GdiCounter&) = delete;
    ~GdiCounter() { Restore(); }

    void Restore()
    {
        m_patches.clear();
        s_self = nullptr;
    }

    // Objects made through the module's imports and not yet deleted.
    size_t Live() const { return m_live.size(); }
    // Creating calls seen so far, successful or not.
    unsigned long Created() const { return m_created; }
    // Number of gdi32 imports redirected: 0 means nothing is being counted.
    int Patched() const { return m_patched; }

private:
    struct Hook {
        const char* name;
        void* hook;
    };

    static GdiCounter* s_self;

    static HGDIOBJ Track(HGDIOBJ h)
    {
        if (s_self) {
            ++s_self->m_created;
            if (h)
                s_self->m_live.insert(h);
        }
        return h;
    }
    static void Untrack(HGDIOBJ h, BOOL ok)
    {
        if (s_self && ok)
            s_self->m_live.erase(h);
    }

    // The functions the patched slots held, which the hooks call on: the
    // caller's own imports would lead back into the hooks when the module
    // counted is the caller's.
    enum Function {
        kCreateSolidBrush,
        kCreateBrushIndirect,
        kCreatePen,
        kCreatePenIndirect,
        kCreateFontIndirectW,
        kCreateCompatibleBitmap,
        kCreateDIBSection,
        kCreateRectRgn,
        kCreateCompatibleDC,
        kDeleteObject,
        kDeleteDC,
        kFunctions
    };
    static void* s_original[kFunctions];
    template <typename F>
    static F Original(Function f, F)
    {
        return reinterpret_cast<F>(s_original[f]);
    }

    static HBRUSH WINAPI HookCreateSolidBrush(COLORREF cr)
    {
        return static_cast<HBRUSH>(Track(Original(kCreateSolidBrush, &::CreateSolidBrush)(cr)));
    }
    static HBRUSH WINAPI HookCreateBrushIndirect(const LOGBRUSH* plb)
    {
        return static_cast<HBRUSH>(Track(Original(kCreateBrushIndirect, &::CreateBrushIndirect)(plb)));
    }
    static HPEN WINAPI HookCreatePen(int style, int width, COLORREF cr)
    {
        return static_cast<HPEN>(Track(Original(kCreatePen, &::CreatePen)(style, width, cr)));
    }
    static HPEN WINAPI HookCreatePenIndirect(const LOGPEN* plp)
    {
        return static_cast<HPEN>(Track(Original(kCreatePenIndirect, &::CreatePenIndirect)(plp)));
    }
    static HFONT WINAPI HookCreateFontIndirectW(const LOGFONTW* plf)
    {
        return static_cast<HFONT>(Track(Original(kCreateFontIndirectW, &::CreateFontIndirectW)(plf)));
    }
    static HBITMAP WINAPI HookCreateCompatibleBitmap(HDC hdc, int cx, int cy)
    {
        return static_cast<HBITMAP>(
            Track(Original(kCreateCompatibleBitmap, &::CreateCompatibleBitmap)(hdc, cx, cy)));
    }
    static HBITMAP WINAPI HookCreateDIBSection(HDC hdc,
                                               const BITMAPINFO* pbmi,
                                               UINT usage,
                                               void** ppv,
                                               HANDLE hSection,
                                               DWORD offset)
    {
        return static_cast<HBITMAP>(
            Track(Original(kCreateDIBSection, &::CreateDIBSection)(hdc, pbmi, usage, ppv, hSection, offset)));
    }
    static HRGN WINAPI HookCreateRectRgn(int l, int t, int r, int b)
    {
        return static_cast<HRGN>(Track(Original(kCreateRectRgn, &::CreateRectRgn)(l, t, r, b)));
    }
    static HDC WINAPI HookCreateCompatibleDC(HDC hdc)
    {
        return static_cast<HDC>(Track(Original(kCreateCompatibleDC, &::CreateCompatibleDC)(hdc)));
    }
    static BOOL WINAPI HookDeleteObject(HGDIOBJ h)
    {
        const BOOL ok = Original(kDeleteObject, &::DeleteObject)(h);
        Untrack(h, ok);
        return ok;
    }
    static BOOL WINAPI HookDeleteDC(HDC h)
    {
        const BOOL ok = Original(kDeleteDC, &::DeleteDC)(h);
        Untrack(h, ok);
        return ok;
    }

    void Install(HMODULE hModule)
    {
        // In the order of Function.
        const Hook hooks[kFunctions] = {
            {"CreateSolidBrush", reinterpret_cast<void*>(&HookCreateSolidBrush)},
            {"CreateBrushIndirect", reinterpret_cast<void*>(&HookCreateBrushIndirect)},
            {"CreatePen", reinterpret_cast<void*>(&HookCreatePen)},
            {"CreatePenIndirect", reinterpret_cast<void*>(&HookCreatePenIndirect)},
            {"CreateFontIndirectW", reinterpret_cast<void*>(&HookCreateFontIndirectW)},
            {"CreateCompatibleBitmap", reinterpret_cast<void*>(&HookCreateCompatibleBitmap)},
            {"CreateDIBSection", reinterpret_cast<void*>(&HookCreateDIBSection)},
            {"CreateRectRgn", reinterpret_cast<void*>(&HookCreateRectRgn)},
            {"CreateCompatibleDC", reinterpret_cast<void*>(&HookCreateCompatibleDC)},
            {"DeleteObject", reinterpret_cast<void*>(&HookDeleteObject)},
            {"DeleteDC", reinterpret_cast<void*>(&HookDeleteDC)},
        };
        for (int i = 0; i < kFunctions; ++i) {
            auto patch = std::make_unique<ImportPatch>(hModule, "gdi32.dll", hooks[i].name, hooks[i].hook);
            if (!patch->Patched())
                continue;
            s_original[i] = patch->Original();
            m_patches.push_back(std::move(patch));
            ++m_patched;
        }
    }

    std::vector<std::unique_ptr<ImportPatch>> m_patches;
    int m_patched = 0;
    unsigned long m_created = 0;
    std::set<HGDIOBJ> m_live;
};

inline GdiCounter* GdiCounter::s_self = nullptr;
inline void* GdiCounter::s_original[GdiCounter::kFunctions] = {};

}  // namespace qztest
