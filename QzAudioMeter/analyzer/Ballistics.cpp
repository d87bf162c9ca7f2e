#include "Ballistics.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Magnitude.h"

namespace qz {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kGroupsPerSecond = 1000;
constexpr int32_t kPpmSpan = 8;  // the AVX2 kernel's finer grid within a group
constexpr double kRmsSeconds = 0.3;
constexpr double kSineRmsToPeak = 2.0;       // a sine's peak squared over its mean square
constexpr double kSineMeanToPeak = kPi / 2;  // a sine's peak over its rectified mean
constexpr double kNoReading = 1e-20;         // -400 dB: fallen this far is none

// A PPM type's time constants and return.
struct PpmTimes {
    double dAttackSeconds;
    double dIntegrateSeconds;
    double dReturn_dB;
    double dReturnSeconds;
};
// Fitted (rectified 5 kHz bursts against the steady reading) to Type I's
// 5 ms -2 dB and Type II's 10 / 5 / 1.5 / 0.5 ms -2 / -4 / -9 / -17 dB.
constexpr PpmTimes kPpmTimes[] = {
    {0.00135, 0.0003, 20.0, 1.7},  // Type I
    {0.0018, 0.030, 24.0, 2.8},    // Type II
};
constexpr int32_t kCalibrationHz = 1000;
constexpr double kCalibrationSeconds = 0.05;  // beyond 25 attack time constants

constexpr double kVuOvershoot = 0.0125;
constexpr double kVuRiseLevel = 0.99;
constexpr double kVuRiseSeconds = 0.3;
constexpr int32_t kBisections = 60;

// The unit step response of a second-order system of damping dZeta at the
// time dX / natural frequency.
double StepResponse(double dZeta, double dX) noexcept
{
    const double dRoot = std::sqrt(1 - dZeta * dZeta);
    return 1 - std::exp(-dZeta * dX) * (std::cos(dRoot * dX) + dZeta / dRoot * std::sin(dRoot * dX));
}

struct GroupStats {
    float fPeak;
    double dSumAbs;
    double dSumSquares;
};

// Lanes by the sample's index in the group, so that the sums are the same
// bits wherever the group's samples lie in memory: kMeasureSets sets of four
// lanes take the samples in turn, each set's sums a chain of its own (one
// chain would wait on the addition's latency at every vector). x86's eight
// registers hold two sets, x64's sixteen four.
#if defined(_M_X64) || defined(__x86_64__)
constexpr int32_t kMeasureSets = 4;
constexpr bool kMeasureAvx2 = false;
#else
constexpr int32_t kMeasureSets = 2;
constexpr bool kMeasureAvx2 = true;  // see MeasureAvx2
#endif
constexpr int32_t kMeasureStride = 4 * kMeasureSets;

// The sets' end: the vectors past the last whole stride, each in the next
// set, the sets joined, then the last samples one by one.
template <int32_t nSets>
GroupStats Finish(const float* pX,
                  int32_t i,
                  int32_t nCount,
                  __m128 vMax,
                  __m128* avSum,
                  __m128* avSquares) noexcept
{
    static_assert(nSets == 2 || nSets == 4, "two or four sets are joined");
    const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int32_t j = 0; i + 4 <= nCount; i += 4, ++j) {
        const __m128 vX = _mm_loadu_ps(pX + i);
        const __m128 vA = _mm_and_ps(vX, vAbs);
        vMax = _mm_max_ps(vMax, vA);
        avSum[j] = _mm_add_ps(avSum[j], vA);
        avSquares[j] = _mm_add_ps(avSquares[j], _mm_mul_ps(vX, vX));
    }
    const auto join = [](const __m128* av) {
        return nSets == 2 ? _mm_add_ps(av[0], av[1])
                          : _mm_add_ps(_mm_add_ps(av[0], av[1]), _mm_add_ps(av[2], av[3]));
    };
    float afMax[4];
    float afSum[4];
    float afSquares[4];
    _mm_storeu_ps(afMax, vMax);
    _mm_storeu_ps(afSum, join(avSum));
    _mm_storeu_ps(afSquares, join(avSquares));
    GroupStats stats = {
        std::max(std::max(afMax[0], afMax[1]), std::max(afMax[2], afMax[3])),
        (static_cast<double>(afSum[0]) + afSum[1]) + (static_cast<double>(afSum[2]) + afSum[3]),
        (static_cast<double>(afSquares[0]) + afSquares[1]) +
            (static_cast<double>(afSquares[2]) + afSquares[3])};
    for (; i < nCount; ++i) {
        const float fA = Magnitude(pX[i]);
        stats.fPeak = std::max(stats.fPeak, fA);
        stats.dSumAbs += fA;
        stats.dSumSquares += static_cast<double>(pX[i]) * pX[i];
    }
    return stats;
}

