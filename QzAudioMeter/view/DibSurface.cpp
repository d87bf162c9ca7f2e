#include "DibSurface.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace qz {

bool CDibSurface::Create(int32_t cx, int32_t cy) noexcept
{
    Reset();
    if (cx < 1 || cy < 1)
        return false;
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = -cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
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

bool CFramePixels::Create(int32_t cx, int32_t cy) noexcept
{
    Reset();
    if (cx < 1 || cy < 1)
        return false;
    const uint64_t pixels = static_cast<uint64_t>(cx) * static_cast<uint64_t>(cy);
    if (pixels > SIZE_MAX / sizeof(uint32_t))
        return false;
    m_pBits.reset(new (std::nothrow) uint32_t[static_cast<size_t>(pixels)]);
    if (!m_pBits)
        return false;
    m_bmi.bmiHeader.biSize = sizeof(m_bmi.bmiHeader);
    m_bmi.bmiHeader.biWidth = cx;
    m_bmi.bmiHeader.biHeight = -cy;
    m_bmi.bmiHeader.biPlanes = 1;
    m_bmi.bmiHeader.biBitCount = 32;
    m_bmi.bmiHeader.biCompression = BI_RGB;
    m_nWidth = cx;
    m_nHeight = cy;
    return true;
}

void CFramePixels::Reset() noexcept
{
    m_pBits.reset();
    m_nWidth = m_nHeight = 0;
}

void CFramePixels::CopyTo(HDC hdc, int32_t nX, int32_t nY) const noexcept
{
    if (!m_pBits)
        return;
    // A top-down image: scan line 0 is the top one, and all of them go.
    ::SetDIBitsToDevice(hdc, nX, nY, static_cast<DWORD>(m_nWidth), static_cast<DWORD>(m_nHeight), 0, 0, 0,
                        static_cast<UINT>(m_nHeight), m_pBits.get(), &m_bmi, DIB_RGB_COLORS);
}

namespace {

struct DisplayFormat {
    int32_t nBitsPerPixel;
    bool bPalette;
};

// The display's depth and palette use, asked once: GetDeviceCaps is slow on
// some platforms, and a depth change on the fly is rare enough that the
// meter's pixels may follow it only after a restart.
DisplayFormat CachedDisplayFormat() noexcept
{
    static std::atomic<int32_t> s_nPacked{-1};
    int32_t packed = s_nPacked.load(std::memory_order_relaxed);
    if (packed < 0) {
        const HDC screen = ::GetDC(nullptr);
        int32_t bits = 0;
        bool palette = true;
        if (screen) {
            bits = ::GetDeviceCaps(screen, BITSPIXEL) * ::GetDeviceCaps(screen, PLANES);
            palette = (::GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
            ::ReleaseDC(nullptr, screen);
        }
        packed = (bits & 0xFFFF) | (palette ? 0x10000 : 0);
        if (screen)
            s_nPacked.store(packed, std::memory_order_relaxed);
    }
    return DisplayFormat{packed & 0xFFFF, (packed & 0x10000) != 0};
}

void ReadBitmapFormat(HDC hdc, HostDcState* pState) noexcept
{
    const HGDIOBJ bitmap = ::GetCurrentObject(hdc, OBJ_BITMAP);
    DIBSECTION ds = {};
    const int n = bitmap ? ::GetObjectW(bitmap, sizeof ds, &ds) : 0;
    if (n < static_cast<int>(sizeof(BITMAP))) {
        pState->kind = HostDcKind::Other;
        return;
    }
    pState->nBitsPerPixel = ds.dsBm.bmBitsPixel * ds.dsBm.bmPlanes;
    if (n >= static_cast<int>(sizeof ds) && ds.dsBmih.biCompression == BI_BITFIELDS)
        pState->bStandardMasks =
            ds.dsBitfields[0] == 0xFF0000 && ds.dsBitfields[1] == 0xFF00 && ds.dsBitfields[2] == 0xFF;
    else if (n >= static_cast<int>(sizeof ds) && ds.dsBmih.biCompression != BI_RGB)
        pState->bStandardMasks = false;
}

}  // namespace

bool DisplayIsTrueColour() noexcept
{
    const DisplayFormat display = CachedDisplayFormat();
    return (display.nBitsPerPixel == 24 || display.nBitsPerPixel == 32) && !display.bPalette;
}

HostDcState ReadHostDcState(HDC hdc) noexcept
{
    HostDcState state;
    const DWORD type = ::GetObjectType(hdc);
    if (type == OBJ_MEMDC) {
        state.kind = HostDcKind::Memory;
        ReadBitmapFormat(hdc, &state);
    } else if (type == OBJ_DC && ::WindowFromDC(hdc)) {
        state.kind = HostDcKind::Window;
        const DisplayFormat display = CachedDisplayFormat();
        state.nBitsPerPixel = display.nBitsPerPixel;
        state.bPalette = display.bPalette;
    }
    if (state.kind == HostDcKind::Other)
        return state;
    state.nMapMode = ::GetMapMode(hdc);
    state.nGraphicsMode = ::GetGraphicsMode(hdc);
    if (state.nGraphicsMode == GM_ADVANCED) {
        XFORM xf = {};
        state.bIdentityTransform = ::GetWorldTransform(hdc, &xf) && xf.eM11 == 1.0f && xf.eM12 == 0.0f &&
                                   xf.eM21 == 0.0f && xf.eM22 == 1.0f && xf.eDx == 0.0f && xf.eDy == 0.0f;
    }
    state.nLayout = ::GetLayout(hdc);
    state.nRop2 = ::GetROP2(hdc);
    state.nTextAlign = ::GetTextAlign(hdc);
    state.nCharExtra = ::GetTextCharacterExtra(hdc);
    return state;
}

}  // namespace qz
