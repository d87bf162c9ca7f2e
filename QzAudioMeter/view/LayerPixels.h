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
