// |x| for the measuring loops. mingw-w64's 32-bit math.h implements fabs
// with x87 inline assembly, so a value in an SSE register goes out to memory
// and back for each call; the compiler's builtin is one mask instruction.
#pragma once

#include <cmath>

namespace qz {

inline double Magnitude(double d) noexcept
{
#if defined(__GNUC__)
    return __builtin_fabs(d);
#else
    return std::fabs(d);
#endif
}

inline float Magnitude(float f) noexcept
{
#if defined(__GNUC__)
    return __builtin_fabsf(f);
#else
    return std::fabs(f);
#endif
}

}  // namespace qz
