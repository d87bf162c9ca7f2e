#include "DibSurface.h"

#include "DibHeader.h"

namespace qz {

HDC CDibSurface::EnsureDC() noexcept
{
    if (!m_dc)
        m_dc.reset(::CreateCompatibleDC(nullptr));
    return m_dc.get();
}

bool CDibSurface::Create(int32_t cx, int32_t cy) noexcept
{
    ResetBitmap();
    if (cx < 1 || cy < 1 || !EnsureDC())
        return false;
    BITMAPINFO bmi = {};
    bmi.bmiHeader = DibHeader(cx, -cy, 32);
    void* pBits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0));
    if (!bitmap.get() || !pBits)
        return false;
    const HGDIOBJ previous = ::SelectObject(m_dc.get(), bitmap.get());
    if (!previous || previous == HGDI_ERROR)
        return false;
    m_bitmap = std::move(bitmap);
    m_hPrevious = previous;
    m_pBits = static_cast<uint32_t*>(pBits);
    m_nWidth = cx;
    m_nHeight = cy;
    return true;
}

void CDibSurface::ResetBitmap() noexcept
{
    // The bitmap leaves the DC before it is freed.
    if (m_hPrevious)
        ::SelectObject(m_dc.get(), m_hPrevious);
    m_hPrevious = nullptr;
    m_bitmap.reset();
    m_pBits = nullptr;
    m_nWidth = m_nHeight = 0;
}

void CDibSurface::Reset() noexcept
{
    ResetBitmap();
    m_dc.reset();
}

}  // namespace qz
