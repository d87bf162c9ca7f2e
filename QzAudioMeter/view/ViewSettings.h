// ViewSettings: everything the host's setters decide about a meter's
// picture, as one plain value. The view turns it into a layout
// (MeterLayout.h); two equal values give the same pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "../base/SharedText.h"
#include "MeterDefaults.h"

namespace qz {

struct ViewSettings {
    int32_t bVertical = kDefaultVertical;  // stored as passed
    // The view's own size in device pixels (width, height), origin at 0, 0.
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nChannels = kDefaultChannels;  // 1 to kMaxChannels
    // The DPI in effect (the host's or its window's); scales every pixel
    // size and picks the font.
    int32_t nDpi = kDefaultDpi;
    // Peak hold in time: both 0 for the per-frame rule.
    int32_t nPeakHoldMs = 0;
    int32_t nPeakFall_dBps = 0;
    // The clip lamp: 0 off, kClipLatched, or its hold in milliseconds.
    int32_t nClipHoldMs = 0;
    int32_t bEnableLabels = kDefaultEnableLabels;
    int32_t bEnable = kDefaultEnable;
    // In the limits array's order: zone limits, low bound, the "0" level.
    int32_t anLimits[kNumLimits] = {kDefaultLimits[0], kDefaultLimits[1], kDefaultLimits[2],
                                    kDefaultLimits[3], kDefaultLimits[4], kDefaultLimits[5]};
    COLORREF crBackground = 0;
    COLORREF crText = 0;
    // The host's text label; shared, so a copy of the settings allocates
    // nothing.
    CSharedText textLabel;

    int32_t MinLimit() const noexcept { return anLimits[kMinLimitIndex]; }
    int32_t ZeroLabel() const noexcept { return anLimits[kZeroLabelIndex]; }
    // Whether the label reads psz up to its first NUL (null is empty).
    bool TextLabelIs(const wchar_t* psz) const noexcept
    {
        const wchar_t* p = psz ? psz : L"";
        const size_t n = std::wcslen(p);
        return n == textLabel.Length() && std::wmemcmp(p, textLabel.c_str(), n) == 0;
    }
};

// Everything but the colours, the enabled state, the peak hold and the clip
// lamp's hold, which change no position or size and need nothing measured.
inline bool SameGeometry(const ViewSettings& a, const ViewSettings& b) noexcept
{
    for (int i = 0; i < kNumLimits; ++i) {
        if (a.anLimits[i] != b.anLimits[i])
            return false;
    }
    return a.bVertical == b.bVertical && a.nWidth == b.nWidth && a.nHeight == b.nHeight &&
           a.nChannels == b.nChannels && a.bEnableLabels == b.bEnableLabels && a.textLabel == b.textLabel &&
           a.nDpi == b.nDpi && (a.nClipHoldMs != 0) == (b.nClipHoldMs != 0);
}

inline bool operator==(const ViewSettings& a, const ViewSettings& b) noexcept
{
    return SameGeometry(a, b) && a.bEnable == b.bEnable && a.crBackground == b.crBackground &&
           a.crText == b.crText && a.nPeakHoldMs == b.nPeakHoldMs && a.nPeakFall_dBps == b.nPeakFall_dBps &&
           a.nClipHoldMs == b.nClipHoldMs;
}

inline bool operator!=(const ViewSettings& a, const ViewSettings& b) noexcept
{
    return !(a == b);
}

}  // namespace qz
