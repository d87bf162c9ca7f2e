#include "TextLabelLayout.h"

#include "LayoutMetrics.h"

namespace qz {

std::wstring ComposeTextLabel(const std::wstring& label, bool bOneLine)
{
    std::wstring text;
    text.reserve(label.size());
    const size_t last = label.size() - 1;
    for (size_t i = 0; i < label.size(); ++i) {
        const wchar_t ch = label[i];
        if (ch != L'|')
            text.push_back(ch);
        else if (i < last)
            text.push_back(bOneLine ? L' ' : L'\n');
    }
    return text;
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
