// The view's drawing pass: background, unlit bars, scale, text label, lit
// bars and peak-hold markers, and the two text measurements for the host.
#include "MeterView.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "../base/GdiGuards.h"
#include "BarLayout.h"
#include "PixelConvert.h"
#include "ScaleLayout.h"
#include "TextLabelLayout.h"

namespace qz {

namespace {

constexpr wchar_t kScaleLabelRef[] = L"-00";
constexpr wchar_t kThicknessRef[] = L"-96";

// Width and height of a text in the DC's current font, as DrawTextW lays it out.
SIZE MeasureText(HDC hdc, const wchar_t* pszText, int nLen) noexcept
{
    RECT rc = {0, 0, 0, 0};
    ::DrawTextW(hdc, pszText, nLen, &rc, DT_CALCRECT);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

int TextLength(const std::wstring& text) noexcept
{
    return static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
}

}  // namespace

void CMeterView::SetTextLabel(std::wstring text)
{
    auto label = std::make_shared<const std::wstring>(std::move(text));
    AutoLock lock(m_csColors);
    m_strTextLabel.swap(label);
    InvalidateLayer();
}

int32_t CMeterView::GetTextLabelWidth(HDC hdc, int32_t bOneLine) noexcept
{
    // The box depends on the meter's length too: measured whole under the lock.
    AutoLock lock(m_csColors);
    const std::shared_ptr<const std::wstring> label = m_strTextLabel;
    const RECT rc = LayoutTextLabel(hdc, true, ComposedLabel(label, bOneLine != 0), bOneLine != 0);
    return bOneLine ? rc.right - rc.left : rc.bottom - rc.top;
}

int32_t CMeterView::GetLabelThickness(HDC hdc) noexcept
{
    AutoLock lock(m_csColors);
    SelectGuard font(hdc, m_hFont);
    const SIZE sz = MeasureText(hdc, kThicknessRef, 3);
    return m_bVertical ? sz.cx : sz.cy;
}

void CMeterView::Draw(HDC hdc, int32_t nLeft_dB, int32_t nRight_dB) noexcept
{
    AutoLock lock(m_csColors);
    m_bLastFromLayer = LayerServes(ReadHostDcState(hdc)) && DrawFromLayer(hdc, 0, 0, nLeft_dB, nRight_dB);
    if (!m_bLastFromLayer)
        DrawFromScratch(hdc, nLeft_dB, nRight_dB);
}

void CMeterView::DrawAtViewportOrg(HDC hdc,
                                   int32_t nX,
                                   int32_t nY,
                                   int32_t nLeft_dB,
                                   int32_t nRight_dB) noexcept
{
    AutoLock lock(m_csColors);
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
                DrawFromLayer(hdc, static_cast<int32_t>(x), static_cast<int32_t>(y), nLeft_dB, nRight_dB);
    }
    if (!m_bLastFromLayer) {
        ViewportOrgGuard origin(hdc, nX, nY);
        DrawFromScratch(hdc, nLeft_dB, nRight_dB);
    }
}

void CMeterView::DrawFromScratch(HDC hdc, int32_t nLeft_dB, int32_t nRight_dB) noexcept
{
    // The whole frame under the view lock: a setter waits for the frame to
    // end, so the pass never measures with old settings and then writes its
    // layout over what the setter computed from new ones.
    AutoLock lock(m_csColors);
    // The pass lays out the label and the bars from this DC's measurements;
    // the layer is laid out again from its own before it serves a frame.
    InvalidateLayer();
    // Thin meters would put scale texts and ticks past their rectangle; a
    // meter paints inside it only, as the composed frame does.
    ClipRectGuard clip(hdc, 0, 0, m_rcView.right - m_rcView.left, m_rcView.bottom - m_rcView.top);
    CurrentPositionGuard position(hdc);
    CSolidPainter::Pass pass(m_painter, hdc);
    DrawStatic(hdc);
    if (m_bEnable)
        DrawLevels(hdc, LevelToPixel(nLeft_dB), LevelToPixel(nRight_dB));
}

void CMeterView::DrawStatic(HDC hdc) noexcept
{
    m_crPassText = m_crText;
    m_crPassBackground = m_crBackground;
    const std::shared_ptr<const std::wstring> label = m_strTextLabel;
    const int32_t bVertical = m_bVertical;
    TextColorGuard text(hdc, m_crPassText);
    BkColorGuard background(hdc, m_crPassBackground);
    const std::wstring composed = ComposedLabel(label, bVertical != 0);
    UpdateTextLabel(hdc, composed, bVertical != 0);
    DrawFrame(hdc);
    LayoutTextLabel(hdc, false, composed, bVertical != 0);
}

bool CMeterView::RebuildLayer() noexcept
{
    const int32_t cx = m_rcView.right - m_rcView.left;
    const int32_t cy = m_rcView.bottom - m_rcView.top;
    if (cx != m_layer.Width() || cy != m_layer.Height() || !m_layer.DC() || !m_frame.Bits()) {
        if (!m_layer.Create(cx, cy) || !m_frame.Create(cx, cy)) {
            m_layer.Reset();
            m_frame.Reset();
            return false;
        }
    }
    {
        CSolidPainter::Pass pass(m_painter, m_layer.DC());
        DrawStatic(m_layer.DC());
    }
    ::GdiFlush();
    m_bFrameStale = true;
    m_bLayerValid = true;
    return true;
}

bool CMeterView::DrawFromLayer(HDC hdc, int32_t nX, int32_t nY, int32_t nLeft_dB, int32_t nRight_dB) noexcept
{
    if (!ComposeFrame(nLeft_dB, nRight_dB))
        return false;
    m_frame.CopyTo(hdc, nX, nY);
    return true;
}

bool CMeterView::ComposeFrame(int32_t nLeft_dB, int32_t nRight_dB) noexcept
{
    if (!m_bLayerValid && !RebuildLayer())
        return false;
    if (m_bFrameStale) {
        CopyLayerIntoFrame();
        const int32_t along = m_bVertical ? m_frame.Height() : m_frame.Width();
        FrameLine(0).Reset(along);
        FrameLine(1).Reset(along);
        m_abLineUsed[0] = m_abLineUsed[1] = false;
        m_bFrameStale = false;
    }
    m_nWrites = 0;
    m_bRecordWrites = true;
    ComposeLevels(m_frame.Rows(), nLeft_dB, nRight_dB);
    // Still recording unless the writes outgrew the record and went whole.
    const bool bRecorded = m_bRecordWrites;
    m_bRecordWrites = false;
    if (bRecorded && !ApplyWritesAsLines())
        ComposeWholeFrame();
    return true;
}

void CMeterView::RecordWrite(const RECT& rc, uint32_t px) noexcept
{
    if (m_nWrites == kMaxFrameWrites) {
        ComposeWholeFrame();
        m_bRecordWrites = false;
        return;
    }
    m_aWrites[m_nWrites++] = FrameWrite{rc, px, m_nComposeChannel};
}

void CMeterView::CopyLayerIntoFrame() noexcept
{
    // Both have the view's size: they are made together.
    std::memcpy(m_frame.Bits(), m_layer.Bits(),
                static_cast<size_t>(m_frame.Width()) * static_cast<size_t>(m_frame.Height()) * 4);
}

void CMeterView::ComposeWholeFrame() noexcept
{
    CopyLayerIntoFrame();
    const PixelRows rows = m_frame.Rows();
    for (int i = 0; i < m_nWrites; ++i) {
        const FrameWrite& w = m_aWrites[i];
        FillPixels(rows, w.rc.left, w.rc.top, w.rc.right, w.rc.bottom, w.px);
    }
    // The lines no longer describe the frame.
    m_bFrameStale = true;
}

bool CMeterView::ApplyWritesAsLines() noexcept
{
    const bool bVertical = m_bVertical != 0;
    const int32_t along = bVertical ? m_frame.Height() : m_frame.Width();
    const int32_t across = bVertical ? m_frame.Width() : m_frame.Height();
    if (FrameLine(0).Length() != along || FrameLine(1).Length() != along)
        return false;
    NextLine(0).Reset(along);
    NextLine(1).Reset(along);
    int32_t anFrom[2] = {m_anLineAcrossFrom[0], m_anLineAcrossFrom[1]};
    int32_t anTo[2] = {m_anLineAcrossTo[0], m_anLineAcrossTo[1]};
    bool abSeen[2] = {false, false};
    for (int i = 0; i < m_nWrites; ++i) {
        const FrameWrite& w = m_aWrites[i];
        const int k = w.nChannel;
        if (k != 0 && k != 1)
            return false;
        // The write clipped to the frame, as FillPixels clips it.
        const int32_t a0 = std::max(bVertical ? w.rc.top : w.rc.left, LONG{0});
        const int32_t a1 = std::min(bVertical ? w.rc.bottom : w.rc.right, static_cast<LONG>(along));
        const int32_t c0 = std::max(bVertical ? w.rc.left : w.rc.top, LONG{0});
        const int32_t c1 = std::min(bVertical ? w.rc.right : w.rc.bottom, static_cast<LONG>(across));
        if (a0 >= a1 || c0 >= c1)
            continue;
        // One extent per channel, the one its pixels in the frame are in.
        if (abSeen[k] || m_abLineUsed[k]) {
            if (c0 != anFrom[k] || c1 != anTo[k])
                return false;
        }
        anFrom[k] = c0;
        anTo[k] = c1;
        abSeen[k] = true;
        if (!NextLine(k).Paint(a0, a1, w.px & 0x00FFFFFFu))
            return false;
    }
    const bool abActive[2] = {abSeen[0] || m_abLineUsed[0], abSeen[1] || m_abLineUsed[1]};
    // Channels whose extents overlap would paint over each other in order.
    if (abActive[0] && abActive[1] && anFrom[0] < anTo[1] && anFrom[1] < anTo[0])
        return false;
    for (int k = 0; k < 2; ++k) {
        if (!abActive[k])
            continue;
        m_anLineAcrossFrom[k] = anFrom[k];
        m_anLineAcrossTo[k] = anTo[k];
        // Only what differs from the last frame is written.
        ForEachChange(FrameLine(k), NextLine(k),
                      [&](int32_t nFrom, int32_t nTo, uint32_t px) { ApplyRun(k, nFrom, nTo, px); });
        m_anFrameLine[k] ^= 1;
        m_abLineUsed[k] = abSeen[k];
    }
    return true;
}

void CMeterView::ApplyRun(int32_t nChannel, int32_t nFrom, int32_t nTo, uint32_t px) noexcept
{
    const std::ptrdiff_t stride = m_frame.Width();
    uint32_t* const pFrame = m_frame.Bits();
    const uint32_t* const pLayer = m_layer.Bits();
    const int32_t c0 = m_anLineAcrossFrom[nChannel];
    const int32_t c1 = m_anLineAcrossTo[nChannel];
    // Horizontal: rows across, the run along each; vertical: a row per along
    // position, the extent along it.
    const bool bVertical = m_bVertical != 0;
    const int32_t rowFrom = bVertical ? nFrom : c0;
    const int32_t rowTo = bVertical ? nTo : c1;
    const int32_t x = bVertical ? c0 : nFrom;
    const size_t n = static_cast<size_t>(bVertical ? c1 - c0 : nTo - nFrom);
    // Runs are short (a level's move, a marker): copied in line rather than
    // through a call per row.
    if (px == CPixelLine::kLayerPixel) {
        for (int32_t y = rowFrom; y < rowTo; ++y) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride + x;
            CopyPixels(pFrame + at, pLayer + at, n);
        }
    } else {
        for (int32_t y = rowFrom; y < rowTo; ++y)
            std::fill_n(pFrame + static_cast<std::ptrdiff_t>(y) * stride + x, n, px);
    }
}

