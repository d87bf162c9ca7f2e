#include "MeterView.h"

#include <climits>
#include <iterator>
#include <utility>

#include "../base/GdiGuards.h"
#include "../base/HResult.h"
#include "TextLabelLayout.h"
#include "FontMeasure.h"
#include "HostDc.h"

namespace qz {

namespace {

constexpr wchar_t kThicknessRef[] = L"-96";

}  // namespace

CMeterView::CMeterView() noexcept
{
    m_settings.crBackground = ::GetSysColor(COLOR_BTNFACE);
    m_settings.crText = ::GetSysColor(COLOR_BTNTEXT);
    m_channels.value.store(m_settings.nChannels, std::memory_order_relaxed);
    // The empty view's layout: measuring an empty view needs no font.
    m_settings.bEnableLabels = 0;
    m_settings.textLabel = CSharedText();
    struct NoText final : ITextMeasure {
        RECT MeasureBox(const wchar_t*, int) const noexcept override { return RECT{0, 0, 0, 0}; }
    };
    ComputeMeterLayout(m_settings, NoText(), &m_layout);
}

HRESULT CMeterView::Apply(const ViewSettings& settings) noexcept
{
    if (settings == m_settings)
        return S_OK;
    if (SameGeometry(settings, m_settings)) {
        ColourMeterLayout(settings, &m_layout);
        m_settings = settings;
        m_composer.Invalidate();
        return S_OK;
    }
    // The font for a new DPI comes first: the layout measures in it. It
    // takes the old one's place only once the layout is made.
    CMeterFont font;
    const bool bNewFont = ClampDpi(settings.nDpi) != m_font.Dpi();
    if (bNewFont)
        QZ_RETURN_IF_FAILED(CMeterFont::Create(settings.nDpi, &font));
    MeterLayout layout;
    {
        // No DC to measure in means GDI's memory has run out.
        const CFontMeasure measure(bNewFont ? font.Get() : m_font.Get(), m_composer.MeasureDC());
        if (!measure.IsValid())
            return E_OUTOFMEMORY;
        if (!ComputeMeterLayout(settings, measure, &layout))
            return E_OUTOFMEMORY;
    }
    if (bNewFont)
        m_font = std::move(font);
    m_settings = settings;
    // Pixel positions of the old geometry mean nothing in the new one.
    if (layout.nWidth != m_layout.nWidth || layout.nHeight != m_layout.nHeight)
        m_peaks.Reset();
    else if (!::EqualRect(&layout.rcTextLabel, &m_layout.rcTextLabel))
        m_peaks.ResetPositions();
    m_layout = std::move(layout);
    m_channels.value.store(m_settings.nChannels, std::memory_order_relaxed);
    m_composer.Invalidate();
    return S_OK;
}

HRESULT CMeterView::GetTextLabelWidth(HDC hdc, int32_t* pnWidth) const noexcept
{
    // Measured on one line, as a vertical meter lays it out, for the
    // meter's length.
    CHeapString composed;
    if (!ComposeTextLabel(m_settings.textLabel.c_str(), m_settings.textLabel.Length(), true, composed))
        return E_OUTOFMEMORY;
    RECT measured = {0, 0, 0, 0};
    if (!composed.Empty())
        measured =
            CFontMeasure(m_font.Get(), hdc)
                .MeasureBox(composed.c_str(), static_cast<int>(std::min<size_t>(composed.Length(), INT_MAX)));
    const RECT rc = LimitTextLabelBox(measured, true, m_layout.nLength, m_layout.metrics);
    *pnWidth = rc.right - rc.left;
    return S_OK;
}

int32_t CMeterView::GetLabelThickness(HDC hdc) const noexcept
{
    const SIZE sz = CFontMeasure(m_font.Get(), hdc)
                        .Measure(kThicknessRef, static_cast<int>(std::size(kThicknessRef) - 1));
    return m_layout.bVertical ? sz.cx : sz.cy;
}

bool CMeterView::AnyClipLit(const FrameInput& input) noexcept
{
    (void)input;  // no lamps yet
    return false;
}

void CMeterView::ResetClip() noexcept {}

bool CMeterView::ComposeAndCopy(HDC hdc,
                                int32_t nX,
                                int32_t nY,
                                const int32_t (&anLevel_dB)[kMaxChannels]) noexcept
{
    if (!m_composer.Compose(m_layout, m_font.Get(), m_peaks, anLevel_dB))
        return false;
    m_composer.CopyTo(hdc, nX, nY);
    return true;
}

void CMeterView::Draw(HDC hdc, const FrameInput& input) noexcept
{
    m_bLastFromLayer = LayerServes(ReadHostDcState(hdc)) && ComposeAndCopy(hdc, 0, 0, input.anLevel_dB);
    if (!m_bLastFromLayer)
        DrawFromScratch(hdc, input);
}

void CMeterView::DrawAtViewportOrg(HDC hdc, int32_t nX, int32_t nY, const FrameInput& input) noexcept
{
    m_bLastFromLayer = false;
    POINT org = {0, 0};
    if (LayerServes(ReadHostDcState(hdc)) && ::GetViewportOrgEx(hdc, &org)) {
        // With unit coordinates and no transform, logical (0, 0) under
        // origin (nX, nY) is the device point that logical (nX - org.x,
        // nY - org.y) is under the host's origin.
        const int64_t x = static_cast<int64_t>(nX) - org.x;
        const int64_t y = static_cast<int64_t>(nY) - org.y;
        if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
            m_bLastFromLayer =
                ComposeAndCopy(hdc, static_cast<int32_t>(x), static_cast<int32_t>(y), input.anLevel_dB);
    }
    if (!m_bLastFromLayer) {
        ViewportOrgGuard origin(hdc, nX, nY);
        DrawFromScratch(hdc, input);
    }
}

void CMeterView::DrawFromScratch(HDC hdc, const FrameInput& input) noexcept
{
    // Thin meters would put scale texts and ticks past their rectangle; a
    // meter paints inside it only, as the composed frame does.
    ClipRectGuard clip(hdc, 0, 0, m_layout.nWidth, m_layout.nHeight);
    CurrentPositionGuard position(hdc);
    CGdiTarget target(hdc, m_layout, m_font.Get());
    PaintStatic(target, m_layout);
    PaintLevels(target, m_layout, m_peaks, input.anLevel_dB);
}

bool CMeterView::DrawIntoRows(const PixelRows& rows, const FrameInput& input) noexcept
{
    if (rows.nBytesPerPixel != 3 && rows.nBytesPerPixel != 4)
        return false;
    if (rows.nWidth != m_layout.nWidth || rows.nHeight != m_layout.nHeight)
        return false;
    // The host's rows hold whatever the host left there: the whole frame
    // goes over them, composed in memory as for Draw.
    if (!m_composer.Compose(m_layout, m_font.Get(), m_peaks, input.anLevel_dB))
        return false;
    m_composer.CopyToRows(rows);
    m_bLastFromLayer = true;
    return true;
}

}  // namespace qz