GroupStats Measure(const float* pX, int32_t nCount) noexcept
{
    const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 vMax = _mm_setzero_ps();
    __m128 avSum[kMeasureSets];
    __m128 avSquares[kMeasureSets];
    for (int32_t j = 0; j < kMeasureSets; ++j)
        avSum[j] = avSquares[j] = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + kMeasureStride <= nCount; i += kMeasureStride) {
        for (int32_t j = 0; j < kMeasureSets; ++j) {
            const __m128 vX = _mm_loadu_ps(pX + i + 4 * j);
            const __m128 vA = _mm_and_ps(vX, vAbs);
            vMax = _mm_max_ps(vMax, vA);
            avSum[j] = _mm_add_ps(avSum[j], vA);
            avSquares[j] = _mm_add_ps(avSquares[j], _mm_mul_ps(vX, vX));
        }
    }
    return Finish<kMeasureSets>(pX, i, nCount, vMax, avSum, avSquares);
}

// With AVX2 on x86: four sets as two 8-lane registers, the squares fused;
// the same lanes by index as four sets of four. (x64's registers hold the
// four sets already, and a call to a function compiled apart costs it more
// than the halved count of vectors saves.)
QZ_TARGET_AVX2_FMA GroupStats MeasureAvx2(const float* pX, int32_t nCount) noexcept
{
    constexpr int32_t kStride = 16;
    const __m256 vAbs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 vMax = _mm256_setzero_ps();
    __m256 vSumLow = _mm256_setzero_ps(), vSumHigh = _mm256_setzero_ps();
    __m256 vSquaresLow = _mm256_setzero_ps(), vSquaresHigh = _mm256_setzero_ps();
    int32_t i = 0;
    for (; i + kStride <= nCount; i += kStride) {
        const __m256 vX0 = _mm256_loadu_ps(pX + i);
        const __m256 vX1 = _mm256_loadu_ps(pX + i + 8);
        const __m256 vA0 = _mm256_and_ps(vX0, vAbs);
        const __m256 vA1 = _mm256_and_ps(vX1, vAbs);
        vMax = _mm256_max_ps(vMax, _mm256_max_ps(vA0, vA1));
        vSumLow = _mm256_add_ps(vSumLow, vA0);
        vSumHigh = _mm256_add_ps(vSumHigh, vA1);
        vSquaresLow = _mm256_fmadd_ps(vX0, vX0, vSquaresLow);
        vSquaresHigh = _mm256_fmadd_ps(vX1, vX1, vSquaresHigh);
    }
    __m128 avSum[4] = {_mm256_castps256_ps128(vSumLow), _mm256_extractf128_ps(vSumLow, 1),
                       _mm256_castps256_ps128(vSumHigh), _mm256_extractf128_ps(vSumHigh, 1)};
    __m128 avSquares[4] = {_mm256_castps256_ps128(vSquaresLow), _mm256_extractf128_ps(vSquaresLow, 1),
                           _mm256_castps256_ps128(vSquaresHigh), _mm256_extractf128_ps(vSquaresHigh, 1)};
    const __m128 vMax4 = _mm_max_ps(_mm256_castps256_ps128(vMax), _mm256_extractf128_ps(vMax, 1));
    return Finish<4>(pX, i, nCount, vMax4, avSum, avSquares);
}

}  // namespace