void CMeterView::ComposeLevels(const PixelRows& rows, int32_t nLeft_dB, int32_t nRight_dB) noexcept
{
    // As the from-scratch pass does after its unlit bars: nothing is lit yet.
    m_anLitEnd[0] = m_anLitEnd[1] = m_nBarStart;
    if (!m_bEnable)
        return;
    m_pTarget = &rows;
    DrawLevels(nullptr, LevelToPixel(nLeft_dB), LevelToPixel(nRight_dB));
    m_pTarget = nullptr;
}

bool CMeterView::DrawIntoRows(const PixelRows& rows, int32_t nLeft_dB, int32_t nRight_dB) noexcept
{
    AutoLock lock(m_csColors);
    if (rows.nBytesPerPixel != 3 && rows.nBytesPerPixel != 4)
        return false;
    if (!m_bLayerValid && !RebuildLayer())
        return false;
    const int32_t cx = m_layer.Width();
    const int32_t cy = m_layer.Height();
    if (rows.nWidth != cx || rows.nHeight != cy)
        return false;
    // The host's rows hold whatever the host left there: the whole frame
    // goes over them, composed in memory as for Draw (where only what changed
    // since the last frame is written), then converted row by row.
    if (!ComposeFrame(nLeft_dB, nRight_dB))
        return false;
    const uint8_t* pSrc = reinterpret_cast<const uint8_t*>(m_frame.Bits());
    for (int32_t y = 0; y < cy; ++y) {
        uint8_t* pDst = rows.pRow0 + static_cast<std::ptrdiff_t>(y) * rows.nRowStep;
        const uint8_t* pRow = pSrc + static_cast<std::ptrdiff_t>(y) * cx * 4;
        if (rows.nBytesPerPixel == 4)
            Convert32To32(pDst, pRow, cx, 1, cx * 4, cx * 4);
        else
            Convert32To24(pDst, pRow, cx, 1, cx * 4, cx * 4);
    }
    m_bLastFromLayer = true;
    return true;
}

