// Converters from the meter's off-screen pixels to a host bitmap's format.
//
// Every converter writes nHeight rows of nWidth pixels. Row r is read from
// pSrc + r * nSrcStride and written to pDst + r * nDstStride (strides in
// bytes, positive); the caller has already placed pDst at the host's first
// row and column. No byte outside those pixels is written: the host's other
// pixels and its row padding stay as they were. A width or height of 0 or
// less converts nothing.
//
// 32-bit pixels are the bytes blue, green, red, unused.
#pragma once

#include <cstdint>

namespace qz {

// 32-bit to 24-bit: blue, green, red of each pixel as 3 bytes.
void Convert32To24(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept;
// 32-bit to 32-bit: blue, green, red copied, the fourth byte written as 0,
// the way GDI paints into a 32-bit DIB.
void Convert32To32(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept;

// Byte-by-byte versions of the two above: the reference the SSE2 versions
// are checked against.
void Convert32To24_Plain(std::uint8_t* pDst,
                         const std::uint8_t* pSrc,
                         int nWidth,
                         int nHeight,
                         int nDstStride,
                         int nSrcStride) noexcept;
void Convert32To32_Plain(std::uint8_t* pDst,
                         const std::uint8_t* pSrc,
                         int nWidth,
                         int nHeight,
                         int nDstStride,
                         int nSrcStride) noexcept;

// 16-bit 5-5-5 source (from 16-bit display devices): each 5-bit channel c
// becomes c * 8. To 24-bit writes blue, green, red; to 32-bit writes blue,
// green, red, 255.
void Convert16To24(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept;
void Convert16To32(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept;

}  // namespace qz
