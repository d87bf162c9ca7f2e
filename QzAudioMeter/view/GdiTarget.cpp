#include "GdiTarget.h"

namespace qz {

CGdiTarget::CGdiTarget(HDC hdc, const MeterLayout& layout, HFONT hFont) noexcept
    : m_hdc(hdc), m_layout(layout), m_font(hdc, hFont), m_pass(m_painter, hdc)
{
}

void CGdiTarget::Fill(const RECT& rc, COLORREF cr) noexcept
{
    m_painter.Fill(m_hdc, rc, cr);
}

void CGdiTarget::PaintBlock(const BarSpan& span, COLORREF cr) noexcept
{
    // Bars thinner than nothing, on very thin meters, stay empty.
    if (span.nAlongFrom >= span.nAlongTo || span.nAcrossFrom >= span.nAcrossTo)
        return;
    const bool bVertical = m_layout.bVertical;
    if (!SpanIsLine(span)) {
        m_painter.Fill(m_hdc, SpanToDeviceRect(span, bVertical, m_layout.nHeight), cr);
        return;
    }
    const POINT from = ViewToDevicePoint(span.nAlongFrom, span.nAcrossFrom, bVertical, m_layout.nHeight);
    const POINT to = ViewToDevicePoint(span.nAlongFrom, span.nAcrossTo, bVertical, m_layout.nHeight);
    m_painter.Line(m_hdc, from, to, cr);
}

void CGdiTarget::Lines(const POINT* pts, int nLines, COLORREF cr) noexcept
{
    m_painter.Lines(m_hdc, pts, nLines, cr);
}

void CGdiTarget::Text(const POINT& pt, const wchar_t* pszText, int nLength) noexcept
{
    ::TextOutW(m_hdc, pt.x, pt.y, pszText, nLength);
}

void CGdiTarget::TextInBox(RECT rc, UINT uFormat, const wchar_t* pszText, int nLength) noexcept
{
    ::DrawTextW(m_hdc, pszText, nLength, &rc, uFormat);
}

void CGdiTarget::PaintLevelSpan(int nChannel, int32_t nAlongFrom, int32_t nAlongTo, COLORREF cr) noexcept
{
    const AcrossExtent& lit = m_layout.aLit[nChannel];
    PaintBlock(BarSpan{nAlongFrom, lit.nFrom, nAlongTo, lit.nTo}, cr);
}

}  // namespace qz
