#include "HostRows.h"

#include <climits>

namespace qz {

int64_t HostRowStride(int32_t nBitCount, int32_t nWidth) noexcept
{
    if (nWidth < 1)
        return 0;
    if (nBitCount == 24)
        return (static_cast<int64_t>(nWidth) * 3 + 3) & ~static_cast<int64_t>(3);
    if (nBitCount == 32)
        return static_cast<int64_t>(nWidth) * 4;
    return 0;
}

int64_t HostBitmapBytes(int32_t nBitCount, int32_t nWidth, int32_t nHeight) noexcept
{
    const int64_t nStride = HostRowStride(nBitCount, nWidth);
    if (nStride <= 0 || nHeight < 1)
        return 0;
    // A stride below 2^34 times a height below 2^31 can pass the 64-bit range.
    if (nStride > INT64_MAX / nHeight)
        return INT64_MAX;
    return nStride * nHeight;
}

}  // namespace qz
