#include "Placement.h"

#include <algorithm>

namespace qz {

RECT ComputeWndRect(const PlacementInput& in)
{
    const SIZE meter = MeterExtent(in.nLength, in.nThickness, in.bVertical);
    const int32_t w = meter.cx;
    const int32_t h = meter.cy;
    if (in.nPlacement < 1 || in.nPlacement > 9)
        return RECT{in.nX, in.nY, in.nX + w, in.nY + h};

    // The reserved room across the bars travels with the meter.
    const int32_t room = in.nOffsetBefore + in.nOffsetAfter;
    const int32_t wExt = in.bVertical ? w + room : w;
    const int32_t hExt = in.bVertical ? h : h + room;
    // A host smaller than the meter never pushes it to negative coordinates.
    const int32_t pw = std::max(in.nParentWidth, wExt);
    const int32_t ph = std::max(in.nParentHeight, hExt);

    const int32_t column = (in.nPlacement - 1) % 3;  // 0 left, 1 centre, 2 right
    const int32_t row = (in.nPlacement - 1) / 3;     // 0 top, 1 middle, 2 bottom
    int32_t x = column == 0 ? 0 : column == 1 ? (pw - wExt) / 2 : pw - wExt;
    int32_t y = row == 0 ? 0 : row == 1 ? (ph - hExt) / 2 : ph - hExt;

    if (in.bVertical)
        x += in.nOffsetBefore;
    else
        y += in.nOffsetBefore;

    if (column == 0)
        x += in.nOffset;
    else if (column == 2)
        x -= in.nOffset;
    if (row == 0)
        y += in.nOffset;
    else if (row == 2)
        y -= in.nOffset;

    return RECT{x, y, x + w, y + h};
}

}  // namespace qz
