#include "PeakMeter.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Magnitude.h"

namespace qz {
namespace {

constexpr int32_t kOversampleLow = 4;  // below kRateMidOversample
constexpr int32_t kOversampleMid = 2;  // up to kRateNoOversample
constexpr int32_t kRateMidOversample = 96000;
constexpr int32_t kRateNoOversample = 192000;
constexpr double kKaiserBeta = 5.0;
constexpr double kBoundMargin = 1e-4;  // far above a 16-term float sum's rounding
constexpr double kFall_dB = 20.0;
constexpr double kFallSeconds = 1.7;
constexpr double kNoReading = 1e-20;  // -400 dB: a reading fallen this far is none (and never denormal)
constexpr int32_t kClipRun = 3;
constexpr int32_t kBesselTerms = 32;
constexpr double kPi = 3.14159265358979323846;

// The zeroth-order modified Bessel function of the first kind, by its
// series (converges fast for the window's arguments, below 6).
double BesselI0(double dX) noexcept
{
    double dSum = 1;
    double dTerm = 1;
    for (int32_t k = 1; k < kBesselTerms; ++k) {
        const double dHalf = dX / (2.0 * k);
        dTerm *= dHalf * dHalf;
        dSum += dTerm;
    }
    return dSum;
}

float AbsMax(const float* pX, int32_t nCount) noexcept
{
    const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 vMax = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 4 <= nCount; i += 4)
        vMax = _mm_max_ps(vMax, _mm_and_ps(_mm_loadu_ps(pX + i), vAbs));
    vMax = _mm_max_ps(vMax, _mm_shuffle_ps(vMax, vMax, _MM_SHUFFLE(1, 0, 3, 2)));
    vMax = _mm_max_ps(vMax, _mm_shuffle_ps(vMax, vMax, _MM_SHUFFLE(2, 3, 0, 1)));
    float fMax = _mm_cvtss_f32(vMax);
    for (; i < nCount; ++i)
        fMax = std::max(fMax, Magnitude(pX[i]));
    return fMax;
}

// The plain kernel: the largest |y| over the phases' outputs y_p[i] =
// sum_k h_p[k] x[i - k], i in [0, nCount). The SIMD kernels write that
// largest |y| of each output, pPeaks[i], for a whole run of groups at once,
// so that the call and its reductions are paid per run, not per group.
// x[-kPeakTaps + 1 .. nCount + 15] must be readable and pPeaks[0 .. nCount
// + 15] writable; what they write past nCount is not read.
float PlainKernel(const float* pX,
                  int32_t nCount,
                  const float (*aafCoef)[kPeakTaps],
                  int32_t nPhases) noexcept
{
    float fMax = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        for (int32_t p = 0; p < nPhases; ++p) {
            float fY = 0;
            for (int32_t k = 0; k < kPeakTaps; ++k)
                fY += aafCoef[p][k] * pX[i - k];
            fMax = std::max(fMax, std::fabs(fY));
        }
    }
    return fMax;
}

// The SIMD kernels fold the filter on its symmetry (the windowed sinc is
// even about its centre): with s_k = x[i-k] + x[i-15+k] and d_k = x[i-k] -
// x[i-15+k], k < 8, the half-sample phase is sum h_k s_k, and the two phases
// that mirror each other are u + v and u - v with u = sum g_k s_k and
// v = sum e_k d_k, so the larger of them is |u| + |v|. 24 products per input
// sample where 48 were; they round differently from the plain kernel (within
// a few float steps of the output).
constexpr int32_t kFar = kPeakTaps - 1;  // x[i - kFar]: the oldest tap

// The kernels read each folded coefficient as a whole vector of it (see
// CPeakMeter::Lanes), an operand of the multiply itself: broadcasting it
// in the loop costs an instruction, and on x86 the compilers keep the 24
// addresses on the stack, a second load each.
inline const float* LaneCoef(const float* pLanes, int32_t nPhase, int32_t k) noexcept
{
    return pLanes + (nPhase * kPeakFoldedTaps + k) * kPeakCoefLanes;
}

