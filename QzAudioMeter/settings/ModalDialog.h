// A small modal dialog base: runs a dialog template of this module with
// DialogBoxParamW and hands every message to the derived class's message
// map. The dialog object lives in its caller's frame; the window lives only
// inside DoModal.
#pragma once

#include <windows.h>

#include <cstddef>

namespace qz {

class CModalDialog {
public:
    CModalDialog(const CModalDialog&) = delete;
    CModalDialog& operator=(const CModalDialog&) = delete;
    virtual ~CModalDialog() = default;

    // Runs the dialog from template idTemplate of hInstance, owned by hOwner
    // (may be null). lInitParam arrives as the lParam of WM_INITDIALOG.
    // Returns the value given to EndDialog, or 0 / -1 when the dialog could
    // not be created.
    INT_PTR DoModal(HINSTANCE hInstance, UINT idTemplate, HWND hOwner, LPARAM lInitParam) noexcept;

protected:
    CModalDialog() noexcept = default;

    // The message map. Returns true when the message was handled; lResult is
    // then the message's result (for WM_INITDIALOG and WM_CTLCOLOR* the value
    // the dialog procedure returns, for the others DWLP_MSGRESULT). Messages
    // left unhandled get the platform's default dialog handling.
    virtual bool ProcessWindowMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) = 0;

    HWND Handle() const noexcept { return m_hWnd; }
    HWND Item(int nID) const noexcept { return ::GetDlgItem(m_hWnd, nID); }
    void EndDialog(INT_PTR nResult) noexcept { ::EndDialog(m_hWnd, nResult); }

private:
    static INT_PTR CALLBACK s_DlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    LPARAM m_lInitParam = 0;
};

// One line of a message map, WTL style: a window message with its handler,
// or a WM_COMMAND notification from a range of control ids with its handler.
//   LRESULT OnMessage(WPARAM wParam, LPARAM lParam, bool& bHandled);
//   void OnCommand(WORD wNotifyCode, WORD wID, HWND hWndCtl);
// bHandled starts true; a message handler clears it to pass the message on.
template <class T>
struct MessageMapEntry {
    using MessageHandler = LRESULT (T::*)(WPARAM wParam, LPARAM lParam, bool& bHandled);
    using CommandHandler = void (T::*)(WORD wNotifyCode, WORD wID, HWND hWndCtl);

    UINT uMsg;
    WORD wNotifyCode;
    WORD wFirstID;
    WORD wLastID;
    MessageHandler pfnMessage;
    CommandHandler pfnCommand;
};

template <class T>
constexpr MessageMapEntry<T> MessageHandler(UINT uMsg, typename MessageMapEntry<T>::MessageHandler pfn)
{
    return {uMsg, 0, 0, 0, pfn, nullptr};
}

template <class T>
constexpr MessageMapEntry<T> CommandHandler(WORD wID,
                                            WORD wNotifyCode,
                                            typename MessageMapEntry<T>::CommandHandler pfn)
{
    return {WM_COMMAND, wNotifyCode, wID, wID, nullptr, pfn};
}

template <class T>
constexpr MessageMapEntry<T> CommandRangeHandler(WORD wFirstID,
                                                 WORD wLastID,
                                                 WORD wNotifyCode,
                                                 typename MessageMapEntry<T>::CommandHandler pfn)
{
    return {WM_COMMAND, wNotifyCode, wFirstID, wLastID, nullptr, pfn};
}

// Walks a message map in order; the first entry that handles the message wins.
template <class T, std::size_t N>
bool DispatchMessageMap(T& dlg,
                        const MessageMapEntry<T> (&map)[N],
                        UINT uMsg,
                        WPARAM wParam,
                        LPARAM lParam,
                        LRESULT& lResult)
{
    for (const MessageMapEntry<T>& entry : map) {
        if (entry.uMsg != uMsg)
            continue;
        if (entry.pfnCommand) {
            const WORD wID = LOWORD(wParam);
            const WORD wCode = HIWORD(wParam);
            if (wCode != entry.wNotifyCode || wID < entry.wFirstID || wID > entry.wLastID)
                continue;
            (dlg.*entry.pfnCommand)(wCode, wID, reinterpret_cast<HWND>(lParam));
            lResult = 0;
            return true;
        }
        bool bHandled = true;
        const LRESULT r = (dlg.*entry.pfnMessage)(wParam, lParam, bHandled);
        if (bHandled) {
            lResult = r;
            return true;
        }
    }
    return false;
}

}  // namespace qz
