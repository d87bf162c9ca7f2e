/*
 * Finds strings in a module's string tables and picks English or Russian by locale. Both pickers
 * rely on LoadResourceText, which returns a pointer into the loaded resource plus a length. TextZ
 * turns such a result into a terminated copy.
 */
#include "Texts.h"

#include <cwchar>

#include "../resources/resource.h"

namespace qz {

TextZ::TextZ(ResourceText text) noexcept
{
    const size_t n = text.n < kMaxResourceTextChars ? text.n : kMaxResourceTextChars;
    std::wmemcpy(sz, text.p, n);
    sz[n] = L'\0';
}

ResourceText LoadResourceText(HMODULE hModule, UINT nID) noexcept
{
    // Blocks are numbered from 1 with 16 ids each: id 35 is in block 35 / 16 + 1 = 3, at entry 35
    // % 16 = 3.
    const WORD block = static_cast<WORD>(nID / 16 + 1);
    HRSRC hRes = ::FindResourceExW(hModule, RT_STRING, MAKEINTRESOURCEW(block),
                                   MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    if (!hRes)
        return ResourceText();
    HGLOBAL hData = ::LoadResource(hModule, hRes);
    const DWORD cbBlock = ::SizeofResource(hModule, hRes);
    const auto* p = static_cast<const WCHAR*>(::LockResource(hData));
    if (!p)
        return ResourceText();
    // A block holds 16 counted strings; walk to the entry, never past the end.
    const WCHAR* end = p + cbBlock / sizeof(WCHAR);
    for (UINT i = 0; i < nID % 16; ++i) {
        if (p >= end)
            return ResourceText();
        // Skips the length word and its characters; an empty entry still takes one word.
        p += 1 + *p;
    }
    // The bound comes first because *p reads the length; the last test rejects text running past
    // the block.
    if (p >= end || *p == 0 || p + 1 + *p > end)
        return ResourceText();
    return ResourceText{p + 1, *p};
}

MenuTexts BuildMenuTexts(HMODULE hModule, LONG nLocale) noexcept
{
    const bool ru = nLocale == kLocaleRussian;
    return MenuTexts{LoadResourceText(hModule, ru ? IDS_RU_MENU_SETTINGS : IDS_MENU_SETTINGS),
                     LoadResourceText(hModule, ru ? IDS_RU_MENU_MINLIMIT : IDS_MENU_MINLIMIT)};
}

ResourceText LoadLocalizedText(HMODULE hModule, LONG nLocale, UINT nEnglishID, UINT nRussianID) noexcept
{
    if (nLocale == kLocaleRussian) {
        const ResourceText text = LoadResourceText(hModule, nRussianID);
        if (text.n)
            return text;
    }
    return LoadResourceText(hModule, nEnglishID);
}

}  // namespace qz
