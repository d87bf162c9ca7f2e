// The drawing pass, written once over explicit targets: the meter's static
// picture (background, unlit bars, scale, text label) into a DC, and a
// frame's levels (lit bars, peak-hold markers) into any level target. Both
// read only the layout; the levels also advance the peak-hold state.
#pragma once

#include <cstdint>

#include "GdiTarget.h"
#include "MeterLayout.h"
#include "PaintTarget.h"

namespace qz {

// Each channel's peak-hold marker: its end (exclusive, along) and fall speed.
struct PeakState {
    int32_t anPeak[kMaxChannels] = {};
    double adFall[kMaxChannels] = {};

    void Reset() noexcept { *this = PeakState(); }
    void ResetPositions() noexcept
    {
        for (int32_t& n : anPeak)
            n = 0;
    }
};

// Everything but the lit bars and markers, in the layout's colours; the
// DC's text and background colours are given back.
void PaintStatic(CGdiTarget& target, const MeterLayout& layout) noexcept;

// The lit part of each channel up to its level and its peak-hold marker,
// over a picture in which nothing is lit; nothing for a disabled meter.
void PaintLevels(ILevelTarget& target,
                 const MeterLayout& layout,
                 PeakState& peaks,
                 const int32_t (&anLevel_dB)[kMaxChannels]) noexcept;

}  // namespace qz
