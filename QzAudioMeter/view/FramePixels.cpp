#include "FramePixels.h"

#include "DibHeader.h"

namespace qz {

namespace {

// The layer's pixels (a DIB section) start on a page. The frame's start half
// a page past one, so that a run copied from the layer into the frame never
// loads and stores at addresses alike in their low 12 bits, which stalls
// the copy on x86 processors (4K aliasing).
constexpr size_t kPageBytes = 4096;
constexpr size_t kFrameOffsetBytes = kPageBytes / 2;
constexpr size_t kSlackPixels = (kPageBytes + kFrameOffsetBytes) / sizeof(uint32_t);

}  // namespace

bool CFramePixels::Create(int32_t cx, int32_t cy) noexcept
{
    Reset();
    if (cx < 1 || cy < 1)
        return false;
    const uint64_t pixels = static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy);
    if (pixels > SIZE_MAX / sizeof(uint32_t) - kSlackPixels ||
        !m_pixels.Allocate(static_cast<size_t>(pixels) + kSlackPixels))
        return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_pixels.begin());
    const uintptr_t page = (start + kPageBytes - 1) & ~static_cast<uintptr_t>(kPageBytes - 1);
    m_pBits = reinterpret_cast<uint32_t*>(page + kFrameOffsetBytes);
    m_bmi.bmiHeader = DibHeader(cx, -cy, 32);
    m_nWidth = cx;
    m_nHeight = cy;
    return true;
}

void CFramePixels::Reset() noexcept
{
    m_pixels.Allocate(0);
    m_pBits = nullptr;
    m_nWidth = m_nHeight = 0;
}

void CFramePixels::CopyTo(HDC hdc, int32_t nX, int32_t nY) const noexcept
{
    if (!m_pBits)
        return;
    // A top-down image: scan line 0 is the top one, and all of them go.
    ::SetDIBitsToDevice(hdc, nX, nY, static_cast<DWORD>(m_nWidth), static_cast<DWORD>(m_nHeight), 0, 0, 0,
                        static_cast<UINT>(m_nHeight), m_pBits, &m_bmi, DIB_RGB_COLORS);
}

}  // namespace qz
