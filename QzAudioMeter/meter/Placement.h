// The meter's rectangle in the host's client area for its size, orientation,
// placement, offsets and the host's client size.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qz {

struct PlacementInput {
    int32_t nLength = 200;
    int32_t nThickness = 50;
    int32_t bVertical = 0;
    int32_t nX = 0;
    int32_t nY = 0;
    int32_t nPlacement = 0;  // 0 free, 1..9 the 3 x 3 grid row by row
    int32_t nOffset = 0;
    int32_t nOffsetBefore = 0;
    int32_t nOffsetAfter = 0;
    int32_t nParentWidth = 0;
    int32_t nParentHeight = 0;
};

// On-screen width and height of the meter itself.
inline SIZE MeterExtent(int32_t nLength, int32_t nThickness, int32_t bVertical)
{
    return bVertical ? SIZE{nThickness, nLength} : SIZE{nLength, nThickness};
}

RECT ComputeWndRect(const PlacementInput& in);

}  // namespace qz
