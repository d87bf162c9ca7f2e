// DrawInBitmap: the meter painted into a host's own 24/32-bit bitmap.
#include "QzAudioMeter.h"

namespace qz {

STDMETHODIMP CQzAudioMeter::DrawInBitmap(LONG hDC, LONG nbmihSize, byte* pbmiHeader, LONG nBmpSize, byte* pBmpData)
{
    if (!pbmiHeader || !pBmpData)
        return E_POINTER;
    if (!hDC || static_cast<ULONG>(nbmihSize) < sizeof(BITMAPINFOHEADER) || nBmpSize < 1)
        return E_INVALIDARG;
    return E_NOTIMPL;
}

}  // namespace qz
