#include "LayerPixels.h"

#include <algorithm>
#include <cstring>

namespace qz {

void FillPixels(const PixelRows& rows,
                int32_t nLeft,
                int32_t nTop,
                int32_t nRight,
                int32_t nBottom,
                uint32_t px) noexcept
{
    const int32_t left = std::max(nLeft, int32_t{0});
    const int32_t top = std::max(nTop, int32_t{0});
    const int32_t right = std::min(nRight, rows.nWidth);
    const int32_t bottom = std::min(nBottom, rows.nHeight);
    if (left >= right || top >= bottom)
        return;
    const uint8_t b = static_cast<uint8_t>(px);
    const uint8_t g = static_cast<uint8_t>(px >> 8);
    const uint8_t r = static_cast<uint8_t>(px >> 16);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = rows.pRow0 + static_cast<std::ptrdiff_t>(y) * rows.nRowStep;
        if (rows.nBytesPerPixel == 4) {
            // Host rows need not be aligned: whole pixels through memcpy.
            const uint32_t value = px & 0x00FFFFFFu;
            for (int32_t x = left; x < right; ++x)
                std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &value, 4);
        } else {
            for (uint8_t* p = row + static_cast<std::ptrdiff_t>(left) * 3;
                 p < row + static_cast<std::ptrdiff_t>(right) * 3; p += 3) {
                p[0] = b;
                p[1] = g;
                p[2] = r;
            }
        }
    }
}

bool LayerServes(const HostDcState& s) noexcept
{
    if (s.kind == HostDcKind::Other)
        return false;
    if (s.nBitsPerPixel != 24 && s.nBitsPerPixel != 32)
        return false;
    if (!s.bStandardMasks || s.bPalette)
        return false;
    constexpr int32_t kMmText = 1;
    constexpr int32_t kGmAdvanced = 2;
    constexpr int32_t kR2CopyPen = 13;
    if (s.nMapMode != kMmText || (s.nGraphicsMode == kGmAdvanced && !s.bIdentityTransform))
        return false;
    return s.nLayout == 0 && s.nRop2 == kR2CopyPen && s.nTextAlign == 0 && s.nCharExtra == 0;
}

}  // namespace qz
