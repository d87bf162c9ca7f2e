#include "DibSurface.h"

#include "DibHeader.h"

namespace qz {

bool CDibSurface::Create(int32_t cx, int32_t cy) noexcept
{
    Reset();
    if (cx < 1 || cy < 1)
        return false;
    BITMAPINFO bmi = {};
    bmi.bmiHeader = DibHeader(cx, -cy, 32);
    void* pBits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0));
    UniqueMemDC dc(::CreateCompatibleDC(nullptr));
    if (!bitmap.get() || !pBits || !dc.get())
        return false;
    const HGDIOBJ previous = ::SelectObject(dc.get(), bitmap.get());
    if (!previous || previous == HGDI_ERROR)
        return false;
    m_dc = std::move(dc);
    m_bitmap = std::move(bitmap);
    m_hPrevious = previous;
    m_pBits = static_cast<uint32_t*>(pBits);
    m_nWidth = cx;
    m_nHeight = cy;
    return true;
}

void CDibSurface::Reset() noexcept
{
    // The bitmap leaves the DC before either is freed.
    if (m_hPrevious)
        ::SelectObject(m_dc.get(), m_hPrevious);
    m_hPrevious = nullptr;
    m_dc.reset();
    m_bitmap.reset();
    m_pBits = nullptr;
    m_nWidth = m_nHeight = 0;
}

}  // namespace qz