CBallistics::CBallistics() noexcept : m_aChannels(), m_afSilence(), m_aPpm(), m_adVuStep(), m_adVuDrive()
{
    Configure(48000, 2);
}

void CBallistics::Configure(int32_t nSampleRate, int32_t nChannels) noexcept
{
    nSampleRate = std::clamp(nSampleRate, kAnalyzerMinSampleRate, kAnalyzerMaxSampleRate);
    m_nChannels = std::clamp(nChannels, int32_t(0), kAnalyzerMaxChannels);
    m_bFma = BestSimdLevel() >= SimdLevel::kAvx2Fma;
    m_nGroupFrames =
        std::clamp((nSampleRate + kGroupsPerSecond / 2) / kGroupsPerSecond, int32_t(1), kMaxGroupFrames);
    const int32_t nGroup = m_nGroupFrames;
    m_nRmsGroups = std::clamp(static_cast<int32_t>(std::lround(kRmsSeconds * nSampleRate / nGroup)),
                              int32_t(1), kMaxRmsGroups);

    for (int32_t m = 0; m < kPpmModes; ++m) {
        const PpmTimes& times = kPpmTimes[m];
        PpmDesign& d = m_aPpm[m];
        d.dAttack = 1 - std::exp(-1 / (times.dAttackSeconds * nSampleRate));
        d.dFall = std::pow(10.0, -times.dReturn_dB / 20 / (times.dReturnSeconds * nSampleRate));
        d.dFallCharge = d.dFall * (1 - d.dAttack);
        d.dIntegrate = 1 - std::exp(-1 / (times.dIntegrateSeconds * nSampleRate));
        d.dGroupFall = std::pow(d.dFall, nGroup);
        d.dGroupKeep = std::pow(1 - d.dIntegrate, nGroup);
        // The integrator after G samples of a peak stage falling from 1:
        // sum over k = 1..G of a (1 - a)^(G - k) fall^k.
        double dDrive = 0;
        for (int32_t k = 1; k <= nGroup; ++k)
            dDrive = dDrive * (1 - d.dIntegrate) + d.dIntegrate * std::pow(d.dFall, k);
        d.dGroupDrive = dDrive;
        d.dSpanFall = std::pow(d.dFall, kPpmSpan);
        d.dSpanKeep = std::pow(1 - d.dIntegrate, kPpmSpan);
        dDrive = 0;
        for (int32_t k = 1; k <= kPpmSpan; ++k)
            dDrive = dDrive * (1 - d.dIntegrate) + d.dIntegrate * std::pow(d.dFall, k);
        d.dSpanDrive = dDrive;
        // The peak stage's mean over the last period of a full-scale sine
        // (the integrator's steady output).
        const int32_t nSamples = static_cast<int32_t>(kCalibrationSeconds * nSampleRate);
        const int32_t nPeriod = nSampleRate / kCalibrationHz;
        double dPeak = 0;
        double dMean = 0;
        for (int32_t i = 0; i < nSamples; ++i) {
            const double dR = std::fabs(std::sin(2 * kPi * kCalibrationHz * i / nSampleRate));
            dPeak = std::max(dPeak * d.dFall, dPeak * d.dFallCharge + dR * d.dAttack);
            if (i >= nSamples - nPeriod)
                dMean += dPeak;
        }
        d.dGain = nPeriod / dMean;
    }

    // VU: damping from the overshoot, natural frequency from the rise time.
    const double dLogOvershoot = std::log(kVuOvershoot);
    const double dZeta = -dLogOvershoot / std::sqrt(kPi * kPi + dLogOvershoot * dLogOvershoot);
    const double dRoot = std::sqrt(1 - dZeta * dZeta);
    double dLow = 0;
    double dHigh = kPi / dRoot;  // the first peak: the response rises until then
    for (int32_t i = 0; i < kBisections; ++i) {
        const double dMid = (dLow + dHigh) / 2;
        (StepResponse(dZeta, dMid) < kVuRiseLevel ? dLow : dHigh) = dMid;
    }
    const double dOmega = dHigh / kVuRiseSeconds;
    // Exact over a group with its input held (y'' + 2 zeta w y' + w^2 y = w^2 u).
    const double dT = static_cast<double>(nGroup) / nSampleRate;
    const double dSigma = dZeta * dOmega;
    const double dOmegaD = dOmega * dRoot;
    const double dDecay = std::exp(-dSigma * dT);
    const double dCos = std::cos(dOmegaD * dT);
    const double dSin = std::sin(dOmegaD * dT);
    m_adVuStep[0][0] = dDecay * (dCos + dSigma / dOmegaD * dSin);
    m_adVuStep[0][1] = dDecay * dSin / dOmegaD;
    m_adVuStep[1][0] = -dDecay * dOmega * dOmega / dOmegaD * dSin;
    m_adVuStep[1][1] = dDecay * (dCos - dSigma / dOmegaD * dSin);
    m_adVuDrive[0] = 1 - m_adVuStep[1][1] - 2 * dSigma * m_adVuStep[0][1];
    m_adVuDrive[1] = dOmega * dOmega * m_adVuStep[0][1];
    Reset();
}

