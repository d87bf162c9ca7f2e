// CFontMeasure: measures texts in the meter's font, in a DC the caller names
// or, for the layout, in a memory DC of its own compatible with the screen,
// so that a layout never depends on which DC a frame is painted into.
#pragma once

#include <windows.h>

#include "../base/GdiGuards.h"
#include "../base/UniqueHandle.h"
#include "TextMeasure.h"

namespace qz {

class CFontMeasure final : public ITextMeasure {
public:
    // Measures in a memory DC made for the purpose.
    explicit CFontMeasure(HFONT hFont) noexcept;
    // Measures in hdc (the host's, for the host's own measuring calls).
    CFontMeasure(HFONT hFont, HDC hdc) noexcept;
    CFontMeasure(const CFontMeasure&) = delete;
    CFontMeasure& operator=(const CFontMeasure&) = delete;

    // False when no DC could be had: nothing can be measured.
    bool IsValid() const noexcept { return m_hdc != nullptr; }
    RECT MeasureBox(const wchar_t* pszText, int nLength) const noexcept override;

private:
    UniqueMemDC m_ownDC;  // before the selection, which unwinds first
    HDC m_hdc;
    SelectGuard m_font;
};

}  // namespace qz
