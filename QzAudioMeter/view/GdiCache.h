// CGdiCache: solid brushes and one-pixel pens by colour, kept from frame to
// frame so that a steady meter creates no GDI object per frame, and their
// selection during one drawing pass: a fill or line in the colour of the one
// before it selects nothing, and the DC gets its own brush and pen back when
// the pass ends. The entry selected is always the one used last and the
// least recently used goes first, so no entry is freed while selected.
// Owned by one view, which paints from one thread at a time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../module/UniqueHandle.h"

namespace qz {

class CGdiCache {
public:
    CGdiCache() noexcept = default;
    CGdiCache(const CGdiCache&) = delete;
    CGdiCache& operator=(const CGdiCache&) = delete;

    // One drawing pass on one DC: from construction to destruction, Fill and
    // Line leave their brush and pen selected there; the destructor selects
    // the DC's previous ones back.
    class Pass {
    public:
        Pass(CGdiCache& cache, HDC hdc) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass();

    private:
        CGdiCache& m_cache;
    };

    // Makes sure a brush and a pen of each colour exist, so that a colour
    // first needed in a later frame (a zone reached later, a marker piece)
    // creates nothing then. Call before the pass selects anything.
    void Prepare(const COLORREF* pcr, int n) noexcept;

    // The device rectangle in a solid colour, as FillRect paints it; an empty
    // or inverted rectangle paints nothing.
    void Fill(HDC hdc, const RECT& rc, COLORREF cr) noexcept;
    // A cosmetic one-pixel line from one point to (and without) the other.
    void Line(HDC hdc, POINT from, POINT to, COLORREF cr) noexcept;
    // nLines such lines in one call, from pts[2i] to pts[2i + 1]; the same
    // pixels as nLines calls of Line.
    void Lines(HDC hdc, const POINT* pts, int nLines, COLORREF cr) noexcept;

private:
    // A frame uses at most 11 colours of each kind (background or text, five
    // lit and five unlit zone colours).
    static constexpr int kEntries = 16;

    template <typename Unique>
    struct Entry {
        COLORREF cr = 0;
        uint32_t nLastUse = 0;
        Unique obj;
    };

    // Null when the platform cannot create the object; the call that needs
    // it then paints nothing.
    HBRUSH Brush(COLORREF cr) noexcept;
    HPEN Pen(COLORREF cr) noexcept;
    template <typename Unique, typename Create>
    decltype(auto) Find(Entry<Unique> (&entries)[kEntries], COLORREF cr, Create create) noexcept;
    // Selects obj unless it is already selected; false when it cannot be.
    bool Select(HDC hdc, HGDIOBJ obj, HGDIOBJ* phSelected, HGDIOBJ* phHost) noexcept;

    Entry<UniqueBrush> m_brushes[kEntries];
    Entry<UniquePen> m_pens[kEntries];
    uint32_t m_nClock = 0;

    HDC m_hPassDC = nullptr;
    HGDIOBJ m_hHostBrush = nullptr;
    HGDIOBJ m_hHostPen = nullptr;
    HGDIOBJ m_hBrushIn = nullptr;
    HGDIOBJ m_hPenIn = nullptr;
};

}  // namespace qz
