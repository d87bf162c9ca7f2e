#include "TextLabelLayout.h"

#include <utility>

namespace qz {

bool ComposeTextLabel(const wchar_t* pLabel, size_t nLength, bool bOneLine, CHeapString& text) noexcept
{
    CHeapString composed;
    if (!composed.Reserve(nLength))
        return false;
    for (size_t i = 0; i < nLength; ++i) {
        const wchar_t ch = pLabel[i];
        // Within the reserved room: neither append can fail.
        if (ch != L'|')
            composed.Append(ch);
        else if (i + 1 < nLength)
            composed.Append(bOneLine ? L' ' : L'\n');
    }
    text = std::move(composed);
    return true;
}

RECT LimitTextLabelBox(RECT rcMeasured, bool bOneLine, int32_t nLength, const LayoutMetrics& metrics) noexcept
{
    RECT rc = rcMeasured;
    if (bOneLine) {
        rc.right += metrics.nTextLabelRoom;
        return rc;
    }
    const int32_t quarter = nLength / 4;
    if (rc.right - rc.left > quarter)
        rc.right = rc.left + quarter;
    return rc;
}

TextLabelPlacement PlaceTextLabel(RECT rcBox,
                                  bool bOneLine,
                                  int32_t nLength,
                                  int32_t nThickness,
                                  int32_t nArea,
                                  const LayoutMetrics& metrics) noexcept
{
    const int32_t inset = metrics.nTextLabelInset;
    TextLabelPlacement p = {rcBox, 0};
    const LONG h = rcBox.bottom - rcBox.top;
    if (bOneLine) {
        // A box across the bar area at the meter's bottom, the text centred
        // in it when it fits.
        p.rc = RECT{inset, nLength - h - inset, nArea + 2 * inset, nLength - inset};
        if (rcBox.right - rcBox.left < nArea)
            p.uFormat = DT_CENTER;
        return p;
    }
    // Centred across the bar area, inset from the meter's corner.
    if (nArea > h) {
        p.rc.top += (nArea - h) / 2;
        p.rc.bottom = p.rc.top + h;
    }
    if (h > nThickness)
        p.rc.bottom = p.rc.top + nThickness;
    else
        p.rc = RECT{p.rc.left + inset, p.rc.top + inset, p.rc.right + inset, p.rc.bottom + inset};
    return p;
}

int32_t BarStartForTextLabel(RECT rcBox, bool bVertical, const LayoutMetrics& metrics) noexcept
{
    return (bVertical ? rcBox.bottom - rcBox.top : rcBox.right - rcBox.left) + metrics.nBarInsetAlong;
}

}  // namespace qz
