#include "FramePixels.h"

#include "DibHeader.h"

namespace qz {

bool CFramePixels::Create(int32_t cx, int32_t cy) noexcept
{
    Reset();
    if (cx < 1 || cy < 1)
        return false;
    const uint64_t pixels = static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy);
    if (static_cast<uint64_t>(static_cast<size_t>(pixels)) != pixels ||
        !m_pixels.Allocate(static_cast<size_t>(pixels)))
        return false;
    m_bmi.bmiHeader = DibHeader(cx, -cy, 32);
    m_nWidth = cx;
    m_nHeight = cy;
    return true;
}

void CFramePixels::Reset() noexcept
{
    m_pixels.Allocate(0);
    m_nWidth = m_nHeight = 0;
}

void CFramePixels::CopyTo(HDC hdc, int32_t nX, int32_t nY) const noexcept
{
    if (m_pixels.Size() == 0)
        return;
    // A top-down image: scan line 0 is the top one, and all of them go.
    ::SetDIBitsToDevice(hdc, nX, nY, static_cast<DWORD>(m_nWidth), static_cast<DWORD>(m_nHeight), 0, 0, 0,
                        static_cast<UINT>(m_nHeight), m_pixels.begin(), &m_bmi, DIB_RGB_COLORS);
}

}  // namespace qz