template <int32_t nPhases>
void Sse2Kernel(const float* pX, int32_t nCount, const float* pLanes, float* pPeaks) noexcept
{
    const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int32_t i = 0; i < nCount; i += 4) {
        __m128 vMid = _mm_setzero_ps();
        __m128 vU = _mm_setzero_ps();
        __m128 vV = _mm_setzero_ps();
        for (int32_t k = 0; k < kPeakFoldedTaps; ++k) {
            const __m128 vA = _mm_loadu_ps(pX + i - k);
            const __m128 vB = _mm_loadu_ps(pX + i - kFar + k);
            const __m128 vS = _mm_add_ps(vA, vB);
            vMid = _mm_add_ps(vMid, _mm_mul_ps(vS, _mm_loadu_ps(LaneCoef(pLanes, 0, k))));
            if (nPhases > 1) {
                vU = _mm_add_ps(vU, _mm_mul_ps(vS, _mm_loadu_ps(LaneCoef(pLanes, 1, k))));
                vV = _mm_add_ps(vV, _mm_mul_ps(_mm_sub_ps(vA, vB), _mm_loadu_ps(LaneCoef(pLanes, 2, k))));
            }
        }
        __m128 vPeak = _mm_and_ps(vMid, vAbs);
        if (nPhases > 1)
            vPeak = _mm_max_ps(vPeak, _mm_add_ps(_mm_and_ps(vU, vAbs), _mm_and_ps(vV, vAbs)));
        _mm_storeu_ps(pPeaks + i, vPeak);
    }
}

// x64 has registers for two vectors of outputs at once, so that each
// coefficient loaded serves both; x86's eight take one.
#if defined(_M_X64) || defined(__x86_64__)
constexpr int32_t kAvx2Vectors = 2;
#else
constexpr int32_t kAvx2Vectors = 1;
#endif

// x64 broadcasts each coefficient into a register that serves both vectors
// (loaded whole, it would be read once per vector); x86's one vector reads
// it whole, as the multiply's operand.
QZ_TARGET_AVX2_FMA inline __m256 Avx2Coef(const float* pLanes, int32_t nPhase, int32_t k) noexcept
{
    return kAvx2Vectors > 1 ? _mm256_broadcast_ss(LaneCoef(pLanes, nPhase, k))
                            : _mm256_load_ps(LaneCoef(pLanes, nPhase, k));
}

template <int32_t nPhases>
QZ_TARGET_AVX2_FMA void Avx2Kernel(const float* pX,
                                   int32_t nCount,
                                   const float* pLanes,
                                   float* pPeaks) noexcept
{
    constexpr int32_t nLanes = 8;
    const __m256 vAbs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    for (int32_t i = 0; i < nCount; i += nLanes * kAvx2Vectors) {
        __m256 avMid[kAvx2Vectors];
        __m256 avU[kAvx2Vectors];
        __m256 avV[kAvx2Vectors];
        for (int32_t v = 0; v < kAvx2Vectors; ++v)
            avMid[v] = avU[v] = avV[v] = _mm256_setzero_ps();
        for (int32_t k = 0; k < kPeakFoldedTaps; ++k) {
            __m256 avS[kAvx2Vectors];
            __m256 avD[kAvx2Vectors];
            for (int32_t v = 0; v < kAvx2Vectors; ++v) {
                const __m256 vA = _mm256_loadu_ps(pX + i + v * nLanes - k);
                const __m256 vB = _mm256_loadu_ps(pX + i + v * nLanes - kFar + k);
                avS[v] = _mm256_add_ps(vA, vB);
                avD[v] = _mm256_sub_ps(vA, vB);
            }
            const __m256 vMidCoef = Avx2Coef(pLanes, 0, k);
            for (int32_t v = 0; v < kAvx2Vectors; ++v)
                avMid[v] = _mm256_fmadd_ps(avS[v], vMidCoef, avMid[v]);
            if (nPhases > 1) {
                const __m256 vUCoef = Avx2Coef(pLanes, 1, k);
                for (int32_t v = 0; v < kAvx2Vectors; ++v)
                    avU[v] = _mm256_fmadd_ps(avS[v], vUCoef, avU[v]);
                const __m256 vVCoef = Avx2Coef(pLanes, 2, k);
                for (int32_t v = 0; v < kAvx2Vectors; ++v)
                    avV[v] = _mm256_fmadd_ps(avD[v], vVCoef, avV[v]);
            }
        }
        for (int32_t v = 0; v < kAvx2Vectors; ++v) {
            __m256 vPeak = _mm256_and_ps(avMid[v], vAbs);
            if (nPhases > 1)
                vPeak = _mm256_max_ps(
                    vPeak, _mm256_add_ps(_mm256_and_ps(avU[v], vAbs), _mm256_and_ps(avV[v], vAbs)));
            _mm256_storeu_ps(pPeaks + i + v * nLanes, vPeak);
        }
    }
}

// The AVX2 kernel's operations lane for lane, sixteen lanes wide (the same
// bits), each coefficient an embedded broadcast from the table. Its eight
// live vectors are all x86 has; a cache line split by most loads costs less
// than the halved count of operations saves.
QZ_TARGET_AVX512 inline __m512 Avx512Coef(const float* pLanes, int32_t nPhase, int32_t k) noexcept
{
    return _mm512_set1_ps(*LaneCoef(pLanes, nPhase, k));
}

