// The view's drawing pass. Placeholder bodies until the painting lands.
#include "MeterView.h"

namespace qz {

void CMeterView::SetTextLabel(std::wstring text)
{
    m_strTextLabel = std::make_shared<const std::wstring>(std::move(text));
}

int32_t CMeterView::GetTextLabelWidth(HDC, int32_t) { return 0; }
int32_t CMeterView::GetLabelThickness(HDC) { return 0; }
void CMeterView::Draw(HDC, int32_t, int32_t) {}

}  // namespace qz
