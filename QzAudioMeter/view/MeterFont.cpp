#include "MeterFont.h"

#include <utility>

#include "../base/HResult.h"
#include "../base/User32Export.h"
#include "../base/WindowDC.h"
#include "LayoutMetrics.h"
#include "MeterDefaults.h"

namespace qz {

namespace {

// Windows 10 1607 and later, and Wine 8; absent on Windows 7 and 8.
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// The system's message font sized for nDpi.
HRESULT MessageFontForDpi(int32_t nDpi, LOGFONTW* plf) noexcept
{
    NONCLIENTMETRICSW ncm = {};
    ncm.cbSize = sizeof ncm;
    const auto forDpi = FindUser32Export<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, static_cast<UINT>(nDpi))) {
        *plf = ncm.lfMessageFont;
        return S_OK;
    }
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0))
        return LastErrorResult();
    // These metrics are for the DPI the process sees: the system's when it
    // is DPI-aware, 96 when it is not. The screen DC's LOGPIXELSY is that
    // same DPI either way.
    int32_t nSystemDpi = 0;
    {
        const WindowDC screen;
        if (screen)
            nSystemDpi = ::GetDeviceCaps(screen.get(), LOGPIXELSY);
    }
    if (nSystemDpi <= 0)
        nSystemDpi = kDefaultDpi;
    *plf = ncm.lfMessageFont;
    plf->lfHeight = MulDivRounded(plf->lfHeight, nDpi, nSystemDpi);
    return S_OK;
}

}  // namespace

CMeterFont::CMeterFont() noexcept
    : m_hStock(static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT))), m_nDpi(kDefaultDpi)
{
}

CMeterFont::CMeterFont(CMeterFont&& other) noexcept
    : m_hStock(other.m_hStock),
      m_owned(std::move(other.m_owned)),
      m_nDpi(std::exchange(other.m_nDpi, kDefaultDpi))
{
}

CMeterFont& CMeterFont::operator=(CMeterFont&& other) noexcept
{
    if (this != &other) {
        m_hStock = other.m_hStock;
        m_owned = std::move(other.m_owned);
        m_nDpi = std::exchange(other.m_nDpi, kDefaultDpi);
    }
    return *this;
}

HRESULT CMeterFont::Create(int32_t nDpi, CMeterFont* pFont) noexcept
{
    const int32_t dpi = ClampDpi(nDpi);
    CMeterFont font;
    if (dpi != kDefaultDpi) {
        LOGFONTW lf = {};
        QZ_RETURN_IF_FAILED(MessageFontForDpi(dpi, &lf));
        // The quality stays the system's (DEFAULT_QUALITY: the user's font
        // smoothing, ClearType by default), so the meter's text looks like
        // the host's own. A composed frame is text painted into the kept
        // layer (a 32-bit DIB section) and copied; the from-scratch pass
        // paints it into the host's DC over the same background. GDI's
        // rasteriser and blend give the same pixels in every surface the
        // layer serves (24- and 32-bit DIB sections and bitmaps, window
        // surfaces of a true-colour display); Wine 8 smooths in grey and
        // does so too, checked at 192 DPI. A platform that blended smoothed
        // text differently in one of them would need NONANTIALIASED_QUALITY,
        // the one quality that is pixel-exact everywhere.
        font.m_owned.reset(::CreateFontIndirectW(&lf));
        if (!font.m_owned)
            return E_OUTOFMEMORY;
        font.m_nDpi = dpi;
    }
    *pFont = std::move(font);
    return S_OK;
}

}  // namespace qz