// The larger lanes. (The masked form: GCC 12 warns of the plain one's
// undefined pass-through operand, which an all-ones mask never reads.)
QZ_TARGET_AVX512 inline __m512 Max512(__m512 vA, __m512 vB) noexcept
{
    constexpr __mmask16 kAllLanes = 0xFFFF;
    return _mm512_mask_max_ps(vA, kAllLanes, vA, vB);
}

template <int32_t nPhases>
QZ_TARGET_AVX512 void Avx512Kernel(const float* pX,
                                   int32_t nCount,
                                   const float* pLanes,
                                   float* pPeaks) noexcept
{
    constexpr int32_t nLanes = 16;
    for (int32_t i = 0; i < nCount; i += nLanes) {
        __m512 vMid = _mm512_setzero_ps();
        __m512 vU = _mm512_setzero_ps();
        __m512 vV = _mm512_setzero_ps();
        for (int32_t k = 0; k < kPeakFoldedTaps; ++k) {
            const __m512 vA = _mm512_loadu_ps(pX + i - k);
            const __m512 vB = _mm512_loadu_ps(pX + i - kFar + k);
            const __m512 vS = _mm512_add_ps(vA, vB);
            vMid = _mm512_fmadd_ps(vS, Avx512Coef(pLanes, 0, k), vMid);
            if (nPhases > 1) {
                vU = _mm512_fmadd_ps(vS, Avx512Coef(pLanes, 1, k), vU);
                vV = _mm512_fmadd_ps(_mm512_sub_ps(vA, vB), Avx512Coef(pLanes, 2, k), vV);
            }
        }
        __m512 vPeak = _mm512_abs_ps(vMid);
        if (nPhases > 1)
            vPeak = Max512(vPeak, _mm512_add_ps(_mm512_abs_ps(vU), _mm512_abs_ps(vV)));
        _mm512_storeu_ps(pPeaks + i, vPeak);
    }
}

}  // namespace

CPeakMeter::CPeakMeter() noexcept : m_aChannels(), m_afPeaks(), m_aafCoef(), m_afLaneStore(), m_adFallBy()
{
    Configure(48000, 2, 1.0f, true);
}

void CPeakMeter::Configure(int32_t nSampleRate, int32_t nChannels, float fHighCode, bool bFloat) noexcept
{
    m_nChannels = std::clamp(nChannels, int32_t(0), kAnalyzerMaxChannels);
    m_fHighCode = bFloat ? 1.0f : fHighCode;
    m_dFall = std::pow(10.0, -kFall_dB / 20.0 / (kFallSeconds * nSampleRate));
    m_dGroupFall = std::pow(m_dFall, kPeakGroupFrames);
    for (int32_t n = 0; n < kPeakGroupFrames; ++n)
        m_adFallBy[n] = std::pow(m_dFall, n);

    // The interpolator: L phases of a Kaiser-windowed sinc of L * taps - 1
    // points, centred on a point, so that one phase is the input itself.
    const int32_t nFactor = nSampleRate < kRateMidOversample
                                ? kOversampleLow
                                : (nSampleRate <= kRateNoOversample ? kOversampleMid : 1);
    m_nPhases = nFactor - 1;
    std::memset(m_aafCoef, 0, sizeof(m_aafCoef));
    double dBound = 0;
    if (nFactor > 1) {
        const int32_t nPoints = nFactor * kPeakTaps - 1;
        const int32_t nCentre = (nPoints - 1) / 2;
        const double dI0Beta = BesselI0(kKaiserBeta);
        int32_t nPhase = 0;
        for (int32_t q = 0; q < nFactor; ++q) {
            if ((nCentre - q) % nFactor == 0)
                continue;  // the input samples themselves
            double adTap[kPeakTaps] = {};
            double dSum = 0;
            for (int32_t k = 0; k < kPeakTaps; ++k) {
                const int32_t m = q + nFactor * k;
                if (m >= nPoints)
                    break;
                const double dT = static_cast<double>(m - nCentre) / nFactor;  // in input samples
                const double dR = static_cast<double>(m - nCentre) / nCentre;
                const double dSinc = std::sin(kPi * dT) / (kPi * dT);
                adTap[k] = dSinc * BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - dR * dR))) / dI0Beta;
                dSum += adTap[k];
            }
            double dAbs = 0;
            for (int32_t k = 0; k < kPeakTaps; ++k) {
                m_aafCoef[nPhase][k] = static_cast<float>(adTap[k] / dSum);  // unity gain at DC
                dAbs += std::fabs(m_aafCoef[nPhase][k]);
            }
            dBound = std::max(dBound, dAbs);
            ++nPhase;
        }
    }
    // Folded (see the kernels): the half-sample phase (4x: the middle one;
    // 2x: the only one), then the sums and differences of its mirrored
    // neighbours' taps, halved.
    float aafFolded[kPeakMaxPhases][kPeakFoldedTaps] = {};
    if (m_nPhases > 0) {
        const int32_t nMid = m_nPhases / 2;
        for (int32_t k = 0; k < kPeakFoldedTaps; ++k) {
            aafFolded[0][k] = m_aafCoef[nMid][k];
            if (m_nPhases == kPeakMaxPhases) {
                const double dNear = m_aafCoef[0][k];
                const double dFar = m_aafCoef[0][kPeakTaps - 1 - k];
                aafFolded[1][k] = static_cast<float>((dNear + dFar) / 2);
                aafFolded[2][k] = static_cast<float>((dNear - dFar) / 2);
            }
        }
    }
    float* const pLanes = Lanes();
    for (int32_t p = 0; p < kPeakMaxPhases; ++p)
        for (int32_t k = 0; k < kPeakFoldedTaps; ++k)
            for (int32_t n = 0; n < kPeakCoefLanes; ++n)
                pLanes[(p * kPeakFoldedTaps + k) * kPeakCoefLanes + n] = aafFolded[p][k];
    m_fBound = static_cast<float>(dBound * (1 + kBoundMargin));
    SelectKernel(BestSimdLevel());
    Reset();
}

