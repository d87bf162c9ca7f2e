#include "PopupMenu.h"

#include <cwchar>

#include "../base/HResult.h"
#include "../view/MeterDefaults.h"

namespace qz {

void CMeterPopupMenu::Destroy() noexcept
{
    m_hMinLimitMenu.reset();
    m_hPopupMenu.reset();
}

HRESULT CMeterPopupMenu::Build(LONG nBaseID,
                               const std::wstring& strSettings,
                               const std::wstring& strMinLimit) noexcept
{
    Destroy();
    HRESULT hr = S_OK;
    m_hPopupMenu.reset(::CreatePopupMenu());
    m_hMinLimitMenu.reset(m_hPopupMenu ? ::CreatePopupMenu() : nullptr);
    if (!m_hPopupMenu || !m_hMinLimitMenu ||
        !::AppendMenuW(m_hPopupMenu.get(), MF_STRING, static_cast<UINT_PTR>(static_cast<UINT>(nBaseID)),
                       strSettings.c_str()) ||
        !::AppendMenuW(m_hPopupMenu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(m_hMinLimitMenu.get()),
                       strMinLimit.c_str()))
        hr = LastErrorResult();
    for (int k = 0; SUCCEEDED(hr) && k < kNumMinLimitChoices; ++k) {
        wchar_t text[16];
        std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%d", static_cast<int>(kMinLimitChoices[k]));
        const UINT nID = static_cast<UINT>(nBaseID) + 1u + static_cast<UINT>(k);
        if (!::AppendMenuW(m_hMinLimitMenu.get(), MF_STRING, static_cast<UINT_PTR>(nID), text))
            hr = LastErrorResult();
    }
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    ::SetMenuDefaultItem(m_hPopupMenu.get(), 0, TRUE);
    return S_OK;
}

HRESULT TrackMenuAndPostCommand(HMENU hMenu, HWND hOwner, POINT ptScreen) noexcept
{
    const int nCmd = static_cast<int>(
        ::TrackPopupMenu(hMenu, TPM_NONOTIFY | TPM_RETURNCMD, ptScreen.x, ptScreen.y, 0, hOwner, nullptr));
    if (nCmd <= 0)
        return S_FALSE;
    ::PostMessageW(hOwner, WM_COMMAND, static_cast<WPARAM>(static_cast<UINT>(nCmd)), 0);
    return S_OK;
}

}  // namespace qz
