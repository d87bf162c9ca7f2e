// Pixel rows in memory and the writes the frame composer makes into them:
// solid fills, clipped to the rows, and short copies. Pure.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace qz {

// A COLORREF (0x00BBGGRR) as a 32-bit DIB pixel (bytes blue, green, red, 0),
// the value GDI's solid fills write there.
constexpr uint32_t ColorToPixel(uint32_t cr) noexcept
{
    return ((cr & 0xFFu) << 16) | (cr & 0xFF00u) | ((cr >> 16) & 0xFFu);
}

// Rows of 24- or 32-bit pixels (bytes blue, green, red and, in 32-bit, a
// fourth byte) that a frame is written into: the layer's copy in memory or
// a host's bitmap. Row 0 is the top one; nRowStep (bytes, negative for a
// bottom-up bitmap) leads from a row to the one below it.
struct PixelRows {
    uint8_t* pRow0;
    std::ptrdiff_t nRowStep;
    int32_t nBytesPerPixel;  // 3 or 4
    int32_t nWidth;
    int32_t nHeight;
};

// The part of a rectangle inside width x height rows; empty (left >= right
// or top >= bottom) when nothing of it is. The one clip rule of every write
// into rows. Inline: the frame composer clips every block of every frame.
inline RECT ClipToRows(const RECT& rc, int32_t nWidth, int32_t nHeight) noexcept
{
    return RECT{rc.left > 0 ? rc.left : 0, rc.top > 0 ? rc.top : 0, rc.right < nWidth ? rc.right : nWidth,
                rc.bottom < nHeight ? rc.bottom : nHeight};
}

// Fills the pixels [nLeft, nRight) x [nTop, nBottom) with px (as
// ColorToPixel gives it; in 32-bit the fourth byte is written as 0), clipped
// to the rows: nothing outside them is written, whatever the rectangle.
void FillPixels(const PixelRows& rows,
                int32_t nLeft,
                int32_t nTop,
                int32_t nRight,
                int32_t nBottom,
                uint32_t px) noexcept;

// Copies n pixels; for the short runs of a frame, without a call into the
// C library per run. The ranges do not overlap.
void CopyPixels(uint32_t* pDst, const uint32_t* pSrc, size_t n) noexcept;

}  // namespace qz
