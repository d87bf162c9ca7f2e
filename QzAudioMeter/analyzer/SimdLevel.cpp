#include "SimdLevel.h"

#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#endif

namespace qz {
namespace {

constexpr uint32_t kCpuidFeatures = 1;
constexpr uint32_t kCpuidExtended = 7;
constexpr uint32_t kEcxFma = 1u << 12;
constexpr uint32_t kEcxOsXsave = 1u << 27;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEbxAvx2 = 1u << 5;
constexpr uint32_t kEbxAvx512F = 1u << 16;
constexpr uint64_t kXcr0SseAndYmm = 0x6;  // the OS saves XMM and YMM state
constexpr uint64_t kXcr0Avx512 = 0xE0;    // and the mask registers and both halves of ZMM state

void Cpuid(uint32_t nLeaf, uint32_t anRegs[4]) noexcept
{
#if defined(_MSC_VER)
    int an[4];
    __cpuidex(an, static_cast<int>(nLeaf), 0);
    for (int i = 0; i < 4; ++i)
        anRegs[i] = static_cast<uint32_t>(an[i]);
#else
    __cpuid_count(nLeaf, 0, anRegs[0], anRegs[1], anRegs[2], anRegs[3]);
#endif
}

uint64_t ReadXcr0() noexcept
{
#if defined(_MSC_VER)
    return _xgetbv(0);
#else
    uint32_t nLow = 0;
    uint32_t nHigh = 0;
    __asm__ volatile("xgetbv" : "=a"(nLow), "=d"(nHigh) : "c"(0));
    return (static_cast<uint64_t>(nHigh) << 32) | nLow;
#endif
}

SimdLevel Detect() noexcept
{
    uint32_t anRegs[4] = {};
    Cpuid(0, anRegs);
    const uint32_t nMaxLeaf = anRegs[0];
    if (nMaxLeaf < kCpuidExtended)
        return SimdLevel::kSse2;
    Cpuid(kCpuidFeatures, anRegs);
    const uint32_t nEcx = anRegs[2];
    const uint32_t nNeeded = kEcxFma | kEcxOsXsave | kEcxAvx;
    const uint64_t nXcr0 = (nEcx & kEcxOsXsave) ? ReadXcr0() : 0;
    if ((nEcx & nNeeded) != nNeeded || (nXcr0 & kXcr0SseAndYmm) != kXcr0SseAndYmm)
        return SimdLevel::kSse2;
    Cpuid(kCpuidExtended, anRegs);
    if (!(anRegs[1] & kEbxAvx2))
        return SimdLevel::kSse2;
    return (anRegs[1] & kEbxAvx512F) && (nXcr0 & kXcr0Avx512) == kXcr0Avx512 ? SimdLevel::kAvx512
                                                                             : SimdLevel::kAvx2Fma;
}

}  // namespace

SimdLevel BestSimdLevel() noexcept
{
    return Detect();
}

}  // namespace qz
