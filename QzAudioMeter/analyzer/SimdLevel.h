// The vector instruction level this processor and its OS offer, for the
// analyzer's stages to choose a kernel once at configuration. SSE2 is the
// baseline of both bitnesses; AVX2 with FMA needs the OS to save the YMM
// state (XCR0), not only the CPU's flags, and AVX-512 (its foundation set,
// on top of AVX2 and FMA) the ZMM and mask state too. Each level includes
// the ones below it. x86 code sees eight of the vector registers of each
// width, x64 sixteen (AVX-512: thirty-two).
#pragma once

#include <cstdint>

namespace qz {

enum class SimdLevel : int32_t { kPlain = 0, kSse2 = 1, kAvx2Fma = 2, kAvx512 = 3 };

// Asks the processor each time (a few hundred cycles): call it when configuring.
SimdLevel BestSimdLevel() noexcept;

// Functions compiled for AVX2 and FMA, or for AVX-512, inside a file built
// for the baseline (MSVC needs no attribute: it accepts the intrinsics
// anywhere).
#if defined(__GNUC__)
#define QZ_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#define QZ_TARGET_AVX512 __attribute__((target("avx512f,avx2,fma")))
#else
#define QZ_TARGET_AVX2_FMA
#define QZ_TARGET_AVX512
#endif

}  // namespace qz
