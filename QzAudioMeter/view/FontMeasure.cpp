#include "FontMeasure.h"

namespace qz {

CFontMeasure::CFontMeasure(HFONT hFont, HDC hdc) noexcept : m_hdc(hdc), m_font(hdc, hFont) {}

RECT CFontMeasure::MeasureBox(const wchar_t* pszText, int nLength) const noexcept
{
    RECT rc = {0, 0, 0, 0};
    if (m_hdc)
        ::DrawTextW(m_hdc, pszText, nLength, &rc, DT_CALCRECT);
    return rc;
}

}  // namespace qz
