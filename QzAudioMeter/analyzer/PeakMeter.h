// CPeakMeter: the peaks of each channel since the last reset (sample peak,
// true peak over the 4x / 2x oversampled signal), the clip events, and the
// falling peak readings of the sample and the oversampled signal.
//
// Fixed in size, allocates nothing; every reading is a function of the
// samples since the last Reset alone, however they were cut into blocks.
//
// True peak: below 96 kHz the signal is oversampled 4x, from 96 up to
// 192 kHz 2x, above that not at all. The interpolator is a Kaiser-windowed
// sinc (beta 5, cut-off at the input's Nyquist frequency) of 16 input taps
// per output phase, each phase scaled to unity gain at DC; one phase falls
// on the input samples themselves, so only the others are computed. Its
// error stays within 0.08 dB (4x) / 0.13 dB (2x) up to 0.4 fs; images of
// such signals lie 47 dB (4x) / 43 dB (2x) down.
//
// The falling readings (instant rise, 20 dB down in 1.7 s) fall on a grid of
// kPeakGroupFrames samples counted from the last reset; within a group the
// reading is the held value fallen by the samples so far or the group's own
// peak, whichever is higher.
#pragma once

#include <cstdint>

#include "AnalyzerFormat.h"
#include "SimdLevel.h"

namespace qz {

constexpr int32_t kPeakTaps = 16;                   // input samples per interpolated output
constexpr int32_t kPeakMaxPhases = 3;               // interpolated phases per input sample (4x: 3, 2x: 1)
constexpr int32_t kPeakFoldedTaps = kPeakTaps / 2;  // the symmetric filter folded in half
constexpr int32_t kPeakGroupFrames = 32;            // the falling readings' grid
constexpr int32_t kPeakCoefLanes = 8;               // a folded coefficient repeated for a vector

class CPeakMeter {
public:
    CPeakMeter() noexcept;
    // Not copied: the kernels' coefficients sit at an address-dependent place.
    CPeakMeter(const CPeakMeter&) = delete;
    CPeakMeter& operator=(const CPeakMeter&) = delete;

    // Sets rate and channel count, resets. fHighCode: the highest positive sample value as decoded
    // (32767/32768.f for 16-bit, 8388607/8388608.f for 24-bit, float(2147483647/2147483648.0) for 32-bit
    // integers); integers also clip at exactly -1.0f (the lowest code). bFloat: float formats clip at |x|
    // >= 1.0.
    void Configure(int32_t nSampleRate, int32_t nChannels, float fHighCode, bool bFloat) noexcept;
    void Reset() noexcept;
    // One planar block: ppChannels[c][0 .. nFrames), 0 < nFrames <= kAnalyzerBlockFrames, finite values only.
    void Process(const float* const* ppChannels, int32_t nFrames) noexcept;
    // Where a channel's block may be written before Process (then given as
    // its ppChannels[c]), saving the copy into the meter: kAnalyzerBlockFrames
    // floats. The block stays whole through Process and until the next one.
    float* Block(int32_t nChannel) noexcept { return m_aChannels[nChannel].afSamples + kHistory; }

    double SamplePeak(int32_t nChannel) const noexcept;  // linear, max since reset, 0 none
    double TruePeak(int32_t nChannel) const noexcept;    // linear, never below SamplePeak
    int32_t ClipCount(int32_t nChannel) const noexcept;
    double Reading_dB(int32_t nMode /* 1 or 2 */, int32_t nChannel) const noexcept;  // -HUGE_VAL none
    // The same reading linear (0 none), and its conversion: Reading_dB is
    // Decibels(Level), so a writer can publish levels and leave the
    // logarithms to its readers.
    double Level(int32_t nMode /* 1 or 2 */, int32_t nChannel) const noexcept;
    static double Decibels(double dLevel) noexcept;

    // Tests and benchmarks: the interpolation kernel. kPlain is the reference:
    // scalar, every output computed. The others skip a stretch of outputs
    // where a bound proves it cannot raise a reading. Returns false (and
    // changes nothing) for a level the processor lacks. Configure picks the
    // best level.
    bool SelectKernel(SimdLevel level) noexcept;
    // The number of input samples whose interpolated outputs were computed
    // since the last reset (tests see the skipping serve).
    int64_t InterpolatedSamples() const noexcept { return m_nInterpolated; }

private:
    static constexpr int32_t kHistory = kPeakTaps - 1;
    static constexpr int32_t kPad = 16;  // a kernel's last vectors may read past the block

    struct Channel {
        float afSamples[kHistory + kAnalyzerBlockFrames + kPad];  // the filter's history, then the block
        float fSamplePeak;
        float fInterpolatedPeak;  // of the computed phases only
        float fGroupSample;       // the current group's peaks
        float fGroupTrue;
        float fRecent;       // no less than the largest |x| of the last kHistory samples
        double dHeldSample;  // the readings at the last group boundary
        double dHeldTrue;
        int32_t nClipRun;
        int32_t nClipCount;
    };
    using FoldedKernel = void (*)(const float* pX, int32_t nCount, const float* pLanes, float* pPeaks);
    static constexpr int32_t kPeakRunGroups = 4;  // groups a SIMD kernel call computes at most

    void ProcessChannel(Channel& ch, const float* pIn, int32_t nFrames) noexcept;
    void CountClips(Channel& ch, const float* pX, int32_t nCount) const noexcept;
    double Held(double dHeld, float fGroup) const noexcept;

    Channel m_aChannels[kAnalyzerMaxChannels];
    float
        m_afPeaks[kAnalyzerBlockFrames + kPad];  // the SIMD kernels' outputs for the current channel's block
    float m_aafCoef[kPeakMaxPhases][kPeakTaps];  // [phase][k]: the weight of x[n - k]
    // The SIMD kernels' form of it: [phase][k][lane], each folded coefficient
    // (the half-sample phase's, then its neighbours' sums and differences)
    // repeated across a vector, from Lanes() on: the first vector boundary
    // in the store (a vector read across a cache line costs two), since the
    // object has only the heap's alignment.
    static constexpr int32_t kLaneCount = kPeakMaxPhases * kPeakFoldedTaps * kPeakCoefLanes;
    float m_afLaneStore[kLaneCount + kPeakCoefLanes - 1];
    float* Lanes() noexcept;
    int32_t m_nPhases = 0;
    float m_fBound = 0;  // the largest phase's sum of |h|, with a margin for rounding
    FoldedKernel m_pFolded = nullptr;
    SimdLevel m_level = SimdLevel::kPlain;
    bool m_bSkip = false;
    double m_dFall = 1;                   // per sample
    double m_dGroupFall = 1;              // per group
    double m_adFallBy[kPeakGroupFrames];  // m_dFall^n, n samples into a group
    int32_t m_nGroupPos = 0;              // samples into the current group, the same for every channel
    int32_t m_nChannels = 0;
    float m_fHighCode = 1;
    int64_t m_nInterpolated = 0;
};

}  // namespace qz
