// Pure pieces of the cached frame: pixel fills into 32-bit rows and the
// decision which host DC states a copy of the kept layer can serve.
#pragma once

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
    // not fit.
    bool Paint(int32_t nFrom, int32_t nTo, uint32_t px) noexcept;

    int32_t Length() const noexcept { return m_nRuns ? m_aRuns[m_nRuns - 1].nTo : 0; }
    int RunCount() const noexcept { return m_nRuns; }
    const LineRun& Run(int i) const noexcept { return m_aRuns[i]; }

private:
    LineRun m_aRuns[kMaxRuns] = {};
    int m_nRuns = 0;
};

// Calls emit(nFrom, nTo, px) for each longest stretch where next holds
// another pixel than cur and one and the same px throughout; both lines
// have the same length. What emit writes turns cur's pixels into next's.
inline bool SameRun(const LineRun& a, const LineRun& b) noexcept
{
    return a.nFrom == b.nFrom && a.nTo == b.nTo && a.px == b.px;
}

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

// What a host DC is, as far as it decides how the meter's pixels come out.
// Read once per frame with cheap queries (see ReadHostDcState).
enum class HostDcKind : uint8_t {
    Memory,  // a memory DC; its selected bitmap's format is below
    Window,  // a DC of a window on the display
    Other,   // a metafile, a printer, an information context, unknown
};

struct HostDcState {
    HostDcKind kind = HostDcKind::Other;
    int32_t nBitsPerPixel = 0;   // of the bitmap (memory) or the display (window)
    bool bStandardMasks = true;  // 32-bit bitmap with BI_RGB or masks 0xFF0000/0xFF00/0xFF
    bool bPalette = false;       // the display is palette-based
    int32_t nMapMode = 1;        // MM_TEXT
    int32_t nGraphicsMode = 1;   // GM_COMPATIBLE
    bool bIdentityTransform = true;
    uint32_t nLayout = 0;
    int32_t nRop2 = 13;       // R2_COPYPEN
    uint32_t nTextAlign = 0;  // TA_LEFT | TA_TOP | TA_NOUPDATECP
    int32_t nCharExtra = 0;
};

// True when a copy of the layer gives the pixels the from-scratch pass
// would paint into this DC: a 24- or 32-bit surface with the usual channel
// layout, no palette, unit logical coordinates without transform or
// mirroring, lines copied as drawn and text laid out as the layer's was.
// Everything else (the pass's colours, font, brush, pen, background mode)
// the pass sets itself or does not change pixels.
bool LayerServes(const HostDcState& state) noexcept;

}  // namespace qz
