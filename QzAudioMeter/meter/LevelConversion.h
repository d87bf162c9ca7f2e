// Conversion of channel peaks to whole dB relative to full scale.
#pragma once

#include <cmath>
#include <cstdint>

namespace qz {

constexpr int32_t kSilence_dB = -96;
constexpr int32_t kIntFullScale = 32767;

// 20 * log10 + 0.5, truncated toward zero (not rounded, not floored), so half
// of full scale gives -5. Peaks at or below 0 are silence.
inline int32_t PeakToLevel_dB(int32_t nPeak)
{
    if (nPeak <= 0)
        return kSilence_dB;
    if (nPeak >= kIntFullScale)
        return 0;
    return static_cast<int32_t>(20.0 * std::log10(nPeak / 32767.0) + 0.5);
}

// Linear fraction of full scale. No lower clamp: painting clamps at the low
// bound. NaN fails the "above 0" test and reads as silence.
inline int32_t LinearToLevel_dB(double dValue)
{
    if (!(dValue > 0.0))
        return kSilence_dB;
    if (dValue >= 1.0)
        return 0;
    return static_cast<int32_t>(20.0 * std::log10(dValue) + 0.5);
}

}  // namespace qz
