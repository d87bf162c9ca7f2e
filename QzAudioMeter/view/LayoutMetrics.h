// Every pixel distance of the meter's layout, named once. Pure constants.
#pragma once

#include <cstdint>

namespace qz {

// Along: between each end of the meter and its bars (the text label, when
// there is one, comes before the start margin).
constexpr int32_t kBarInsetAlong = 4;
// Across: before the first bar and, without a scale, after the last.
constexpr int32_t kBarInsetAcross = 2;
// Across: between the bar area and the scale's label extent.
constexpr int32_t kScaleGapAcross = 4;
// A mono bar's lit part is narrowed by this at each side, so that the
// unlit colour frames it.
constexpr int32_t kMonoLitInset = 4;
// Along: a peak-hold marker's length.
constexpr int32_t kPeakMarkerLength = 2;
// Across: between the bars of three or more channels, when they have room.
constexpr int32_t kChannelGapAcross = 1;
// Along, at the bar's far end: the clip lamp's length and the gap that
// keeps it apart from the bar's loudest zone.
constexpr int32_t kClipLampLength = 4;
constexpr int32_t kClipLampGap = 1;
// Across, past the bar area: where a scale tick starts and ends (exclusive).
constexpr int32_t kTickFrom = 2;
constexpr int32_t kTickTo = 5;
// Across, past the bar area: where a scale label's text starts; a vertical
// meter's upright labels stand a little further out.
constexpr int32_t kScaleTextAcross = 4;
constexpr int32_t kVerticalScaleTextIndent = 2;
// The text label: the room added to a one-line label's measured width, and
// its inset from the meter's corner.
constexpr int32_t kTextLabelRoom = 4;
constexpr int32_t kTextLabelInset = 2;

// Unlit zones show their lit colour shifted right by this many bits (half);
// the lowest zone by the second (a quarter).
constexpr int kUnlitShift = 1;
constexpr int kLowestZoneUnlitShift = 2;

}  // namespace qz
