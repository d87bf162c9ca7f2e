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

// The 21 text slots of the settings dialog for a locale; a Russian slot
// without text falls back to the English text of the same slot.
std::vector<std::wstring> BuildDialogTexts(HMODULE hModule, LONG nLocale);

}  // namespace qz
