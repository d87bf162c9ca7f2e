// Lookup of the module's English and Russian texts by string id. Texts are
// read in place from the module's string tables, which live as long as the
// module: nothing is copied, so nothing here can run out of memory.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qz {

constexpr LONG kLocaleRussian = 1049;

// A counted text inside the module's string table (not NUL-terminated).
struct ResourceText {
    const wchar_t* p = L"";
    size_t n = 0;
};

// The longest text of the module's tables; TextZ holds any of them.
constexpr size_t kMaxResourceTextChars = 255;

// A NUL-terminated copy of a resource text on the stack, for the platform
// calls that take one. A longer text (none of the module's) is cut.
struct TextZ {
    explicit TextZ(ResourceText text) noexcept;
    wchar_t sz[kMaxResourceTextChars + 1];
};

// The text with that id from the module's string tables; empty when there is
// none (an empty entry counts as missing). The block is looked up by id alone:
// each id lives in one language only.
ResourceText LoadResourceText(HMODULE hModule, UINT nID) noexcept;

// The two popup-menu captions for a locale.
struct MenuTexts {
    ResourceText settings;  // the settings command
    ResourceText minLimit;  // the title of the low-bound submenu
};
MenuTexts BuildMenuTexts(HMODULE hModule, LONG nLocale) noexcept;

// One text in the locale's language: the Russian text for the Russian
// locale, falling back to the English one where it has none.
ResourceText LoadLocalizedText(HMODULE hModule, LONG nLocale, UINT nEnglishID, UINT nRussianID) noexcept;

}  // namespace qz
