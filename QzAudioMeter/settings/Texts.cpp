#include "Texts.h"

#include "../resources/resource.h"

namespace qz {

std::wstring LoadResourceText(HMODULE hModule, UINT nID)
{
    const WORD block = static_cast<WORD>(nID / 16 + 1);
    HRSRC hRes = ::FindResourceExW(hModule, RT_STRING, MAKEINTRESOURCEW(block),
                                   MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    if (!hRes)
        return std::wstring();
    HGLOBAL hData = ::LoadResource(hModule, hRes);
    const DWORD cbBlock = ::SizeofResource(hModule, hRes);
    const auto* p = static_cast<const WCHAR*>(::LockResource(hData));
    if (!p)
        return std::wstring();
    // A block holds 16 counted strings; walk to the entry, never past the end.
    const WCHAR* end = p + cbBlock / sizeof(WCHAR);
    for (UINT i = 0; i < nID % 16; ++i) {
        if (p >= end)
            return std::wstring();
        p += 1 + *p;
    }
    if (p >= end || *p == 0 || p + 1 + *p > end)
        return std::wstring();
    return std::wstring(p + 1, *p);
}

std::vector<std::wstring> BuildMenuTexts(HMODULE hModule, LONG nLocale)
{
    const bool ru = nLocale == kLocaleRussian;
    std::vector<std::wstring> texts;
    texts.reserve(2);
    texts.push_back(LoadResourceText(hModule, ru ? IDS_RU_MENU_SETTINGS : IDS_MENU_SETTINGS));
    texts.push_back(LoadResourceText(hModule, ru ? IDS_RU_MENU_MINLIMIT : IDS_MENU_MINLIMIT));
    return texts;
}

std::wstring LoadLocalizedText(HMODULE hModule, LONG nLocale, UINT nEnglishID, UINT nRussianID)
{
    std::wstring text;
    if (nLocale == kLocaleRussian)
        text = LoadResourceText(hModule, nRussianID);
    if (text.empty())
        text = LoadResourceText(hModule, nEnglishID);
    return text;
}

}  // namespace qz
