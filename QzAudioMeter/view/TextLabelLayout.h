// Pure rules of the text label: composing the host's text, the box it may
// take, where it is painted and how far it moves the bar start. No GDI calls
// here.
#pragma once

#include <windows.h>

#include <cstdint>

#include "../base/HeapString.h"
#include "LayoutMetrics.h"

namespace qz {

// "|" separates the label's parts: each part on its own line, or all on one
// line separated by spaces. A "|" as the last character is dropped. False,
// text unchanged, when memory runs out.
bool ComposeTextLabel(const wchar_t* pLabel, size_t nLength, bool bOneLine, CHeapString& text) noexcept;

// The measured text box (origin 0, 0) turned into the label's box: one line
// gets the metrics' nTextLabelRoom pixels of room; several lines are cut to
// a quarter of the meter's length nLength.
RECT LimitTextLabelBox(RECT rcMeasured,
                       bool bOneLine,
                       int32_t nLength,
                       const LayoutMetrics& metrics) noexcept;

// Where DrawTextW paints the label, and with which alignment (0 or
// DT_CENTER; the caller adds DT_WORD_ELLIPSIS). nArea is the bar area's
// across extent (the bars' end across minus the across inset), nThickness
// the meter's extent across; the label is inset by the metrics'
// nTextLabelInset.
struct TextLabelPlacement {
    RECT rc;
    UINT uFormat;
};
TextLabelPlacement PlaceTextLabel(RECT rcBox,
                                  bool bOneLine,
                                  int32_t nLength,
                                  int32_t nThickness,
                                  int32_t nArea,
                                  const LayoutMetrics& metrics) noexcept;

// The bar start for a label box: its extent along the bars plus the bar inset.
int32_t BarStartForTextLabel(RECT rcBox, bool bVertical, const LayoutMetrics& metrics) noexcept;

}  // namespace qz
