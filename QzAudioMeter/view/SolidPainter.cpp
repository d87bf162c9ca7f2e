#include "SolidPainter.h"

namespace qz {

namespace {

// Selects the stock DC brush or pen, given the host's DC colour for it, and
// remembers the host's object and colour; the painter's colour starts there.
bool SelectDcObject(HDC hdc,
                    int nStock,
                    COLORREF crHost,
                    HGDIOBJ* phHost,
                    COLORREF* pcrHost,
                    COLORREF* pcrNow) noexcept
{
    if (crHost == CLR_INVALID)
        return false;
    const HGDIOBJ old = ::SelectObject(hdc, ::GetStockObject(nStock));
    if (!old || old == HGDI_ERROR)
        return false;
    *phHost = old;
    *pcrHost = crHost;
    *pcrNow = crHost;
    return true;
}

}  // namespace

bool CSolidPainter::UseBrush(HDC hdc, COLORREF cr) noexcept
{
    if (hdc != m_hdc || !hdc)
        return false;
    if (!m_hHostBrush &&
        !SelectDcObject(hdc, DC_BRUSH, ::GetDCBrushColor(hdc), &m_hHostBrush, &m_crHostBrush, &m_crBrush))
        return false;
    if (cr != m_crBrush) {
        ::SetDCBrushColor(hdc, cr);
        m_crBrush = cr;
    }
    return true;
}

bool CSolidPainter::UsePen(HDC hdc, COLORREF cr) noexcept
{
    if (hdc != m_hdc || !hdc)
        return false;
    if (!m_hHostPen &&
        !SelectDcObject(hdc, DC_PEN, ::GetDCPenColor(hdc), &m_hHostPen, &m_crHostPen, &m_crPen))
        return false;
    if (cr != m_crPen) {
        ::SetDCPenColor(hdc, cr);
        m_crPen = cr;
    }
    return true;
}

void CSolidPainter::End() noexcept
{
    if (m_hHostBrush) {
        ::SetDCBrushColor(m_hdc, m_crHostBrush);
        ::SelectObject(m_hdc, m_hHostBrush);
        m_hHostBrush = nullptr;
    }
    if (m_hHostPen) {
        ::SetDCPenColor(m_hdc, m_crHostPen);
        ::SelectObject(m_hdc, m_hHostPen);
        m_hHostPen = nullptr;
    }
    m_hdc = nullptr;
}

void CSolidPainter::Fill(HDC hdc, const RECT& rc, COLORREF cr) noexcept
{
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    // PatBlt with a solid brush selected paints what FillRect paints.
    if (UseBrush(hdc, cr))
        ::PatBlt(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, PATCOPY);
}

void CSolidPainter::Line(HDC hdc, POINT from, POINT to, COLORREF cr) noexcept
{
    if (!UsePen(hdc, cr))
        return;
    ::MoveToEx(hdc, from.x, from.y, nullptr);
    ::LineTo(hdc, to.x, to.y);
}

void CSolidPainter::Lines(HDC hdc, const POINT* pts, int nLines, COLORREF cr) noexcept
{
    if (nLines <= 0 || !UsePen(hdc, cr))
        return;
    // Each two-point polyline leaves out its end point, as LineTo does.
    constexpr int kBatch = 64;
    DWORD counts[kBatch];
    for (DWORD& n : counts)
        n = 2;
    for (int done = 0; done < nLines; done += kBatch) {
        const int n = nLines - done < kBatch ? nLines - done : kBatch;
        ::PolyPolyline(hdc, pts + 2 * done, counts, n);
    }
}

}  // namespace qz
