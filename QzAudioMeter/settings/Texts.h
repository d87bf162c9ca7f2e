// Lookup of the module's English and Russian texts by string id.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qz {

constexpr LONG kLocaleRussian = 1049;

// The text with that id from the module's string tables; empty when there is
// none (an empty entry counts as missing). The block is looked up by id alone:
// each id lives in one language only.
std::wstring LoadResourceText(HMODULE hModule, UINT nID);

// The two popup-menu captions for a locale: the settings command, then the
// title of the low-bound submenu.
std::vector<std::wstring> BuildMenuTexts(HMODULE hModule, LONG nLocale);

// One text in the locale's language: the Russian text for the Russian
// locale, falling back to the English one where it has none.
std::wstring LoadLocalizedText(HMODULE hModule, LONG nLocale, UINT nEnglishID, UINT nRussianID);

}  // namespace qz
