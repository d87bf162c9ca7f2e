// Counts the GDI objects that one loaded module creates and deletes, by
// redirecting that module's imports from gdi32.dll. GetGuiResources would
// say the same on Windows, but Wine answers it with 0; the import table works
// on both. Not thread-safe: for single-threaded tests and benchmarks.
#pragma once

#include <windows.h>

#include <cstring>
#include <set>

namespace qztest {

class GdiCounter {
public:
    // Redirects the imports of hModule; Restore (or the destructor) puts them back.
    explicit GdiCounter(HMODULE hModule)
    {
        s_self = this;
        Patch(hModule, true);
        m_hModule = hModule;
    }
    GdiCounter(const GdiCounter&) = delete;
    GdiCounter& operator=(const GdiCounter&) = delete;
    ~GdiCounter() { Restore(); }

    void Restore()
    {
        if (m_hModule)
            Patch(m_hModule, false);
        m_hModule = nullptr;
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

    static HBRUSH WINAPI HookCreateSolidBrush(COLORREF cr)
    {
        return static_cast<HBRUSH>(Track(::CreateSolidBrush(cr)));
    }
    static HBRUSH WINAPI HookCreateBrushIndirect(const LOGBRUSH* plb)
    {
        return static_cast<HBRUSH>(Track(::CreateBrushIndirect(plb)));
    }
    static HPEN WINAPI HookCreatePen(int style, int width, COLORREF cr)
    {
        return static_cast<HPEN>(Track(::CreatePen(style, width, cr)));
    }
    static HPEN WINAPI HookCreatePenIndirect(const LOGPEN* plp)
    {
        return static_cast<HPEN>(Track(::CreatePenIndirect(plp)));
    }
    static HFONT WINAPI HookCreateFontIndirectW(const LOGFONTW* plf)
    {
        return static_cast<HFONT>(Track(::CreateFontIndirectW(plf)));
    }
    static HBITMAP WINAPI HookCreateCompatibleBitmap(HDC hdc, int cx, int cy)
    {
        return static_cast<HBITMAP>(Track(::CreateCompatibleBitmap(hdc, cx, cy)));
    }
    static HBITMAP WINAPI HookCreateDIBSection(HDC hdc,
                                               const BITMAPINFO* pbmi,
                                               UINT usage,
                                               void** ppv,
                                               HANDLE hSection,
                                               DWORD offset)
    {
        return static_cast<HBITMAP>(Track(::CreateDIBSection(hdc, pbmi, usage, ppv, hSection, offset)));
    }
    static HRGN WINAPI HookCreateRectRgn(int l, int t, int r, int b)
    {
        return static_cast<HRGN>(Track(::CreateRectRgn(l, t, r, b)));
    }
    static HDC WINAPI HookCreateCompatibleDC(HDC hdc)
    {
        return static_cast<HDC>(Track(::CreateCompatibleDC(hdc)));
    }
    static BOOL WINAPI HookDeleteObject(HGDIOBJ h)
    {
        const BOOL ok = ::DeleteObject(h);
        Untrack(h, ok);
        return ok;
    }
    static BOOL WINAPI HookDeleteDC(HDC h)
    {
        const BOOL ok = ::DeleteDC(h);
        Untrack(h, ok);
        return ok;
    }

    void Patch(HMODULE hModule, bool bInstall)
    {
        const Hook hooks[] = {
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
        auto* base = reinterpret_cast<BYTE*>(hModule);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!dir.VirtualAddress)
            return;
        for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name;
             ++imp) {
            if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "gdi32.dll") != 0)
                continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const char* name = reinterpret_cast<const char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
                for (const Hook& h : hooks) {
                    if (std::strcmp(name, h.name) != 0)
                        continue;
                    void* target = bInstall ? h.hook : m_saved[&h - hooks];
                    if (bInstall)
                        m_saved[&h - hooks] = reinterpret_cast<void*>(slots->u1.Function);
                    DWORD old = 0;
                    ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
                    slots->u1.Function = reinterpret_cast<ULONG_PTR>(target);
                    ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
                    if (bInstall)
                        ++m_patched;
                }
            }
        }
    }

    HMODULE m_hModule = nullptr;
    void* m_saved[16] = {};
    int m_patched = 0;
    unsigned long m_created = 0;
    std::set<HGDIOBJ> m_live;
};

inline GdiCounter* GdiCounter::s_self = nullptr;

}  // namespace qztest
