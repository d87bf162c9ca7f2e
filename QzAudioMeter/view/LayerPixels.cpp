#include "LayerPixels.h"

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

void CopyPixels(uint32_t* pDst, const uint32_t* pSrc, size_t n) noexcept
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + i)));
    for (; i < n; ++i)
        pDst[i] = pSrc[i];
}

void CPixelLine::Reset(int32_t nLength) noexcept
{
    m_aRuns[0] = LineRun{0, nLength > 0 ? nLength : 0, kLayerPixel};
    m_nRuns = 1;
}

bool CPixelLine::Paint(int32_t nFrom, int32_t nTo, uint32_t px) noexcept
{
    const int32_t from = std::max(nFrom, int32_t{0});
    const int32_t to = std::min(nTo, Length());
    if (from >= to)
        return true;
    // Most paints land inside one run (a bar's zones go in one after the
    // other, a marker goes inside the unlit part): that run is split in place.
    int at = 0;
    while (m_aRuns[at].nTo <= from)
        ++at;
    const LineRun r = m_aRuns[at];
    if (to <= r.nTo) {
        if (r.px == px)
            return true;
        const int pieces = (r.nFrom < from ? 1 : 0) + 1 + (to < r.nTo ? 1 : 0);
        if (m_nRuns + pieces - 1 > kMaxRuns)
            return false;
        // The runs after it move up by the pieces added (a few at most).
        for (int i = m_nRuns - 1; i > at; --i)
            m_aRuns[i + pieces - 1] = m_aRuns[i];
        if (r.nFrom < from)
            m_aRuns[at++] = LineRun{r.nFrom, from, r.px};
        m_aRuns[at++] = LineRun{from, to, px};
        if (to < r.nTo)
            m_aRuns[at] = LineRun{to, r.nTo, r.px};
        m_nRuns += pieces - 1;
        return true;
    }
    LineRun out[kMaxRuns + 2];
    int n = 0;
    // Appends a run, joined to the last one where they meet in one pixel value.
    auto append = [&](int32_t a, int32_t b, uint32_t value) {
        if (n > 0 && out[n - 1].px == value && out[n - 1].nTo == a)
            out[n - 1].nTo = b;
        else
            out[n++] = LineRun{a, b, value};
    };
    int i = 0;
    for (; i < m_nRuns && m_aRuns[i].nTo <= from; ++i)
        append(m_aRuns[i].nFrom, m_aRuns[i].nTo, m_aRuns[i].px);
    if (i < m_nRuns && m_aRuns[i].nFrom < from)
        append(m_aRuns[i].nFrom, from, m_aRuns[i].px);
    append(from, to, px);
    while (i < m_nRuns && m_aRuns[i].nTo <= to)
        ++i;
    if (i < m_nRuns && m_aRuns[i].nFrom < to) {
        append(to, m_aRuns[i].nTo, m_aRuns[i].px);
        ++i;
    }
    for (; i < m_nRuns; ++i)
        append(m_aRuns[i].nFrom, m_aRuns[i].nTo, m_aRuns[i].px);
    if (n > kMaxRuns)
        return false;
    std::copy(out, out + n, m_aRuns);
    m_nRuns = n;
    return true;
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