void CBallistics::Reset() noexcept
{
    std::memset(m_aChannels, 0, sizeof(m_aChannels));
    m_nRmsNext = 0;
    m_nPending = 0;
}

void CBallistics::Process(const float* const* ppChannels, int32_t nFrames) noexcept
{
    const int32_t nGroup = m_nGroupFrames;
    const float* apX[kAnalyzerMaxChannels] = {};
    int32_t i = 0;
    if (m_nPending > 0) {
        const int32_t nTake = std::min(nGroup - m_nPending, nFrames);
        for (int32_t c = 0; c < m_nChannels; ++c)
            std::memcpy(m_aChannels[c].afPending + m_nPending, ppChannels[c], sizeof(float) * nTake);
        m_nPending += nTake;
        i = nTake;
        if (m_nPending < nGroup)
            return;
        for (int32_t c = 0; c < m_nChannels; ++c)
            apX[c] = m_aChannels[c].afPending;
        ProcessGroup(apX);
        m_nPending = 0;
    }
    for (; nFrames - i >= nGroup; i += nGroup) {
        for (int32_t c = 0; c < m_nChannels; ++c)
            apX[c] = ppChannels[c] + i;
        ProcessGroup(apX);
    }
    if (i < nFrames) {
        for (int32_t c = 0; c < m_nChannels; ++c)
            std::memcpy(m_aChannels[c].afPending, ppChannels[c] + i, sizeof(float) * (nFrames - i));
        m_nPending = nFrames - i;
    }
}

