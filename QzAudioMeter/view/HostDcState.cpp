#include "HostDcState.h"

namespace qz {

bool LayerServes(const HostDcState& s) noexcept
{
    if (s.kind == HostDcKind::Other)
        return false;
    if (s.nBitsPerPixel != 24 && s.nBitsPerPixel != 32)
        return false;
    if (!s.bStandardMasks || s.bPalette)
        return false;
    if (s.nMapMode != MM_TEXT || (s.nGraphicsMode == GM_ADVANCED && !s.bIdentityTransform))
        return false;
    return s.nLayout == 0 && s.nRop2 == R2_COPYPEN && s.nTextAlign == (TA_LEFT | TA_TOP | TA_NOUPDATECP) &&
           s.nCharExtra == 0;
}

}  // namespace qz
