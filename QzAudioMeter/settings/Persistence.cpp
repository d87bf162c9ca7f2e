// SaveSettings / LoadSettings: orientation, placement and limits in the
// current user's registry branch.
#include "../meter/QzAudioMeter.h"

namespace qz {

STDMETHODIMP CQzAudioMeter::SaveSettings()
{
    if (m_strRegPath.empty())
        return S_FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP CQzAudioMeter::LoadSettings()
{
    if (m_strRegPath.empty())
        return S_FALSE;
    return E_NOTIMPL;
}

}  // namespace qz