void CBallistics::ProcessGroup(const float* const* apX) noexcept
{
    // Channels whose PPMs need the group sample by sample, taken together
    // after the others.
    int32_t anSampled[kAnalyzerMaxChannels];
    uint32_t anNeeds[kAnalyzerMaxChannels];
    double aadStepPeak[kAnalyzerMaxChannels][kPpmModes];
    double aadStepPpm[kAnalyzerMaxChannels][kPpmModes];
    int32_t nSampled = 0;
    for (int32_t c = 0; c < m_nChannels; ++c) {
        Channel& ch = m_aChannels[c];
        const GroupStats stats =
            kMeasureAvx2 && m_bFma ? MeasureAvx2(apX[c], m_nGroupFrames) : Measure(apX[c], m_nGroupFrames);

        // PPM: a group whose peak stays under the falling peak stage is one
        // step for both stages.
        uint32_t nNeeds = 0;
        for (int32_t m = 0; m < kPpmModes; ++m) {
            const PpmDesign& d = m_aPpm[m];
            aadStepPeak[c][m] = ch.adPeak[m] * d.dGroupFall;
            aadStepPpm[c][m] = d.dGroupKeep * ch.adPpm[m] + d.dGroupDrive * ch.adPeak[m];
            if (m_bPlainPpm || stats.fPeak > aadStepPeak[c][m])
                nNeeds |= 1u << m;
        }
        anNeeds[c] = nNeeds;
        if (nNeeds)
            anSampled[nSampled++] = c;

        const double dInput = kSineMeanToPeak * stats.dSumAbs / m_nGroupFrames;
        const double dVu =
            m_adVuStep[0][0] * ch.dVu + m_adVuStep[0][1] * ch.dVuSlope + m_adVuDrive[0] * dInput;
        const double dSlope =
            m_adVuStep[1][0] * ch.dVu + m_adVuStep[1][1] * ch.dVuSlope + m_adVuDrive[1] * dInput;
        ch.dVu = Magnitude(dVu) < kNoReading ? 0 : dVu;
        ch.dVuSlope = Magnitude(dSlope) < kNoReading ? 0 : dSlope;

        // The running sum is summed afresh at every turn of the ring, so
        // that rounding cannot pile up.
        double& dOldest = ch.adSquares[m_nRmsNext];
        ch.dSquares += stats.dSumSquares - dOldest;
        dOldest = stats.dSumSquares;
        if (m_nRmsNext == m_nRmsGroups - 1) {
            double dSum = 0;
            for (int32_t g = 0; g < m_nRmsGroups; ++g)
                dSum += ch.adSquares[g];
            ch.dSquares = dSum;
        }
    }
    m_nRmsNext = (m_nRmsNext + 1) % m_nRmsGroups;

    const int32_t nBatch = m_bFma ? 2 * kPpmPairs : kPpmBatch;
    for (int32_t n = 0; n < nSampled; n += nBatch)
        PpmSamples(apX, anSampled + n, std::min(nBatch, nSampled - n));
    for (int32_t c = 0; c < m_nChannels; ++c) {
        Channel& ch = m_aChannels[c];
        for (int32_t m = 0; m < kPpmModes; ++m) {
            if (!(anNeeds[c] & (1u << m))) {
                ch.adPeak[m] = aadStepPeak[c][m];
                ch.adPpm[m] = aadStepPpm[c][m];
            }
            if (ch.adPeak[m] < kNoReading)
                ch.adPeak[m] = 0;
            if (ch.adPpm[m] < kNoReading)
                ch.adPpm[m] = 0;
        }
    }
}

