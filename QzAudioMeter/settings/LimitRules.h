// The settings dialog's reading of edit texts and its corrections of the
// limits it edits. Pure: no window is touched here.
#pragma once

#include <cstdint>

namespace qz {

// The lowest level the dialog accepts for any limit.
constexpr int32_t kLowestLimit_dB = -96;
// The highest low bound of the scale the dialog accepts.
constexpr int32_t kHighestLowBound_dB = -12;

// A decimal integer as the C library's _wtoi reads it: leading white space,
// an optional sign, then digits up to the first other character; no digits
// give 0. Numbers beyond 32 bits saturate at INT32_MIN / INT32_MAX.
int32_t ParseEditInt(const wchar_t* pszText) noexcept;

// A zone limit: a positive entry is taken as its negative, then nothing
// below -96 dB.
int32_t CorrectZoneLimit_dB(int32_t v) noexcept;

// The low bound of the scale: at most -12 dB (a positive entry too), at
// least -96 dB.
int32_t CorrectLowBound_dB(int32_t v) noexcept;

// The level of the '0' label: a positive entry is taken as its negative;
// anything below -96 dB falls back to 0, not to -96.
int32_t CorrectZeroLabel_dB(int32_t v) noexcept;

}  // namespace qz
