// The K-weighting filter of ITU-R BS.1770-4 (a high shelf, then a high-pass)
// and the sum of squares of its output, per channel.
#pragma once

#include "AnalyzerFormat.h"

namespace qz {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The standard's two stages at 48 kHz as published.
extern const Biquad kKWeightingShelf48k;
extern const Biquad kKWeightingHighPass48k;

// The same stage for another rate. Each published biquad is taken back to
// its analog prototype by the bilinear transform prewarped at the stage's
// own pole frequency (K = tan(pi f0 / fs), K^2 = (1 + a1 + a2) / (1 - a1 +
// a2) at 48 kHz: 1681.97 Hz for the shelf, 38.135 Hz for the high-pass),
// then transformed forward with K for the new rate. At 48 kHz it gives the
// published coefficients back (to rounding).
Biquad RedesignForRate(const Biquad& at48k, int32_t nSampleRate) noexcept;

enum class KWeightingPath { kFastest, kSse2, kFma, kPlain };

// Both stages for up to kAnalyzerMaxChannels channels, in direct form I
// with double state (the high-pass's poles sit 0.005 from the unit circle).
//
// The SSE2 path runs two channels per register and two frames per turn of
// the recursion: the second frame's output is written in the two outputs
// before the first (y[n+1] = p[n+1] - a1 p[n] + (a1^2 - a2) y[n-1] + a1 a2
// y[n-2]), which halves the chain of dependent operations a frame waits
// on. Frames pair from the start of each 10 ms step, so which formula a frame
// gets depends on its place in the samples alone, never on how the calls cut
// them: a pair cut by a call waits, one frame held, for the next call. The
// FMA path does the same operations with fused multiply-adds, on two channel
// pairs a register (stereo: a pair's shelf beside an earlier pair's
// high-pass), and with AVX-512 on four pairs (five to eight channels).
class CKWeighting {
public:
    void Configure(int32_t nSampleRate, int32_t nChannels) noexcept;
    void Reset() noexcept;
    // Filters ppChannels[c][0 .. nFrames) and adds each output's square to
    // pdSumSquares[c] (an array of kAnalyzerMaxChannels), the whole step's
    // once it ends (the fast paths keep two sums, by a frame's place in its
    // pair). bStepEnds: the frames close a step, nothing may stay held.
    // Configure picks the fastest path.
    void Process(const float* const* ppChannels,
                 int32_t nFrames,
                 double* pdSumSquares,
                 bool bStepEnds) noexcept;
    // The plain filter, frame by frame: the reference the SSE2 path is
    // tested against. Use one or the other from a reset on.
    void ProcessPlain(const float* const* ppChannels, int32_t nFrames, double* pdSumSquares) noexcept;
    // Which path Process takes: the fastest the processor offers (fused
    // multiply-adds with AVX2 and FMA, else SSE2), or one named for tests
    // and benchmarks. The paths round differently, so a run keeps one from
    // the reset on; SetPath resets.
    void SetPath(KWeightingPath path) noexcept;
    KWeightingPath Path() const noexcept { return m_path; }
    // Ends the decaying tail after the input fell silent: state below -400 dB
    // (far under the quietest 32-bit code) becomes 0, so silence reads as
    // silence and the state never reaches the slow subnormal range. Called at
    // the end of a step (fixed sample positions, nothing held), so it keeps
    // the readings independent of calls.
    void SettleTail() noexcept;

private:
    Biquad m_shelf = kKWeightingShelf48k;
    Biquad m_highPass = kKWeightingHighPass48k;
    int32_t m_nChannels = 0;
    KWeightingPath m_path = KWeightingPath::kSse2;
    bool m_bOctets = false;  // the FMA path takes four pairs at once (AVX-512)
    // Per channel: the last two inputs, shelf outputs and high-pass outputs.
    double m_adX1[kAnalyzerMaxChannels] = {}, m_adX2[kAnalyzerMaxChannels] = {};
    double m_adU1[kAnalyzerMaxChannels] = {}, m_adU2[kAnalyzerMaxChannels] = {};
    double m_adV1[kAnalyzerMaxChannels] = {}, m_adV2[kAnalyzerMaxChannels] = {};
    // The fast paths' sum of the squares of the pairs' second frames this
    // step, added to the caller's sum when the step ends.
    double m_adOddSum[kAnalyzerMaxChannels] = {};
    // The first frame of a pair a call cut.
    bool m_bHeld = false;
    float m_afHeld[kAnalyzerMaxChannels] = {};
};

}  // namespace qz