namespace {

// Both PPMs of nCount channels through nFrames samples: a vector per
// channel holds its two PPMs, the channels' chains interleaved. The peak
// stage falls, or charges towards the rectified sample when that is
// higher: max(p f, p f (1 - a) + a r); the integrator follows it.
struct PpmVectors {
    double adFall[2];
    double adFallCharge[2];
    double adAttack[2];
    double adKeep[2];
    double adIntegrate[2];
    double adSpanFall[2];  // the AVX2 kernel's spans taken in one step
    double adSpanKeep[2];
    double adSpanDrive[2];
    bool bSpans;
};

template <int32_t nCount>
void PpmSse2(const float* const* apIn,
             double* const* apPeak,
             double* const* apPpm,
             int32_t nFrames,
             const PpmVectors& k) noexcept
{
    const __m128d vFall = _mm_loadu_pd(k.adFall);
    const __m128d vFallCharge = _mm_loadu_pd(k.adFallCharge);
    const __m128d vAttack = _mm_loadu_pd(k.adAttack);
    const __m128d vKeep = _mm_loadu_pd(k.adKeep);
    const __m128d vIntegrate = _mm_loadu_pd(k.adIntegrate);
    __m128d avPeak[nCount];
    __m128d avPpm[nCount];
    for (int32_t j = 0; j < nCount; ++j) {
        avPeak[j] = _mm_loadu_pd(apPeak[j]);
        avPpm[j] = _mm_loadu_pd(apPpm[j]);
    }
    for (int32_t i = 0; i < nFrames; ++i) {
        for (int32_t j = 0; j < nCount; ++j) {
            const __m128d vR = _mm_set1_pd(Magnitude(static_cast<double>(apIn[j][i])));
            avPeak[j] = _mm_max_pd(_mm_mul_pd(avPeak[j], vFall),
                                   _mm_add_pd(_mm_mul_pd(avPeak[j], vFallCharge), _mm_mul_pd(vR, vAttack)));
            avPpm[j] = _mm_add_pd(_mm_mul_pd(avPpm[j], vKeep), _mm_mul_pd(avPeak[j], vIntegrate));
        }
    }
    for (int32_t j = 0; j < nCount; ++j) {
        _mm_storeu_pd(apPeak[j], avPeak[j]);
        _mm_storeu_pd(apPpm[j], avPpm[j]);
    }
}

// The same with fused multiply-adds (a shorter chain per sample) on AVX2, a
// register per pair of channels (lanes: the first channel's Type I and Type
// II, then the second's), so that up to eight channels take one pass.
QZ_TARGET_AVX2_FMA inline __m256d JoinPd(__m128d lo, __m128d hi) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

// A lane whose span of kPpmSpan samples peaks under its falling peak stage
// takes the span in one step (the group's rule on a finer grid), each lane
// by its own samples alone; the spans where any lane rises are taken sample
// by sample, the other lanes then keeping their one step.
QZ_TARGET_AVX2_FMA inline __m256d SpanPeaks(const float* p0, const float* p1, int32_t i) noexcept
{
    const __m256 vAbs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 v0 = _mm256_and_ps(_mm256_loadu_ps(p0 + i), vAbs);
    const __m256 v1 = _mm256_and_ps(_mm256_loadu_ps(p1 + i), vAbs);
    const __m128 m0 = _mm_max_ps(_mm256_castps256_ps128(v0), _mm256_extractf128_ps(v0, 1));
    const __m128 m1 = _mm_max_ps(_mm256_castps256_ps128(v1), _mm256_extractf128_ps(v1, 1));
    __m128 m = _mm_max_ps(_mm_unpacklo_ps(m0, m1), _mm_unpackhi_ps(m0, m1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));  // (max0, max1, ...)
    return _mm256_cvtps_pd(_mm_unpacklo_ps(m, m));
}

struct PpmLaneConstants {
    __m256d vAbs, vFall, vFallCharge, vAttack, vKeep, vIntegrate;
};

// Samples [nFrom, nTo) one by one.
template <int32_t nPairs>
QZ_TARGET_AVX2_FMA inline void PpmPairSamples(__m256d (&avPeak)[nPairs],
                                              __m256d (&avPpm)[nPairs],
                                              const float* const* apIn,
                                              int32_t nFrom,
                                              int32_t nTo,
                                              const PpmLaneConstants& c) noexcept
{
    for (int32_t i = nFrom; i < nTo; ++i) {
        for (int32_t j = 0; j < nPairs; ++j) {
            // (x0, x1) to (|x0|, |x0|, |x1|, |x1|) in doubles.
            const __m128 vPair =
                _mm_unpacklo_ps(_mm_load_ss(apIn[2 * j] + i), _mm_load_ss(apIn[2 * j + 1] + i));
            const __m256d vR = _mm256_and_pd(_mm256_cvtps_pd(_mm_unpacklo_ps(vPair, vPair)), c.vAbs);
            avPeak[j] =
                _mm256_max_pd(_mm256_mul_pd(avPeak[j], c.vFall),
                              _mm256_fmadd_pd(avPeak[j], c.vFallCharge, _mm256_mul_pd(vR, c.vAttack)));
            avPpm[j] = _mm256_fmadd_pd(avPpm[j], c.vKeep, _mm256_mul_pd(avPeak[j], c.vIntegrate));
        }
    }
}

template <int32_t nPairs>
QZ_TARGET_AVX2_FMA void PpmPairsFma(const float* const* apIn,
                                    double* const* apPeak,
                                    double* const* apPpm,
                                    int32_t nFrames,
                                    const PpmVectors& k) noexcept
{
    const __m256d vAbs = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d vFall = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adFall));
    const __m256d vFallCharge = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adFallCharge));
    const __m256d vAttack = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adAttack));
    const __m256d vKeep = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adKeep));
    const __m256d vIntegrate = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adIntegrate));
    __m256d avPeak[nPairs];
    __m256d avPpm[nPairs];
    for (int32_t j = 0; j < nPairs; ++j) {
        avPeak[j] = JoinPd(_mm_loadu_pd(apPeak[2 * j]), _mm_loadu_pd(apPeak[2 * j + 1]));
        avPpm[j] = JoinPd(_mm_loadu_pd(apPpm[2 * j]), _mm_loadu_pd(apPpm[2 * j + 1]));
    }
    const PpmLaneConstants c = {vAbs, vFall, vFallCharge, vAttack, vKeep, vIntegrate};
    int32_t i = 0;
    if (k.bSpans) {
        const __m256d vSpanFall = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adSpanFall));
        const __m256d vSpanKeep = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adSpanKeep));
        const __m256d vSpanDrive = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(k.adSpanDrive));
        for (; i + kPpmSpan <= nFrames; i += kPpmSpan) {
            __m256d avStepPeak[nPairs];
            __m256d avStepPpm[nPairs];
            __m256d avRise[nPairs];
            int32_t nRise = 0;
            for (int32_t j = 0; j < nPairs; ++j) {
                avStepPeak[j] = _mm256_mul_pd(avPeak[j], vSpanFall);
                avStepPpm[j] =
                    _mm256_add_pd(_mm256_mul_pd(vSpanKeep, avPpm[j]), _mm256_mul_pd(vSpanDrive, avPeak[j]));
                avRise[j] =
                    _mm256_cmp_pd(SpanPeaks(apIn[2 * j], apIn[2 * j + 1], i), avStepPeak[j], _CMP_GT_OQ);
                nRise |= _mm256_movemask_pd(avRise[j]);
            }
            if (nRise != 0)
                PpmPairSamples<nPairs>(avPeak, avPpm, apIn, i, i + kPpmSpan, c);
            for (int32_t j = 0; j < nPairs; ++j) {
                avPeak[j] = _mm256_blendv_pd(avStepPeak[j], avPeak[j], avRise[j]);
                avPpm[j] = _mm256_blendv_pd(avStepPpm[j], avPpm[j], avRise[j]);
            }
        }
    }
    PpmPairSamples<nPairs>(avPeak, avPpm, apIn, i, nFrames, c);
    for (int32_t j = 0; j < nPairs; ++j) {
        _mm_storeu_pd(apPeak[2 * j], _mm256_castpd256_pd128(avPeak[j]));
        _mm_storeu_pd(apPeak[2 * j + 1], _mm256_extractf128_pd(avPeak[j], 1));
        _mm_storeu_pd(apPpm[2 * j], _mm256_castpd256_pd128(avPpm[j]));
        _mm_storeu_pd(apPpm[2 * j + 1], _mm256_extractf128_pd(avPpm[j], 1));
    }
}

