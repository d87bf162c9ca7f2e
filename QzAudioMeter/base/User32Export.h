// Functions of user32 that newer Windows versions add (per-DPI queries):
// looked up at run time, not linked, so that the DLL still loads where
// they are missing (Windows 7 and 8). user32 is loaded already: the DLL
// imports it.
#pragma once

#include <windows.h>

namespace qz {

// The export's address as Fn, or null where this Windows has none.
template <class Fn>
Fn FindUser32Export(const char* pszName) noexcept
{
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (!user32)
        return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, pszName)));
}

}  // namespace qz
