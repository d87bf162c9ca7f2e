// CPixelLine: what one channel of a composed frame holds along its bar, as
// runs, and the walk over what changed between two such lines. Pure.
#pragma once

#include <cstdint>

namespace qz {

// What one channel of a frame holds along its bar, as runs: each position
// holds either the layer's pixel (kLayerPixel) or one colour across the
// channel's extent. The runs cover [0, length) in order, without gaps.
struct LineRun {
    int32_t nFrom;
    int32_t nTo;
    uint32_t px;
};

class CPixelLine {
public:
    static constexpr uint32_t kLayerPixel = 0xFFFFFFFFu;
    // Each Paint adds at most two runs to the one Reset leaves.
    static constexpr int kMaxRuns = 64;

    // The whole length holds the layer's pixels.
    void Reset(int32_t nLength) noexcept;
    // [nFrom, nTo), clipped to the length, holds px from now on (painted over
    // what was there). False, with the line unchanged, when the runs would
    // not fit. Inline where the paint lands inside one run, as most do (a
    // bar's zones go in one after the other, a marker inside the unlit
    // part): a frame makes a few of them per channel.
    bool Paint(int32_t nFrom, int32_t nTo, uint32_t px) noexcept
    {
        const int32_t from = nFrom > 0 ? nFrom : 0;
        const int32_t to = nTo < Length() ? nTo : Length();
        if (from >= to)
            return true;
        int at = 0;
        while (m_aRuns[at].nTo <= from)
            ++at;
        if (to > m_aRuns[at].nTo)
            return PaintAcrossRuns(from, to, px);
        return SplitRun(at, from, to, px);
    }

    int32_t Length() const noexcept { return m_nRuns ? m_aRuns[m_nRuns - 1].nTo : 0; }
    int RunCount() const noexcept { return m_nRuns; }
    const LineRun& Run(int i) const noexcept { return m_aRuns[i]; }

private:
    // Paint within run at (from and to inside it, clipped), split in place.
    bool SplitRun(int at, int32_t from, int32_t to, uint32_t px) noexcept;
    // Paint over several runs (from and to clipped), the runs rebuilt.
    bool PaintAcrossRuns(int32_t from, int32_t to, uint32_t px) noexcept;

    LineRun m_aRuns[kMaxRuns] = {};
    int m_nRuns = 0;
};

inline bool SameRun(const LineRun& a, const LineRun& b) noexcept
{
    return a.nFrom == b.nFrom && a.nTo == b.nTo && a.px == b.px;
}

// Calls emit(nFrom, nTo, px) for each longest stretch where next holds
// another pixel than cur and one and the same px throughout; both lines
// have the same length. What emit writes turns cur's pixels into next's.
template <typename Emit>
void ForEachChange(const CPixelLine& cur, const CPixelLine& next, Emit emit)
{
    // Runs the two lines share at either end change nothing: most of a line
    // is as it was, so only the stretch between them is walked.
    int i = 0;
    int iEnd = cur.RunCount();
    int jEnd = next.RunCount();
    while (i < iEnd && i < jEnd && SameRun(cur.Run(i), next.Run(i)))
        ++i;
    while (iEnd > i && jEnd > i && SameRun(cur.Run(iEnd - 1), next.Run(jEnd - 1))) {
        --iEnd;
        --jEnd;
    }
    if (i == iEnd || i == jEnd)
        return;
    int j = i;
    int32_t u = next.Run(j).nFrom;
    const int32_t length = next.Run(jEnd - 1).nTo;
    bool bPending = false;
    LineRun pending = {0, 0, 0};
    while (u < length && i < iEnd && j < jEnd) {
        const LineRun& a = cur.Run(i);
        const LineRun& b = next.Run(j);
        const int32_t stop = a.nTo < b.nTo ? a.nTo : b.nTo;
        if (a.px != b.px) {
            if (bPending && pending.nTo == u && pending.px == b.px) {
                pending.nTo = stop;
            } else {
                if (bPending)
                    emit(pending.nFrom, pending.nTo, pending.px);
                pending = LineRun{u, stop, b.px};
                bPending = true;
            }
        }
        u = stop;
        if (a.nTo == stop)
            ++i;
        if (b.nTo == stop)
            ++j;
    }
    if (bPending)
        emit(pending.nFrom, pending.nTo, pending.px);
}

}  // namespace qz
