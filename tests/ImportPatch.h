// Redirects one import of a loaded module (its import address table slot)
// to a hook for as long as the patch lives, and puts the original back.
// Tests use it to count or fail the DLL's own calls to the platform and the
// C run time without touching any other module. Not thread-safe to install
// or remove while the module runs on another thread.
#pragma once

#include <windows.h>

#include <cstring>

namespace qztest {

class ImportPatch {
public:
    // Patches hModule's import of pszFunction from pszDll (case-insensitive
    // DLL name, e.g. "gdi32.dll"). Patched() is false when the module does
    // not import it by name.
    ImportPatch(HMODULE hModule, const char* pszDll, const char* pszFunction, void* pHook) noexcept
    {
        m_pSlot = FindSlot(hModule, pszDll, pszFunction);
        if (m_pSlot) {
            m_pOriginal = reinterpret_cast<void*>(*m_pSlot);
            Write(reinterpret_cast<ULONG_PTR>(pHook));
        }
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch()
    {
        if (m_pSlot)
            Write(reinterpret_cast<ULONG_PTR>(m_pOriginal));
    }

    bool Patched() const noexcept { return m_pSlot != nullptr; }
    // What the slot held before: the function the hook calls on.
    void* Original() const noexcept { return m_pOriginal; }

    static ULONG_PTR* FindSlot(HMODULE hModule, const char* pszDll, const char* pszFunction) noexcept
    {
        auto* base = reinterpret_cast<BYTE*>(hModule);
        auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!dir.VirtualAddress)
            return nullptr;
        for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name;
             ++imp) {
            if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), pszDll) != 0)
                continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const char* name = reinterpret_cast<const char*>(
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
                if (std::strcmp(name, pszFunction) == 0)
                    return reinterpret_cast<ULONG_PTR*>(&slots->u1.Function);
            }
        }
        return nullptr;
    }

private:
    void Write(ULONG_PTR value) noexcept
    {
        DWORD old = 0;
        ::VirtualProtect(m_pSlot, sizeof *m_pSlot, PAGE_READWRITE, &old);
        *m_pSlot = value;
        ::VirtualProtect(m_pSlot, sizeof *m_pSlot, old, &old);
    }

    ULONG_PTR* m_pSlot = nullptr;
    void* m_pOriginal = nullptr;
};

}  // namespace qztest
