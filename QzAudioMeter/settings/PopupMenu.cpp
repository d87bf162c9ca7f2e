// The shortcut menu: the settings command and the low-bound submenu.
#include "../meter/QzAudioMeter.h"

namespace qz {

HRESULT CQzAudioMeter::BuildPopupMenu(LONG /*nBaseID*/) noexcept
{
    return E_NOTIMPL;
}

STDMETHODIMP CQzAudioMeter::PopupMenu(LONG /*nX*/, LONG /*nY*/, LONG /*bScreen*/, LONG nBaseID)
{
    if (!m_hParentWnd)
        return E_ACCESSDENIED;
    return BuildPopupMenu(nBaseID);
}

}  // namespace qz