float* CPeakMeter::Lanes() noexcept
{
    constexpr uintptr_t kVectorBytes = kPeakCoefLanes * sizeof(float);
    const uintptr_t nStore = reinterpret_cast<uintptr_t>(m_afLaneStore);
    const uintptr_t nSkip = (kVectorBytes - nStore % kVectorBytes) % kVectorBytes;
    return m_afLaneStore + nSkip / sizeof(float);
}

bool CPeakMeter::SelectKernel(SimdLevel level) noexcept
{
    if (level > BestSimdLevel())
        return false;
    m_level = level;
    m_bSkip = level != SimdLevel::kPlain;
    if (level == SimdLevel::kAvx512)
        m_pFolded = m_nPhases == 1 ? Avx512Kernel<1> : Avx512Kernel<kPeakMaxPhases>;
    else if (level == SimdLevel::kAvx2Fma)
        m_pFolded = m_nPhases == 1 ? Avx2Kernel<1> : Avx2Kernel<kPeakMaxPhases>;
    else
        m_pFolded = m_nPhases == 1 ? Sse2Kernel<1> : Sse2Kernel<kPeakMaxPhases>;
    return true;
}

void CPeakMeter::Reset() noexcept
{
    std::memset(m_aChannels, 0, sizeof(m_aChannels));
    m_nGroupPos = 0;
    m_nInterpolated = 0;
}

void CPeakMeter::Process(const float* const* ppChannels, int32_t nFrames) noexcept
{
    if (nFrames <= 0)
        return;
    nFrames = std::min(nFrames, kAnalyzerBlockFrames);
    for (int32_t c = 0; c < m_nChannels; ++c)
        ProcessChannel(m_aChannels[c], ppChannels[c], nFrames);
    m_nGroupPos = (m_nGroupPos + nFrames) % kPeakGroupFrames;
}

