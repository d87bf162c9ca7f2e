#include "MeterView.h"

#include "ViewGeometry.h"

namespace qz {

CMeterView::CMeterView() noexcept
    : m_crBackground(::GetSysColor(COLOR_BTNFACE)),
      m_crText(::GetSysColor(COLOR_BTNTEXT)),
      m_hFont(static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT)))
{
}

CMeterView::~CMeterView() = default;

void CMeterView::GetLimits(LONG* pdB, int32_t /*nCount*/) const noexcept
{
    AutoLock lock(m_csColors);
    for (int i = 0; i < 4; ++i)
        pdB[i] = m_anLimits[i];
    pdB[4] = m_nMinLimit;
    pdB[5] = m_nZeroLabel;
}

void CMeterView::SetLimits(const LONG* pdB, int32_t /*nCount*/) noexcept
{
    AutoLock lock(m_csColors);
    InvalidateLayer();
    m_nMinLimit = pdB[4];
    m_nZeroLabel = pdB[5];
    for (int i = 0; i < 4; ++i)
        m_anLimits[i] = pdB[i];
    UpdateZonePositions();
}

void CMeterView::SetMinLimit(int32_t dB) noexcept
{
    AutoLock lock(m_csColors);
    InvalidateLayer();
    m_nMinLimit = dB;
    UpdateZonePositions();
}

void CMeterView::SetViewRect(RECT rc) noexcept
{
    AutoLock lock(m_csColors);
    InvalidateLayer();
    if (!::EqualRect(&rc, &m_rcView)) {
        m_adPeakFall[0] = m_adPeakFall[1] = 0.0;
        m_rcView = rc;
        m_anPeak[0] = m_anPeak[1] = 0;
    }
    m_nBarStart = 4;
    m_anLitEnd[1] = 4;
    m_anLitEnd[0] = 4;
    m_nBarEnd = (m_bVertical ? m_rcView.bottom - m_rcView.top : m_rcView.right - m_rcView.left) - 4;
    for (int i = 0; i < 4; ++i)
        m_anZonePos[i] = LevelToPixel(m_anLimits[i]);
    m_rcTextLabel = RECT{0, 0, 0, 0};
    m_anZonePos[4] = 4;
}

void CMeterView::SetLayout(int32_t nChannels, const LONG* pdB, int32_t nCount) noexcept
{
    AutoLock lock(m_csColors);
    InvalidateLayer();
    m_channels.value = nChannels;
    SetLimits(pdB, nCount);
}

void CMeterView::SetOrientation(int32_t bVertical, RECT rcView) noexcept
{
    AutoLock lock(m_csColors);
    InvalidateLayer();
    m_bVertical = bVertical;
    SetViewRect(rcView);
}

void CMeterView::SetColor(int32_t nType, COLORREF cr) noexcept
{
    AutoLock lock(m_csColors);
    InvalidateLayer();
    if (nType == 0)
        m_crBackground = cr;
    else if (nType == 1)
        m_crText = cr;
}

void CMeterView::GetColor(int32_t nType, COLORREF* pcr) noexcept
{
    AutoLock lock(m_csColors);
    if (nType == 0)
        *pcr = m_crBackground;
    else if (nType == 1)
        *pcr = m_crText;
}

int32_t CMeterView::LevelToPixel(int32_t nLevel_dB) const noexcept
{
    return qz::LevelToPixel(nLevel_dB, m_nBarStart, m_nBarEnd, m_nMinLimit);
}

void CMeterView::UpdateZonePositions() noexcept
{
    for (int i = 0; i < 4; ++i)
        m_anZonePos[i] = LevelToPixel(m_anLimits[i]);
    m_anZonePos[4] = m_nBarStart;
}

}  // namespace qz