using PpmKernel = void (*)(const float* const*, double* const*, double* const*, int32_t, const PpmVectors&);
#if defined(_M_X64) || defined(__x86_64__)
const PpmKernel kPpmPairsFma[] = {PpmPairsFma<1>, PpmPairsFma<2>, PpmPairsFma<3>, PpmPairsFma<4>};
#else
const PpmKernel kPpmPairsFma[] = {PpmPairsFma<1>, PpmPairsFma<2>};
#endif
const PpmKernel kPpmSse2[] = {PpmSse2<1>, PpmSse2<2>, PpmSse2<3>, PpmSse2<4>};

}  // namespace

void CBallistics::PpmSamples(const float* const* apX, const int32_t* anChannels, int32_t nCount) noexcept
{
    static_assert(sizeof(kPpmSse2) / sizeof(kPpmSse2[0]) == kPpmBatch, "one kernel per batch size");
    static_assert(sizeof(kPpmPairsFma) / sizeof(kPpmPairsFma[0]) == kPpmPairs, "one kernel per pair count");
    PpmVectors k;
    for (int32_t m = 0; m < kPpmModes; ++m) {
        k.adFall[m] = m_aPpm[m].dFall;
        k.adFallCharge[m] = m_aPpm[m].dFallCharge;
        k.adAttack[m] = m_aPpm[m].dAttack;
        k.adKeep[m] = 1 - m_aPpm[m].dIntegrate;
        k.adIntegrate[m] = m_aPpm[m].dIntegrate;
        k.adSpanFall[m] = m_aPpm[m].dSpanFall;
        k.adSpanKeep[m] = m_aPpm[m].dSpanKeep;
        k.adSpanDrive[m] = m_aPpm[m].dSpanDrive;
    }
    k.bSpans = !m_bPlainPpm;
    constexpr int32_t nMost = 2 * kPpmPairs > kPpmBatch ? 2 * kPpmPairs : kPpmBatch;
    // An odd channel's partner in a pair: silence into a state nobody reads.
    double aadSpare[2][kPpmModes] = {};
    const float* apIn[nMost];
    double* apPeak[nMost];
    double* apPpm[nMost];
    for (int32_t j = 0; j < nMost; ++j) {
        const bool bPresent = j < nCount;
        apIn[j] = bPresent ? apX[anChannels[j]] : m_afSilence;
        apPeak[j] = bPresent ? m_aChannels[anChannels[j]].adPeak : aadSpare[0];
        apPpm[j] = bPresent ? m_aChannels[anChannels[j]].adPpm : aadSpare[1];
    }
    if (m_bFma)
        kPpmPairsFma[(nCount + 1) / 2 - 1](apIn, apPeak, apPpm, m_nGroupFrames, k);
    else
        kPpmSse2[nCount - 1](apIn, apPeak, apPpm, m_nGroupFrames, k);
}

double CBallistics::Level(int32_t nMode, int32_t nChannel) const noexcept
{
    if (nChannel < 0 || nChannel >= m_nChannels)
        return 0;
    const Channel& ch = m_aChannels[nChannel];
    double dLevel = 0;
    if (nMode == kBallisticsPpmType1)
        dLevel = ch.adPpm[0] * m_aPpm[0].dGain;
    else if (nMode == kBallisticsPpmType2)
        dLevel = ch.adPpm[1] * m_aPpm[1].dGain;
    else if (nMode == kBallisticsVu)
        dLevel = ch.dVu;
    else if (nMode == kBallisticsRms)
        dLevel = std::sqrt(std::max(0.0, kSineRmsToPeak * ch.dSquares / (m_nRmsGroups * m_nGroupFrames)));
    return dLevel;
}

double CBallistics::Decibels(double dLevel) noexcept
{
    return dLevel > kNoReading ? 20 * std::log10(dLevel) : -HUGE_VAL;
}

double CBallistics::Reading_dB(int32_t nMode, int32_t nChannel) const noexcept
{
    return Decibels(Level(nMode, nChannel));
}

}  // namespace qz
