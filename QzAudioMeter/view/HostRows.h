// A host's bottom-up BI_RGB bitmap as rows: their size and where a pixel of
// the image lies in the host's buffer. Pure; 64-bit arithmetic throughout,
// so that no width or height can wrap an offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

// Bytes of one row of a host's BI_RGB bitmap: 24-bit rows are padded to a
// multiple of 4, 32-bit rows are width x 4. 0 for other depths or a width
// below 1. 64-bit, so that no width can overflow it.
int64_t HostRowStride(int32_t nBitCount, int32_t nWidth) noexcept;

// Bytes that nHeight rows of the host's bitmap occupy: 0 if either is
// invalid, INT64_MAX when the product does not fit 64 bits.
int64_t HostBitmapBytes(int32_t nBitCount, int32_t nWidth, int32_t nHeight) noexcept;

// The first byte of pixel (nX, nImageRow) of a bottom-up bitmap nBmHeight
// rows high, image rows counted from the top. The caller has checked that
// the pixel lies in the bitmap and the bitmap in its buffer.
inline uint8_t* HostPixel(uint8_t* pBits,
                          int64_t nStride,
                          int32_t nBmHeight,
                          int32_t nBytesPerPixel,
                          int32_t nX,
                          int32_t nImageRow) noexcept
{
    return pBits + static_cast<std::ptrdiff_t>((static_cast<int64_t>(nBmHeight) - 1 - nImageRow) * nStride +
                                               static_cast<int64_t>(nX) * nBytesPerPixel);
}

}  // namespace qz
