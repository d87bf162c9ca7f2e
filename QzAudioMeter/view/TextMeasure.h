// ITextMeasure: how the layout asks the meter's font for the size of a
// text, so that the layout itself stays free of platform calls.
#pragma once

#include <windows.h>

namespace qz {

class ITextMeasure {
public:
    // The box DrawTextW with DT_CALCRECT gives the text in the meter's font,
    // from a rectangle at 0, 0 (several lines where the text breaks lines).
    virtual RECT MeasureBox(const wchar_t* pszText, int nLength) const noexcept = 0;

    SIZE Measure(const wchar_t* pszText, int nLength) const noexcept
    {
        const RECT rc = MeasureBox(pszText, nLength);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    }

protected:
    ~ITextMeasure() = default;
};

}  // namespace qz
