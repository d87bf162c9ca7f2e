#include "TextLabelLayout.h"

#include <utility>

#include "LayoutMetrics.h"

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

RECT LimitTextLabelBox(RECT rcMeasured, bool bOneLine, int32_t nLength) noexcept
{
    RECT rc = rcMeasured;
    if (bOneLine) {
        rc.right += kTextLabelRoom;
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
                                  int32_t nArea) noexcept
{
    TextLabelPlacement p = {rcBox, 0};
    const LONG h = rcBox.bottom - rcBox.top;
    if (bOneLine) {
        // A box across the bar area at the meter's bottom, the text centred
        // in it when it fits.
        p.rc = RECT{kTextLabelInset, nLength - h - kTextLabelInset, nArea + 2 * kTextLabelInset,
                    nLength - kTextLabelInset};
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
        p.rc = RECT{p.rc.left + kTextLabelInset, p.rc.top + kTextLabelInset, p.rc.right + kTextLabelInset,
                    p.rc.bottom + kTextLabelInset};
    return p;
}

int32_t BarStartForTextLabel(RECT rcBox, bool bVertical) noexcept
{
    return (bVertical ? rcBox.bottom - rcBox.top : rcBox.right - rcBox.left) + kBarInsetAlong;
}

}  // namespace qz
