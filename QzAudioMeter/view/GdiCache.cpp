#include "GdiCache.h"

namespace qz {

CGdiCache::Pass::Pass(CGdiCache& cache, HDC hdc) noexcept : m_cache(cache)
{
    m_cache.m_hPassDC = hdc;
}

CGdiCache::Pass::~Pass()
{
    CGdiCache& c = m_cache;
    if (c.m_hHostBrush)
        ::SelectObject(c.m_hPassDC, c.m_hHostBrush);
    if (c.m_hHostPen)
        ::SelectObject(c.m_hPassDC, c.m_hHostPen);
    c.m_hPassDC = nullptr;
    c.m_hHostBrush = c.m_hHostPen = nullptr;
    c.m_hBrushIn = c.m_hPenIn = nullptr;
}

template <typename Unique, typename Create>
decltype(auto) CGdiCache::Find(Entry<Unique> (&entries)[kEntries], COLORREF cr, Create create) noexcept
{
    ++m_nClock;
    Entry<Unique>* victim = &entries[0];
    for (Entry<Unique>& e : entries) {
        if (e.obj && e.cr == cr) {
            e.nLastUse = m_nClock;
            return e.obj.get();
        }
        // An empty entry is taken first, else the least recently used; a
        // wrapped clock only makes one choice of victim less apt.
        if (victim->obj && (!e.obj || e.nLastUse < victim->nLastUse))
            victim = &e;
    }
    victim->obj.reset(create(cr));
    victim->cr = cr;
    victim->nLastUse = m_nClock;
    return victim->obj.get();
}

HBRUSH CGdiCache::Brush(COLORREF cr) noexcept
{
    return Find(m_brushes, cr, [](COLORREF c) { return static_cast<HGDIOBJ>(::CreateSolidBrush(c)); });
}

HPEN CGdiCache::Pen(COLORREF cr) noexcept
{
    return Find(m_pens, cr, [](COLORREF c) { return static_cast<HGDIOBJ>(::CreatePen(PS_SOLID, 1, c)); });
}

void CGdiCache::Prepare(const COLORREF* pcr, int n) noexcept
{
    // Touching entries reorders them; with a brush or pen selected that
    // could make the selected one the next to be freed.
    if (m_hBrushIn || m_hPenIn)
        return;
    for (int i = 0; i < n; ++i) {
        Brush(pcr[i]);
        Pen(pcr[i]);
    }
}

bool CGdiCache::Select(HDC hdc, HGDIOBJ obj, HGDIOBJ* phSelected, HGDIOBJ* phHost) noexcept
{
    if (!obj)
        return false;
    if (obj == *phSelected)
        return true;
    const HGDIOBJ old = ::SelectObject(hdc, obj);
    if (!old || old == HGDI_ERROR)
        return false;
    if (!*phHost)
        *phHost = old;
    *phSelected = obj;
    return true;
}

void CGdiCache::Fill(HDC hdc, const RECT& rc, COLORREF cr) noexcept
{
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    if (hdc != m_hPassDC) {
        ::FillRect(hdc, &rc, Brush(cr));
        return;
    }
    // PatBlt with the brush selected paints what FillRect paints, without
    // selecting it in and out for every rectangle.
    if (Select(hdc, Brush(cr), &m_hBrushIn, &m_hHostBrush))
        ::PatBlt(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, PATCOPY);
}

void CGdiCache::Line(HDC hdc, POINT from, POINT to, COLORREF cr) noexcept
{
    if (hdc != m_hPassDC) {
        const HPEN pen = Pen(cr);
        if (!pen)
            return;
        const HGDIOBJ old = ::SelectObject(hdc, pen);
        ::MoveToEx(hdc, from.x, from.y, nullptr);
        ::LineTo(hdc, to.x, to.y);
        if (old && old != HGDI_ERROR)
            ::SelectObject(hdc, old);
        return;
    }
    if (!Select(hdc, Pen(cr), &m_hPenIn, &m_hHostPen))
        return;
    ::MoveToEx(hdc, from.x, from.y, nullptr);
    ::LineTo(hdc, to.x, to.y);
}

void CGdiCache::Lines(HDC hdc, const POINT* pts, int nLines, COLORREF cr) noexcept
{
    if (nLines <= 0)
        return;
    if (hdc != m_hPassDC) {
        for (int i = 0; i < nLines; ++i)
            Line(hdc, pts[2 * i], pts[2 * i + 1], cr);
        return;
    }
    if (!Select(hdc, Pen(cr), &m_hPenIn, &m_hHostPen))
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
