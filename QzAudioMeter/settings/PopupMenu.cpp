/*
 * Builds a meter's shortcut menu and runs it. Build creates the popup and its submenu, links them
 * and fills in the low-bound choices; TrackMenuAndPostCommand shows a menu and posts the chosen id
 * to the owner window. The ids are consecutive from the base id, so the owner can recover a
 * choice's index by subtraction.
 */
#include "PopupMenu.h"

#include <cwchar>

#include "../base/HResult.h"
#include "../view/MeterDefaults.h"

namespace qz {

namespace {

// Room for any LONG in decimal.
constexpr size_t kChoiceTextChars = 16;
// The submenu's ids follow the settings command's.
constexpr UINT kFirstChoiceOffset = 1;

// Appends the low-bound choices to the submenu, base id + 1 onwards.
HRESULT AppendMinLimitChoices(HMENU hMenu, LONG nBaseID) noexcept
{
    for (int k = 0; k < kNumMinLimitChoices; ++k) {
        wchar_t text[kChoiceTextChars];
        std::swprintf(text, kChoiceTextChars, L"%d", static_cast<int>(kMinLimitChoices[k]));
        // With a base id of 100 the settings command is 100 and choice 0 is 101, so the choice
        // index is the id minus 101.
        const UINT nID = static_cast<UINT>(nBaseID) + kFirstChoiceOffset + static_cast<UINT>(k);
        if (!::AppendMenuW(hMenu, MF_STRING, static_cast<UINT_PTR>(nID), text))
            return LastErrorResult();
    }
    return S_OK;
}

}  // namespace

void CMeterPopupMenu::Destroy() noexcept
{
    m_hMinLimitMenu.reset();
    m_hPopupMenu.reset();
}

HRESULT CMeterPopupMenu::Build(LONG nBaseID, const MenuTexts& texts) noexcept
{
    Destroy();
    m_hPopupMenu.reset(::CreatePopupMenu());
    // The second creation is skipped when the first failed, so it cannot replace the error that
    // LastErrorResult reports.
    m_hMinLimitMenu.reset(m_hPopupMenu ? ::CreatePopupMenu() : nullptr);
    HRESULT hr;
    if (!m_hPopupMenu || !m_hMinLimitMenu ||
        !::AppendMenuW(m_hPopupMenu.get(), MF_STRING, static_cast<UINT_PTR>(static_cast<UINT>(nBaseID)),
                       TextZ(texts.settings).sz) ||
        !::AppendMenuW(m_hPopupMenu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(m_hMinLimitMenu.get()),
                       TextZ(texts.minLimit).sz))
        hr = LastErrorResult();
    else
        hr = AppendMinLimitChoices(m_hMinLimitMenu.get(), nBaseID);
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    ::SetMenuDefaultItem(m_hPopupMenu.get(), 0, TRUE);
    return S_OK;
}

HRESULT TrackMenuAndPostCommand(HMENU hMenu, HWND hOwner, POINT ptScreen) noexcept
{
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu was dismissed or could
    // not be shown. Since the command is posted afterwards, the owner handles it after the menu
    // has closed.
    const int nCmd = static_cast<int>(
        ::TrackPopupMenu(hMenu, TPM_NONOTIFY | TPM_RETURNCMD, ptScreen.x, ptScreen.y, 0, hOwner, nullptr));
    if (nCmd <= 0)
        return S_FALSE;
    ::PostMessageW(hOwner, WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(nCmd)), 0);
    return S_OK;
}

}  // namespace qz
