// Painting methods of the meter object: Draw in the host's DC and the text
// measurements.
#include "QzAudioMeter.h"

namespace qz {

STDMETHODIMP CQzAudioMeter::Draw(LONG hDC)
{
    if (m_nLength < 1 || m_nThickness < 1)
        return S_FALSE;
    if (!hDC)
        return E_INVALIDARG;
    return E_NOTIMPL;
}

STDMETHODIMP CQzAudioMeter::GetLabelThickness(LONG hDC, LONG* pnThickness)
{
    if (!hDC)
        return E_INVALIDARG;
    if (!pnThickness)
        return E_POINTER;
    return E_NOTIMPL;
}

STDMETHODIMP CQzAudioMeter::SetTextLabel(BSTR /*bstrText*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CQzAudioMeter::GetTextLabelWidth(LONG hDC, LONG* pnWidth)
{
    if (!pnWidth)
        return E_POINTER;
    if (!hDC)
        return E_INVALIDARG;
    return E_NOTIMPL;
}

}  // namespace qz
