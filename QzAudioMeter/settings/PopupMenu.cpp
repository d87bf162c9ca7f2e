// The shortcut menu: the settings command and the low-bound submenu. The
// chosen command is posted to the host window; the meter does not act on it.
#include <cwchar>

#include "../base/HResult.h"
#include "../meter/QzAudioMeter.h"

namespace qz {

HRESULT CQzAudioMeter::BuildPopupMenu(LONG nBaseID) noexcept
{
    DestroyMenus();
    m_hPopupMenu = ::CreatePopupMenu();
    if (!m_hPopupMenu)
        return LastErrorResult();
    m_hMinLimitMenu = ::CreatePopupMenu();
    if (!m_hMinLimitMenu)
        return LastErrorResult();

    const wchar_t* pszSettings = m_aMenuTexts.size() > 0 ? m_aMenuTexts[0].c_str() : L"";
    const wchar_t* pszMinLimit = m_aMenuTexts.size() > 1 ? m_aMenuTexts[1].c_str() : L"";
    if (!::AppendMenuW(m_hPopupMenu, MF_STRING, static_cast<UINT_PTR>(static_cast<UINT>(nBaseID)),
                       pszSettings))
        return LastErrorResult();
    // Destruction takes the submenu first; the menu's own destruction then
    // finds that handle already gone.
    if (!::AppendMenuW(m_hPopupMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(m_hMinLimitMenu), pszMinLimit))
        return LastErrorResult();
    for (int k = 0; k < kNumMinLimitChoices; ++k) {
        wchar_t text[16];
        std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%d", static_cast<int>(kMinLimitChoices[k]));
        const UINT nID = static_cast<UINT>(nBaseID) + 1u + static_cast<UINT>(k);
        if (!::AppendMenuW(m_hMinLimitMenu, MF_STRING, static_cast<UINT_PTR>(nID), text))
            return LastErrorResult();
    }
    ::SetMenuDefaultItem(m_hPopupMenu, 0, TRUE);
    return S_OK;
}

STDMETHODIMP CQzAudioMeter::PopupMenu(LONG nX, LONG nY, LONG bScreen, LONG nBaseID)
{
    // The menu is built under the view lock; the modal loop runs without it,
    // so painting and settings go on while the menu is open.
    HWND hParent = nullptr;
    HMENU hMenu = nullptr;
    {
        AutoLock lock(m_view.ViewLock());
        if (!m_hParentWnd)
            return E_ACCESSDENIED;
        const HRESULT hr = BuildPopupMenu(nBaseID);
        if (hr != S_OK)
            return hr;
        hParent = m_hParentWnd;
        hMenu = m_hPopupMenu;
    }
    POINT pt = {nX, nY};
    if (!bScreen)
        ::ClientToScreen(hParent, &pt);
    const int nCmd = static_cast<int>(
        ::TrackPopupMenu(hMenu, TPM_NONOTIFY | TPM_RETURNCMD, pt.x, pt.y, 0, hParent, nullptr));
    if (nCmd <= 0)
        return S_FALSE;
    ::PostMessageW(hParent, WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(nCmd)), 0);
    return S_OK;
}

}  // namespace qz
