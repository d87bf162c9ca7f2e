// CSolidPainter: the fills and one-pixel lines of one drawing pass, in solid
// colours, with the DC's own brush and pen (DC_BRUSH, DC_PEN). A colour
// change is a DC attribute rather than a selection, and no GDI object is
// ever created, so any number of frames leaves the process's object count
// where it was. The host's brush, pen and their DC colours come back when
// the pass ends.
#pragma once

#include <windows.h>

namespace qz {

class CSolidPainter {
public:
    CSolidPainter() noexcept = default;
    CSolidPainter(const CSolidPainter&) = delete;
    CSolidPainter& operator=(const CSolidPainter&) = delete;

    // One pass on one DC: painting is possible from construction to
    // destruction, which gives the DC its brush, pen and colours back.
    class Pass {
    public:
        Pass(CSolidPainter& painter, HDC hdc) noexcept : m_painter(painter) { m_painter.m_hdc = hdc; }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { m_painter.End(); }

    private:
        CSolidPainter& m_painter;
    };

    // The device rectangle in a solid colour, as FillRect paints it; an empty
    // or inverted rectangle paints nothing.
    void Fill(HDC hdc, const RECT& rc, COLORREF cr) noexcept;
    // A cosmetic one-pixel line from one point to (and without) the other.
    void Line(HDC hdc, POINT from, POINT to, COLORREF cr) noexcept;
    // nLines such lines in one call, from pts[2i] to pts[2i + 1]; the same
    // pixels as nLines calls of Line.
    void Lines(HDC hdc, const POINT* pts, int nLines, COLORREF cr) noexcept;

private:
    // The DC's own brush or pen selected, in the colour cr; false outside
    // the pass's DC or when the DC refuses.
    bool UseBrush(HDC hdc, COLORREF cr) noexcept;
    bool UsePen(HDC hdc, COLORREF cr) noexcept;
    void End() noexcept;

    HDC m_hdc = nullptr;
    HGDIOBJ m_hHostBrush = nullptr;  // non-null while the DC brush is selected
    HGDIOBJ m_hHostPen = nullptr;    // non-null while the DC pen is selected
    COLORREF m_crHostBrush = 0;
    COLORREF m_crHostPen = 0;
    COLORREF m_crBrush = 0;
    COLORREF m_crPen = 0;
};

}  // namespace qz
