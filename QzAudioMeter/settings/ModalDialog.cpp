/*
 * Runs a modal dialog and connects the system's static callback to a C++ object. DoModal passes
 * the object's address as the creation parameter, and s_DlgProc stores it in DWLP_USER at
 * WM_INITDIALOG, then forwards messages to the virtual ProcessWindowMessage. The caller's own
 * parameter waits in m_lInitParam and is put back into lParam for the derived class.
 */
#include "ModalDialog.h"

#include "../base/HResult.h"

namespace qz {

INT_PTR CModalDialog::DoModal(HINSTANCE hInstance, UINT idTemplate, HWND hOwner, LPARAM lInitParam) noexcept
{
    m_lInitParam = lInitParam;
    const INT_PTR nResult = ::DialogBoxParamW(hInstance, MAKEINTRESOURCEW(idTemplate), hOwner, s_DlgProc,
                                              reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return nResult;
}

INT_PTR CALLBACK CModalDialog::s_DlgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CModalDialog* pThis = nullptr;
    if (uMsg == WM_INITDIALOG) {
        pThis = reinterpret_cast<CModalDialog*>(lParam);
        // Set before dispatching, so the WM_INITDIALOG handler can already use Handle() and
        // Item().
        pThis->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(pThis));
        lParam = pThis->m_lInitParam;
    } else {
        // Messages before WM_INITDIALOG (WM_SETFONT, ...) find no object yet.
        pThis = reinterpret_cast<CModalDialog*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
        if (!pThis)
            return FALSE;
    }

    LRESULT lResult = 0;
    if (!pThis->ProcessWindowMessage(uMsg, wParam, lParam, lResult))
        return FALSE;

    switch (uMsg) {
        // These return their result from the dialog procedure itself.
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            return static_cast<INT_PTR>(lResult);
        // Here TRUE only says that the message was handled; the dialog manager takes the result
        // itself from DWLP_MSGRESULT.
        default:
            ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lResult);
            return TRUE;
    }
}

}  // namespace qz
