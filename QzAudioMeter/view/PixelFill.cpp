#include "PixelFill.h"

#include <emmintrin.h>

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
    const RECT rc = ClipToRows(RECT{nLeft, nTop, nRight, nBottom}, rows.nWidth, rows.nHeight);
    if (rc.left >= rc.right || rc.top >= rc.bottom)
        return;
    const int32_t left = rc.left;
    const int32_t right = rc.right;
    const uint8_t b = static_cast<uint8_t>(px);
    const uint8_t g = static_cast<uint8_t>(px >> 8);
    const uint8_t r = static_cast<uint8_t>(px >> 16);
    for (int32_t y = rc.top; y < rc.bottom; ++y) {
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

void CopyPixels(uint32_t* pDst, const uint32_t* pSrc, size_t n) noexcept
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i)));
    for (; i < n; ++i)
        pDst[i] = pSrc[i];
}

}  // namespace qz
