// The settings a meter keeps in the current user's registry branch: the
// orientation, the placement and the six limits, as REG_DWORD values
// "Vertical", "Placement", "Limit1".."Limit6" of the key
// HKEY_CURRENT_USER\Software\Orvanta\<the host's path>. Plain data in and
// out; the meter decides what to do with it.
#pragma once

#include <windows.h>

#include <string>

#include "../view/MeterDefaults.h"

namespace qz {

struct MeterSettings {
    LONG bVertical = kDefaultVertical;
    LONG nPlacement = 0;
    LONG anLimits[kNumLimits] = {kDefaultLimits[0], kDefaultLimits[1], kDefaultLimits[2],
                                 kDefaultLimits[3], kDefaultLimits[4], kDefaultLimits[5]};
};

// Writes the settings under the host's path (not empty). Registry failures
// are not reported: S_OK; E_OUTOFMEMORY when the key path cannot be made.
HRESULT SaveMeterSettings(const std::wstring& strRegPath, const MeterSettings& settings) noexcept;

// Reads the settings under the host's path (not empty) over those passed in,
// which stand for values the key lacks: a value counts only as a 4-byte
// REG_DWORD. The orientation read is reduced to 0 or 1; a placement outside
// 0..9 becomes 0; the limits are taken as stored. Registry failures are not
// reported: S_OK; E_OUTOFMEMORY when the key path cannot be made (settings
// then unchanged).
HRESULT LoadMeterSettings(const std::wstring& strRegPath, MeterSettings& settings) noexcept;

}  // namespace qz
