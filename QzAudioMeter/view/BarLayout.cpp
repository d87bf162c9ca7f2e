#include "BarLayout.h"

#include <algorithm>
#include <cmath>

#include "ViewGeometry.h"

namespace qz {

AcrossLayout LayOutAcross(int32_t nThickness,
                          int32_t nLabelAcross,
                          bool bLabels,
                          int32_t nChannels,
                          const LayoutMetrics& metrics) noexcept
{
    const int32_t inset = metrics.nBarInsetAcross;
    AcrossLayout layout;
    layout.nBar1From = inset;
    layout.nBarsTo = bLabels ? nThickness - nLabelAcross - metrics.nScaleGapAcross : nThickness - inset;
    if (nChannels == 1) {
        layout.nBar1To = layout.nBarsTo;
        layout.nBar2From = layout.nBarsTo;
        return layout;
    }
    // Each bar takes half of what the insets leave.
    const int32_t g = (layout.nBarsTo - 2 * inset) / 2;
    layout.nBar1To = g + inset;
    layout.nBar2From = layout.nBarsTo - g;
    // Thin bars would leave a gap as wide as themselves; they take a pixel of it.
    if (g == 1 || (g < 4 && layout.nBar2From - layout.nBar1To == 3)) {
        ++layout.nBar1To;
        --layout.nBar2From;
    }
    return layout;
}

AcrossExtent LitAcross(const AcrossLayout& layout,
                       int nChannel,
                       int32_t nChannels,
                       const LayoutMetrics& metrics) noexcept
{
    if (nChannel != 0)
        return AcrossExtent{layout.nBar2From, layout.nBarsTo};
    if (nChannels == 1)
        return AcrossExtent{layout.nBar1From + metrics.nMonoLitInset, layout.nBar1To - metrics.nMonoLitInset};
    return AcrossExtent{layout.nBar1From, layout.nBar1To};
}

void ComputeUnlitColors(const COLORREF (&acrZone)[kNumZones],
                        bool bEnabled,
                        COLORREF crBackground,
                        COLORREF (&acrUnlit)[kNumZones]) noexcept
{
    for (int i = 0; i < kNumZones; ++i) {
        const int shift = i < kNumZones - 1 ? kUnlitShift : kLowestZoneUnlitShift;
        const COLORREF c = acrZone[i];
        acrUnlit[i] = RGB(GetRValue(c) >> shift, GetGValue(c) >> shift, GetBValue(c) >> shift);
        if (!bEnabled)
            acrUnlit[i] = MixColors(acrUnlit[i], crBackground);
    }
}

int32_t ClampToBar(int32_t nPixel, int32_t nBarStart, int32_t nBarEnd) noexcept
{
    if (nPixel < nBarStart)
        return nBarStart;
    if (nPixel > nBarEnd)
        return nBarEnd;
    return nPixel;
}

PeakStep AdvancePeak(int32_t nLit, double dFallFactor, int32_t& nPeak, double& dFall) noexcept
{
    PeakStep step = {false, nPeak, false};
    // A marker more than one pixel above the level falls by the whole pixels
    // its speed has gained over 1; the speed grows every frame it falls.
    if (static_cast<int64_t>(nLit) < static_cast<int64_t>(nPeak) - 1) {
        step.bErase = true;
        const double drop = std::clamp(std::trunc(dFall - 1.0), -static_cast<double>(kFarPixel),
                                       static_cast<double>(kFarPixel));
        nPeak =
            static_cast<int32_t>(std::clamp(static_cast<double>(nPeak) - drop,
                                            -static_cast<double>(kFarPixel), static_cast<double>(kFarPixel)));
        dFall *= dFallFactor;
    }
    if (nLit >= nPeak) {
        dFall = dFallFactor;
        nPeak = nLit;
    } else {
        step.bDrawMarker = true;
    }
    return step;
}

}  // namespace qz