// --- text label --------------------------------------------------------------

std::wstring CMeterView::ComposedLabel(const std::shared_ptr<const std::wstring>& label,
                                       bool bOneLine) const noexcept
{
    if (!label)
        return std::wstring();
    try {
        return ComposeTextLabel(*label, bOneLine);
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

RECT CMeterView::MeasureTextLabel(HDC hdc, const std::wstring& composed, bool bOneLine) noexcept
{
    RECT rc = {0, 0, 0, 0};
    if (!composed.empty()) {
        SelectGuard font(hdc, m_hFont);
        ::DrawTextW(hdc, composed.c_str(), TextLength(composed), &rc, DT_CALCRECT);
    }
    return LimitTextLabelBox(rc, bOneLine, Length());
}

RECT CMeterView::LayoutTextLabel(HDC hdc,
                                 bool bMeasureOnly,
                                 const std::wstring& composed,
                                 bool bOneLine) noexcept
{
    if (bMeasureOnly)
        return MeasureTextLabel(hdc, composed, bOneLine);
    const RECT rcBox = m_rcTextLabel;
    if (composed.empty())
        return rcBox;
    TextLabelPlacement place = PlaceTextLabel(rcBox, bOneLine, Length(), Thickness(), m_nBarsTo - 2);
    SelectGuard font(hdc, m_hFont);
    // The host's background mode stays (normally opaque), so the text's
    // cells take the background colour the pass has set.
    ::DrawTextW(hdc, composed.c_str(), TextLength(composed), &place.rc, place.uFormat | DT_WORD_ELLIPSIS);
    return rcBox;
}

void CMeterView::UpdateTextLabel(HDC hdc, const std::wstring& composed, bool bOneLine) noexcept
{
    const RECT rc = LayoutTextLabel(hdc, true, composed, bOneLine);
    if (::EqualRect(&rc, &m_rcTextLabel))
        return;
    m_rcTextLabel = rc;
    m_nBarStart = BarStartForTextLabel(rc, m_bVertical != 0);
    UpdateZonePositions();
    m_anPeak[0] = m_anPeak[1] = 0;
}

// --- frame, scale and bars -------------------------------------------------------

int32_t CMeterView::Length() const noexcept
{
    return m_bVertical ? m_rcView.bottom - m_rcView.top : m_rcView.right - m_rcView.left;
}

int32_t CMeterView::Thickness() const noexcept
{
    return m_bVertical ? m_rcView.right - m_rcView.left : m_rcView.bottom - m_rcView.top;
}

void CMeterView::DrawFrame(HDC hdc) noexcept
{
    SelectGuard font(hdc, m_hFont);
    const SIZE label = MeasureText(hdc, kScaleLabelRef, 3);
    const int32_t labelAcross = m_bVertical ? label.cx : label.cy;
    const int32_t labelAlong = m_bVertical ? label.cy : label.cx;

    const AcrossLayout across = LayOutAcross(Thickness(), labelAcross, m_bEnableLabels != 0, Channels());
    m_nBar1From = across.nBar1From;
    m_nBar1To = across.nBar1To;
    m_nBar2From = across.nBar2From;
    m_nBarsTo = across.nBarsTo;

    const COLORREF crBackground = m_crPassBackground;
    const RECT rcAll = {0, 0, m_rcView.right - m_rcView.left, m_rcView.bottom - m_rcView.top};
    m_painter.Fill(hdc, rcAll, crBackground);

    ComputeUnlitColors(m_acrZone, m_bEnable != 0, crBackground, m_acrUnlit);
    DrawZoned(hdc, BarSpan{m_nBarStart, m_nBar1From, m_nBarEnd, m_nBarsTo}, m_acrUnlit);
    if (m_bEnableLabels)
        DrawScale(hdc, labelAlong);
    m_anLitEnd[0] = m_anLitEnd[1] = m_nBarStart;
}

void CMeterView::DrawScale(HDC hdc, int32_t nLabelAlong) noexcept
{
    const ScaleLayout scale = LayOutScale(m_nBarEnd - m_nBarStart, m_nMinLimit, m_nZeroLabel, nLabelAlong);
    if (!scale.bShow)
        return;
    BkModeGuard mode(hdc, TRANSPARENT);
    for (int64_t i = scale.nFirstLabel; i <= scale.nLastLabel; ++i) {
        const int64_t value = i * scale.nLabelStep;
        DrawScaleLabel(hdc, value, LevelToPixel(static_cast<int32_t>(m_nZeroLabel + value)));
    }

    const COLORREF crText = m_crPassText;
    // Ticks go out in batches of lines, each tick covering the three across
    // pixels m_nBarsTo + 2 to + 4.
    const bool bVertical = m_bVertical != 0;
    constexpr int kBatch = 64;
    POINT pts[2 * kBatch];
    int n = 0;
    for (int64_t j = scale.nFirstTick; j <= scale.nLastTick; ++j) {
        const int32_t a = LevelToPixel(static_cast<int32_t>(m_nZeroLabel + j * scale.nTickStep));
        pts[2 * n] = ViewToDevicePoint(a, m_nBarsTo + 2, bVertical, m_rcView.bottom);
        pts[2 * n + 1] = ViewToDevicePoint(a, m_nBarsTo + 5, bVertical, m_rcView.bottom);
        if (++n == kBatch || j == scale.nLastTick) {
            m_painter.Lines(hdc, pts, n, crText);
            n = 0;
        }
    }
}

void CMeterView::DrawScaleLabel(HDC hdc, int64_t nValue, int32_t nAlong) noexcept
{
    wchar_t text[kScaleLabelChars];
    const int len = FormatScaleLabel(nValue, text);
    const SIZE sz = MeasureText(hdc, text, len);
    if (m_bVertical) {
        const int32_t a = PlaceVerticalLabel(nAlong, sz.cy, m_rcView.bottom - m_rcView.top);
        DrawScaleText(hdc, a, m_nBarsTo + 4, text, len);
    } else {
        const int32_t x = PlaceHorizontalLabel(nAlong, sz.cx, m_nBarStart, m_nBarEnd);
        DrawScaleText(hdc, x, m_nBarsTo + 4, text, len);
    }
}

void CMeterView::DrawScaleText(HDC hdc,
                               int32_t nAlong,
                               int32_t nAcross,
                               const wchar_t* pszText,
                               int nLen) noexcept
{
    if (!m_bVertical) {
        ::TextOutW(hdc, nAlong, nAcross, pszText, nLen);
        return;
    }
    // Upright numbers read as the distance below full scale.
    if (nLen > 0 && pszText[0] == L'-') {
        ++pszText;
        --nLen;
    }
    ::TextOutW(hdc, nAcross + 2, m_rcView.bottom - nAlong, pszText, nLen);
}

void CMeterView::DrawLevels(HDC hdc, int32_t nLeft, int32_t nRight) noexcept
{
    const AcrossLayout layout = {m_nBar1From, m_nBar1To, m_nBar2From, m_nBarsTo};
    const int channels = Channels() >= 2 ? 2 : 1;
    for (int k = 0; k < channels; ++k) {
        m_nComposeChannel = k;
        const int32_t n = ClampToBar(k == 0 ? nLeft : nRight, m_nBarStart, m_nBarEnd);
        const AcrossExtent across = LitAcross(layout, k, Channels());
        if (n < m_anLitEnd[k])
            DrawZoned(hdc, BarSpan{n, across.nFrom, m_anLitEnd[k], across.nTo}, m_acrUnlit);
        else
            DrawZoned(hdc, BarSpan{m_anLitEnd[k], across.nFrom, n, across.nTo}, m_acrZone);
        m_anLitEnd[k] = n;

        const PeakStep step = AdvancePeak(n, m_dPeakFallFactor, m_anPeak[k], m_adPeakFall[k]);
        if (step.bErase)
            DrawZoned(hdc, BarSpan{step.nErasedPeak - 2, across.nFrom, step.nErasedPeak, across.nTo},
                      m_acrUnlit);
        if (step.bDrawMarker)
            DrawZoned(hdc, BarSpan{m_anPeak[k] - 2, across.nFrom, m_anPeak[k], across.nTo}, m_acrZone);
    }
}

// --- primitives ------------------------------------------------------------------

void CMeterView::DrawZoned(HDC hdc, const BarSpan& span, const COLORREF (&acr)[kNumZones]) noexcept
{
    if (span.nAlongFrom >= span.nAlongTo)
        return;
    int32_t upper = m_nBarEnd;
    for (int i = 0; i < kNumZones; ++i) {
        const int32_t to = std::min(upper, span.nAlongTo);
        const int32_t from = std::max(span.nAlongFrom, m_anZonePos[i]);
        if (from < to)
            DrawSegment(hdc, BarSpan{from, span.nAcrossFrom, to, span.nAcrossTo}, acr[i]);
        upper = m_anZonePos[i];
    }
}

void CMeterView::DrawSegment(HDC hdc, const BarSpan& span, COLORREF cr) noexcept
{
    // Bars thinner than nothing, on very thin meters, stay empty.
    if (span.nAlongFrom >= span.nAlongTo || span.nAcrossFrom >= span.nAcrossTo)
        return;
    if (span.nAlongTo - span.nAlongFrom != 1) {
        FillSpan(hdc, span, cr);
        return;
    }
    // LineTo leaves out its end point: the line covers across from .. to - 1.
    // On a vertical meter that is the row of the along coordinate itself,
    // one below where a one-pixel fill would go.
    const bool bVertical = m_bVertical != 0;
    const POINT from = ViewToDevicePoint(span.nAlongFrom, span.nAcrossFrom, bVertical, m_rcView.bottom);
    const POINT to = ViewToDevicePoint(span.nAlongFrom, span.nAcrossTo, bVertical, m_rcView.bottom);
    if (m_pTarget) {
        const RECT rc =
            from.x == to.x ? RECT{from.x, from.y, from.x + 1, to.y} : RECT{from.x, from.y, to.x, from.y + 1};
        FillFrame(rc, cr);
        return;
    }
    m_painter.Line(hdc, from, to, cr);
}

void CMeterView::FillSpan(HDC hdc, const BarSpan& span, COLORREF cr) noexcept
{
    const RECT rc = SpanToDeviceRect(span, m_bVertical != 0, m_rcView.bottom);
    if (m_pTarget) {
        FillFrame(rc, cr);
        return;
    }
    m_painter.Fill(hdc, rc, cr);
}

void CMeterView::FillFrame(const RECT& rc, COLORREF cr) noexcept
{
    const uint32_t px = ColorToPixel(cr);
    if (m_bRecordWrites) {
        RecordWrite(rc, px);
        if (m_bRecordWrites)
            return;
    }
    FillPixels(*m_pTarget, rc.left, rc.top, rc.right, rc.bottom, px);
}

}  // namespace qz
