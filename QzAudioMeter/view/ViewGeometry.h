// Pure geometry and colour rules of the meter view: no GDI calls here.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qz {

// Along pixel of a level: the bar end for 0 dB, the bar start for the low
// bound, truncated toward the bar start in between. A low bound of 0 puts
// every level at the bar end.
inline int32_t LevelToPixel(int32_t nLevel_dB, int32_t nBarStart, int32_t nBarEnd, int32_t nMinLimit)
{
    if (nMinLimit == 0)
        return nBarEnd;
    const double span = static_cast<double>(nBarEnd) - nBarStart;
    return nBarEnd - static_cast<int32_t>(span * -static_cast<double>(nLevel_dB) / -static_cast<double>(nMinLimit));
}

// Per-channel mean of two colours, remainder dropped, top byte 0.
inline COLORREF MixColors(COLORREF a, COLORREF b)
{
    const unsigned r = (GetRValue(a) + GetRValue(b)) / 2;
    const unsigned g = (GetGValue(a) + GetGValue(b)) / 2;
    const unsigned bl = (GetBValue(a) + GetBValue(b)) / 2;
    return RGB(r, g, bl);
}

}  // namespace qz
