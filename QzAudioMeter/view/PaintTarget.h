// ILevelTarget: where the pass paints a frame's levels. Every block it is
// given covers one channel's whole lit extent across (MeterLayout::aLit), so
// per along position a channel shows either the unlit picture beneath or one
// colour: the frame composer keeps its frames as such runs.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qz {

class ILevelTarget {
public:
    // Paints along [nAlongFrom, nAlongTo) of channel nChannel's lit extent
    // in cr, as the pass paints any block (SpanIsLine, SpanCoverage).
    virtual void PaintLevelSpan(int nChannel, int32_t nAlongFrom, int32_t nAlongTo, COLORREF cr) noexcept = 0;

protected:
    ~ILevelTarget() = default;
};

}  // namespace qz
