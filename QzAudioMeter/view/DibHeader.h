// The one BITMAPINFOHEADER of the meter's own pixels: BI_RGB, one plane.
#pragma once

#include <windows.h>

#include <cstdint>

namespace qz {

// nHeight negative for a top-down image (row 0 at the top), positive for a
// bottom-up one.
inline BITMAPINFOHEADER DibHeader(int32_t nWidth, int32_t nHeight, WORD nBitCount) noexcept
{
    BITMAPINFOHEADER h = {};
    h.biSize = sizeof h;
    h.biWidth = nWidth;
    h.biHeight = nHeight;
    h.biPlanes = 1;
    h.biBitCount = nBitCount;
    h.biCompression = BI_RGB;
    return h;
}

}  // namespace qz
