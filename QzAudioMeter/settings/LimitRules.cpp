/*
 * Turns the text of a settings edit into a number and pulls that number into the range its field
 * accepts. The parser saturates instead of failing, so the corrections get a value for any text.
 * Each correction depends on its argument alone, and applying it twice gives the same result as
 * once.
 */
#include "LimitRules.h"

#include <cstdint>
#include <cwctype>

namespace qz {

int32_t ParseEditInt(const wchar_t* pszText) noexcept
{
    if (!pszText)
        return 0;
    const wchar_t* p = pszText;
    while (*p && std::iswspace(static_cast<wint_t>(*p)))
        ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-')
        negative = *p++ == L'-';
    // Accumulated as a magnitude in 64 bits and stopped once it leaves the
    // 32-bit range, so no digit string can overflow.
    int64_t magnitude = 0;
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        // The largest magnitude multiplied here is 2147483647, so the result stays far inside 64
        // bits; later digits are consumed without effect.
        if (magnitude < kLimit)
            magnitude = magnitude * 10 + (*p - L'0');
    }
    if (negative)
        return magnitude >= kLimit ? INT32_MIN : static_cast<int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

int32_t CorrectZoneLimit_dB(int32_t v) noexcept
{
    if (v > 0)
        v = -v;
    if (v < kLowestLimit_dB)
        v = kLowestLimit_dB;
    return v;
}

int32_t CorrectLowBound_dB(int32_t v) noexcept
{
    if (v > kHighestLowBound_dB)
        return kHighestLowBound_dB;
    if (v < kLowestLimit_dB)
        return kLowestLimit_dB;
    return v;
}

int32_t CorrectZeroLabel_dB(int32_t v) noexcept
{
    if (v > 0)
        v = -v;
    // An entry of 120 becomes -120 and ends as 0, where CorrectZoneLimit_dB would end at -96.
    if (v < kLowestLimit_dB)
        v = 0;
    return v;
}

}  // namespace qz