void CPeakMeter::ProcessChannel(Channel& ch, const float* pIn, int32_t nFrames) noexcept
{
    float* const pBlock = ch.afSamples + kHistory;
    const float* const pLanes = Lanes();
    if (pIn != pBlock)
        std::memcpy(pBlock, pIn, sizeof(float) * nFrames);
    int32_t nPos = m_nGroupPos;
    int32_t nReady = 0;  // m_afPeaks holds the block's outputs up to here
    for (int32_t i = 0; i < nFrames;) {
        const int32_t nCount = std::min(kPeakGroupFrames - nPos, nFrames - i);
        const float* pX = pBlock + i;
        const float fPeak = AbsMax(pX, nCount);
        ch.fSamplePeak = std::max(ch.fSamplePeak, fPeak);
        ch.fGroupSample = std::max(ch.fGroupSample, fPeak);
        ch.fGroupTrue = std::max(ch.fGroupTrue, fPeak);
        if (fPeak >= m_fHighCode)
            CountClips(ch, pX, nCount);
        else
            ch.nClipRun = 0;
        if (m_nPhases > 0) {
            // No output here can exceed the bound; below both the true peak
            // and what the falling reading ends this group at, skipping them
            // changes no reading.
            bool bCompute = true;
            if (m_bSkip) {
                const float fWindow = std::max(fPeak, ch.fRecent);
                const double dFloor =
                    std::min<double>(std::max(ch.fInterpolatedPeak, ch.fSamplePeak),
                                     std::max<double>(ch.dHeldTrue * m_dGroupFall, ch.fGroupTrue));
                bCompute = static_cast<double>(fWindow * m_fBound) > dFloor;
            }
            if (bCompute) {
                float fTrue = 0;
                if (m_level == SimdLevel::kPlain) {
                    fTrue = PlainKernel(pX, nCount, m_aafCoef, m_nPhases);
                    m_nInterpolated += nCount;
                } else {
                    if (i + nCount > nReady) {
                        // This group and the next few whole ones: the skipping
                        // serves in long stretches, so a run seldom computes in vain.
                        const int32_t nRun =
                            nCount + std::min(nFrames - i - nCount, (kPeakRunGroups - 1) * kPeakGroupFrames);
                        m_pFolded(pX, nRun, pLanes, m_afPeaks + i);
                        m_nInterpolated += nRun;
                        nReady = i + nRun;
                    }
                    fTrue = AbsMax(m_afPeaks + i, nCount);
                }
                ch.fInterpolatedPeak = std::max(ch.fInterpolatedPeak, fTrue);
                ch.fGroupTrue = std::max(ch.fGroupTrue, fTrue);
            }
        }
        // The window's history: this stretch covers it when long enough.
        ch.fRecent = nCount >= kHistory ? fPeak : std::max(ch.fRecent, fPeak);
        nPos += nCount;
        i += nCount;
        if (nPos == kPeakGroupFrames) {
            ch.dHeldSample = std::max(ch.dHeldSample * m_dGroupFall, static_cast<double>(ch.fGroupSample));
            ch.dHeldTrue = std::max(ch.dHeldTrue * m_dGroupFall, static_cast<double>(ch.fGroupTrue));
            if (ch.dHeldSample < kNoReading)
                ch.dHeldSample = 0;
            if (ch.dHeldTrue < kNoReading)
                ch.dHeldTrue = 0;
            ch.fGroupSample = 0;
            ch.fGroupTrue = 0;
            nPos = 0;
        }
    }
    std::memmove(ch.afSamples, ch.afSamples + nFrames, sizeof(float) * kHistory);
}

void CPeakMeter::CountClips(Channel& ch, const float* pX, int32_t nCount) const noexcept
{
    for (int32_t i = 0; i < nCount; ++i) {
        if (pX[i] >= m_fHighCode || pX[i] <= -1.0f) {
            if (++ch.nClipRun == kClipRun)
                ++ch.nClipCount;
        } else {
            ch.nClipRun = 0;
        }
    }
}

double CPeakMeter::SamplePeak(int32_t nChannel) const noexcept
{
    if (nChannel < 0 || nChannel >= m_nChannels)
        return 0;
    return m_aChannels[nChannel].fSamplePeak;
}

double CPeakMeter::TruePeak(int32_t nChannel) const noexcept
{
    if (nChannel < 0 || nChannel >= m_nChannels)
        return 0;
    const Channel& ch = m_aChannels[nChannel];
    return std::max(ch.fInterpolatedPeak, ch.fSamplePeak);
}

int32_t CPeakMeter::ClipCount(int32_t nChannel) const noexcept
{
    if (nChannel < 0 || nChannel >= m_nChannels)
        return 0;
    return m_aChannels[nChannel].nClipCount;
}

double CPeakMeter::Held(double dHeld, float fGroup) const noexcept
{
    return std::max(dHeld * m_adFallBy[m_nGroupPos], static_cast<double>(fGroup));
}

double CPeakMeter::Level(int32_t nMode, int32_t nChannel) const noexcept
{
    if (nChannel < 0 || nChannel >= m_nChannels)
        return 0;
    const Channel& ch = m_aChannels[nChannel];
    if (nMode == kBallisticsSamplePeak)
        return Held(ch.dHeldSample, ch.fGroupSample);
    if (nMode == kBallisticsTruePeak)
        return Held(ch.dHeldTrue, ch.fGroupTrue);
    return 0;
}

double CPeakMeter::Decibels(double dLevel) noexcept
{
    return dLevel > 0 ? 20 * std::log10(dLevel) : -HUGE_VAL;
}

double CPeakMeter::Reading_dB(int32_t nMode, int32_t nChannel) const noexcept
{
    return Decibels(Level(nMode, nChannel));
}

}  // namespace qz
