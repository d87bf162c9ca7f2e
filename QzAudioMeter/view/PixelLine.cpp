#include "PixelLine.h"

#include <algorithm>

namespace qz {

void CPixelLine::Reset(int32_t nLength) noexcept
{
    m_aRuns[0] = LineRun{0, nLength > 0 ? nLength : 0, kLayerPixel};
    m_nRuns = 1;
}

bool CPixelLine::SplitRun(int at, int32_t from, int32_t to, uint32_t px) noexcept
{
    const LineRun r = m_aRuns[at];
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

bool CPixelLine::PaintAcrossRuns(int32_t from, int32_t to, uint32_t px) noexcept
{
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

}  // namespace qz
