#include "PixelConvert.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace qz {
namespace {

// Runs RowFn over every row; strides step both pointers.
template <typename RowFn>
void ForEachRow(std::uint8_t* pDst,
                const std::uint8_t* pSrc,
                int nWidth,
                int nHeight,
                int nDstStride,
                int nSrcStride,
                RowFn rowFn) noexcept
{
    if (nWidth <= 0 || nHeight <= 0)
        return;
    for (int y = 0; y < nHeight; ++y) {
        rowFn(pDst, pSrc, nWidth);
        pDst += static_cast<std::ptrdiff_t>(nDstStride);
        pSrc += static_cast<std::ptrdiff_t>(nSrcStride);
    }
}

inline std::uint32_t LoadU32(const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreU32(std::uint8_t* p, std::uint32_t v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

inline void Pixel32To24(std::uint8_t* d, const std::uint8_t* s) noexcept
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
}

void Row32To24Plain(std::uint8_t* d, const std::uint8_t* s, int nWidth) noexcept
{
    for (int x = 0; x < nWidth; ++x)
        Pixel32To24(d + 3 * x, s + 4 * x);
}

void Row32To32Plain(std::uint8_t* d, const std::uint8_t* s, int nWidth) noexcept
{
    for (int x = 0; x < nWidth; ++x) {
        d[4 * x + 0] = s[4 * x + 0];
        d[4 * x + 1] = s[4 * x + 1];
        d[4 * x + 2] = s[4 * x + 2];
        d[4 * x + 3] = 0;
    }
}

// Packs 4 pixels into the low 12 bytes (blue, green, red each); the top 4
// bytes come out 0, so packed groups can be merged with OR.
inline __m128i Pack4To24(__m128i v) noexcept
{
    // Within each 64-bit half: pixel 0 stays at bytes 0..2, pixel 1 moves
    // down to bytes 3..5.
    const __m128i keepFirst = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i keepSecond =
        _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
    const __m128i halves =
        _mm_or_si128(_mm_and_si128(v, keepFirst), _mm_and_si128(_mm_srli_epi64(v, 8), keepSecond));
    // Then the upper half's 6 bytes join the lower half's at byte 6.
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

void Row32To24Sse2(std::uint8_t* d, const std::uint8_t* s, int nWidth) noexcept
{
    int x = 0;
    // 16 pixels fill exactly three 16-byte stores.
    for (; x + 16 <= nWidth; x += 16) {
        const std::uint8_t* ps = s + 4 * x;
        const __m128i a = Pack4To24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ps)));
        const __m128i b = Pack4To24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ps + 16)));
        const __m128i c = Pack4To24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ps + 32)));
        const __m128i e = Pack4To24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ps + 48)));
        __m128i* pd = reinterpret_cast<__m128i*>(d + 3 * x);
        _mm_storeu_si128(pd, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(pd + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(pd + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
    }
    // 4 pixels as an 8-byte and a 4-byte store: nothing past the 12 bytes.
    for (; x + 4 <= nWidth; x += 4) {
        const __m128i a = Pack4To24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x)));
        std::uint8_t* pd = d + 3 * x;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pd), a);
        StoreU32(pd + 8, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a, 8))));
    }
    for (; x < nWidth; ++x)
        Pixel32To24(d + 3 * x, s + 4 * x);
}

void Row32To32Sse2(std::uint8_t* d, const std::uint8_t* s, int nWidth) noexcept
{
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    int x = 0;
    for (; x + 4 <= nWidth; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x), _mm_and_si128(v, colour));
    }
    for (; x < nWidth; ++x)
        StoreU32(d + 4 * x, LoadU32(s + 4 * x) & 0x00FFFFFFu);
}

inline void Expand555(std::uint8_t* d, const std::uint8_t* s) noexcept
{
    const unsigned p = s[0] | (s[1] << 8);
    d[0] = static_cast<std::uint8_t>((p & 0x1F) << 3);
    d[1] = static_cast<std::uint8_t>(((p >> 5) & 0x1F) << 3);
    d[2] = static_cast<std::uint8_t>(((p >> 10) & 0x1F) << 3);
}

void Row16To24(std::uint8_t* d, const std::uint8_t* s, int nWidth) noexcept
{
    for (int x = 0; x < nWidth; ++x)
        Expand555(d + 3 * x, s + 2 * x);
}

void Row16To32(std::uint8_t* d, const std::uint8_t* s, int nWidth) noexcept
{
    for (int x = 0; x < nWidth; ++x) {
        Expand555(d + 4 * x, s + 2 * x);
        d[4 * x + 3] = 0xFF;
    }
}

}  // namespace

void Convert32To24(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept
{
    ForEachRow(pDst, pSrc, nWidth, nHeight, nDstStride, nSrcStride, Row32To24Sse2);
}

void Convert32To32(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept
{
    ForEachRow(pDst, pSrc, nWidth, nHeight, nDstStride, nSrcStride, Row32To32Sse2);
}

void Convert32To24_Plain(std::uint8_t* pDst,
                         const std::uint8_t* pSrc,
                         int nWidth,
                         int nHeight,
                         int nDstStride,
                         int nSrcStride) noexcept
{
    ForEachRow(pDst, pSrc, nWidth, nHeight, nDstStride, nSrcStride, Row32To24Plain);
}

void Convert32To32_Plain(std::uint8_t* pDst,
                         const std::uint8_t* pSrc,
                         int nWidth,
                         int nHeight,
                         int nDstStride,
                         int nSrcStride) noexcept
{
    ForEachRow(pDst, pSrc, nWidth, nHeight, nDstStride, nSrcStride, Row32To32Plain);
}

void Convert16To24(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept
{
    ForEachRow(pDst, pSrc, nWidth, nHeight, nDstStride, nSrcStride, Row16To24);
}

void Convert16To32(std::uint8_t* pDst,
                   const std::uint8_t* pSrc,
                   int nWidth,
                   int nHeight,
                   int nDstStride,
                   int nSrcStride) noexcept
{
    ForEachRow(pDst, pSrc, nWidth, nHeight, nDstStride, nSrcStride, Row16To32);
}

}  // namespace qz
