#include "LayerPixels.h"

#include <algorithm>

namespace qz {

void FillPixels(uint32_t* pBits,
                int32_t nStride,
                int32_t nWidth,
                int32_t nHeight,
                int32_t nLeft,
                int32_t nTop,
                int32_t nRight,
                int32_t nBottom,
                uint32_t px) noexcept
{
    const int32_t left = std::max(nLeft, int32_t{0});
    const int32_t top = std::max(nTop, int32_t{0});
    const int32_t right = std::min(nRight, nWidth);
    const int32_t bottom = std::min(nBottom, nHeight);
    if (left >= right || top >= bottom)
        return;
    for (int32_t y = top; y < bottom; ++y) {
        uint32_t* row = pBits + static_cast<ptrdiff_t>(y) * nStride;
        std::fill(row + left, row + right, px);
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
