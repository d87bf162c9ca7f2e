// The analyzer's peak meter and ballistics, tested directly on synthesized
// signals: true peak (EBU Tech 3341 cases 15-19), sample peak, clip events,
// the falling readings, the PPM / VU / RMS figures, and that the readings
// depend on the samples only, not on how they were cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/Ballistics.h"
#include "analyzer/PeakMeter.h"

namespace {

using qz::CBallistics;
using qz::CPeakMeter;
using qz::SimdLevel;
using Signal = std::vector<float>;

constexpr double kPi = 3.14159265358979323846;

double Db(double dLinear)
{
    return 20 * std::log10(dLinear);
}

Signal Sine(int32_t nRate, double dHz, double dSeconds, double dAmplitude, double dPhaseDeg = 0)
{
    Signal s(static_cast<size_t>(std::lround(dSeconds * nRate)));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(dAmplitude * std::sin(2 * kPi * dHz * i / nRate + dPhaseDeg * kPi / 180));
    return s;
}

// A steady sine's peaks without its onset's: an abrupt start overshoots in
// any band-limited interpolation.
Signal FadedIn(Signal s, int32_t nRate)
{
    const size_t nFade = static_cast<size_t>(0.02 * nRate);
    for (size_t i = 0; i < nFade && i < s.size(); ++i)
        s[i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / nFade));
    return s;
}

Signal Silence(int32_t nRate, double dSeconds)
{
    return Signal(static_cast<size_t>(std::lround(dSeconds * nRate)), 0.0f);
}

Signal Concat(std::initializer_list<Signal> parts)
{
    Signal s;
    for (const Signal& p : parts)
        s.insert(s.end(), p.begin(), p.end());
    return s;
}

// Noise, tone bursts, a sweep up to near Nyquist, impulses and level steps:
// a signal whose peaks sit everywhere between and on the samples.
Signal Varied(int32_t nRate, double dSeconds, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    std::normal_distribution<double> noise(0.0, 1.0);
    Signal s(static_cast<size_t>(dSeconds * nRate));
    double dPhase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / nRate;
        const double dLevel = std::pow(10.0, -((static_cast<int>(t * 7) * 13) % 60) / 20.0);
        const double dHz = 20 + (0.45 * nRate - 20) * std::fmod(t * 0.9, 1.0);
        dPhase += 2 * kPi * dHz / nRate;
        double x = 0.3 * noise(rng) * dLevel + 0.6 * std::sin(dPhase) * dLevel;
        if (i % 9973 == 0)
            x = (i / 9973) % 2 ? -0.97 : 0.97;
        s[i] = static_cast<float>(std::clamp(x, -1.2, 1.2));
    }
    return s;
}

// Feeds the same signal to every channel in blocks of the sizes given, in
// turn (and again from the first); calls pfnAfter after each block.
template <class Stage, class After>
void Feed(Stage& stage, const std::vector<Signal>& channels, const std::vector<int32_t>& cuts, After after)
{
    const size_t nTotal = channels[0].size();
    size_t nDone = 0;
    for (size_t n = 0; nDone < nTotal; ++n) {
        const int32_t nCount = static_cast<int32_t>(std::min<size_t>(cuts[n % cuts.size()], nTotal - nDone));
        const float* apChannels[qz::kAnalyzerMaxChannels] = {};
        for (size_t c = 0; c < channels.size(); ++c)
            apChannels[c] = channels[c].data() + nDone;
        stage.Process(apChannels, nCount);
        nDone += nCount;
        after(nDone);
    }
}
template <class Stage>
void Feed(Stage& stage, const Signal& s, const std::vector<int32_t>& cuts = {qz::kAnalyzerBlockFrames})
{
    Feed(stage, std::vector<Signal>{s}, cuts, [](size_t) {});
}

std::vector<SimdLevel> Kernels()
{
    std::vector<SimdLevel> levels = {SimdLevel::kPlain, SimdLevel::kSse2};
    for (SimdLevel level : {SimdLevel::kAvx2Fma, SimdLevel::kAvx512})
        if (qz::BestSimdLevel() >= level)
            levels.push_back(level);
    return levels;
}

const char* KernelName(SimdLevel level)
{
    switch (level) {
        case SimdLevel::kPlain:
            return "plain";
        case SimdLevel::kSse2:
            return "sse2";
        case SimdLevel::kAvx2Fma:
            return "avx2";
        default:
            return "avx512";
    }
}

// ---- true peak and sample peak

TEST(PeakMeter, TruePeakCasesOfTech3341)
{
    // Sines at fractions of the rate with their peaks between the samples
    // (cases 15-19; 19 has its sample peak at full scale). Above 192 kHz the
    // signal is not oversampled, so the true peak is the sample peak.
    struct Row {
        const char* name;
        int32_t rate;
        double fraction;  // of the rate
        double phaseDeg;
        double amplitude_dB;
        double truePeak_dB;
    };
    const double dQuarter45 = Db(std::sin(kPi / 4));
    const Row rows[] = {
        {"15", 48000, 0.25, 0, -6, -6},
        {"16", 48000, 0.25, 45, -6, -6},
        {"17", 48000, 1.0 / 6, 60, -6, -6},
        {"18", 48000, 0.125, 67.5, -6, -6},
        {"19", 48000, 0.25, 45, -dQuarter45, -dQuarter45},
        {"15", 44100, 0.25, 0, -6, -6},
        {"16", 44100, 0.25, 45, -6, -6},
        {"17", 44100, 1.0 / 6, 60, -6, -6},
        {"18", 44100, 0.125, 67.5, -6, -6},
        {"19", 44100, 0.25, 45, -dQuarter45, -dQuarter45},
        {"16 at 2x", 96000, 0.25, 45, -6, -6},
        {"16 at 2x", 192000, 0.25, 45, -6, -6},
        {"17 at 2x", 192000, 1.0 / 6, 60, -6, -6},
        {"16, none", 384000, 0.25, 45, -6, -6 + dQuarter45},
    };
    for (SimdLevel level : Kernels()) {
        for (const Row& r : rows) {
            CPeakMeter meter;
            meter.Configure(r.rate, 2, 1.0f, true);
            ASSERT_TRUE(meter.SelectKernel(level));
            const Signal s = FadedIn(
                Sine(r.rate, r.fraction * r.rate, 1.0, std::pow(10.0, r.amplitude_dB / 20), r.phaseDeg),
                r.rate);
            Feed(meter, std::vector<Signal>{s, s}, {480}, [](size_t) {});
            const std::string label =
                std::string("case ") + r.name + " at " + std::to_string(r.rate) + ", " + KernelName(level);
            for (int32_t c = 0; c < 2; ++c) {
                const double dTrue = Db(meter.TruePeak(c));
                EXPECT_LE(dTrue, r.truePeak_dB + 0.2) << label;
                EXPECT_GE(dTrue, r.truePeak_dB - 0.4) << label;
                EXPECT_GE(meter.TruePeak(c), meter.SamplePeak(c)) << label;
                // Mode 2 holds the oversampled peak like mode 1 the samples'.
                EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsTruePeak, c), dTrue, 0.01) << label;
                EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsSamplePeak, c), Db(meter.SamplePeak(c)), 0.01)
                    << label;
            }
        }
    }
}

TEST(PeakMeter, SamplePeakIsTheLargestMagnitudeAndBoundsTheTruePeak)
{
    // A lone negative impulse: its interpolated neighbours are all lower,
    // so the true peak is the sample peak itself, to the bit.
    for (int32_t nRate : {44100, 96000, 384000}) {
        CPeakMeter meter;
        meter.Configure(nRate, 1, 1.0f, true);
        Signal s = Silence(nRate, 0.01);
        s[100] = 0.25f;
        s[200] = -0.5f;
        s[201] = 0.125f;
        Feed(meter, s);
        EXPECT_EQ(meter.SamplePeak(0), 0.5) << nRate;
        EXPECT_EQ(meter.TruePeak(0), 0.5) << nRate;
        // Held through the peak's group, falling since.
        const size_t nFalling = s.size() - (201 / qz::kPeakGroupFrames + 1) * qz::kPeakGroupFrames;
        EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsSamplePeak, 0), Db(0.5) - 20.0 / 1.7 * nFalling / nRate,
                    1e-9)
            << nRate;
    }
    // Nothing fed, silence fed, channels past the count: none.
    CPeakMeter meter;
    meter.Configure(48000, 1, 1.0f, true);
    EXPECT_EQ(meter.Reading_dB(qz::kBallisticsTruePeak, 0), -HUGE_VAL);
    Feed(meter, Silence(48000, 0.1));
    EXPECT_EQ(meter.SamplePeak(0), 0.0);
    EXPECT_EQ(meter.TruePeak(0), 0.0);
    EXPECT_EQ(meter.Reading_dB(qz::kBallisticsSamplePeak, 0), -HUGE_VAL);
    EXPECT_EQ(meter.Reading_dB(qz::kBallisticsSamplePeak, 1), -HUGE_VAL);
}

// ---- clip events

TEST(PeakMeter, ClipEventsAreRunsOfThreeFullScaleSamples)
{
    const float fHigh16 = 32767 / 32768.f;
    const float fHigh24 = 8388607 / 8388608.f;
    struct Row {
        const char* name;
        float highCode;
        bool isFloat;
        Signal samples;
        int32_t events;
    };
    const Row rows[] = {
        {"float, 2", 1.0f, true, {0, 1, 1, 0, -1, -1, 0}, 0},
        {"float, 3", 1.0f, true, {0, 1, 1, 1, 0}, 1},
        {"float, 3 low", 1.0f, true, {-1, -1, -1}, 1},
        {"float, 3 mixed signs", 1.0f, true, {1, -1, 1, 0}, 1},
        {"float, over full scale", 1.0f, true, {1.5f, 1.0f, 2.0f}, 1},
        {"float, just under", 1.0f, true, {0.99999994f, 0.99999994f, 0.99999994f}, 0},
        {"float, 7 is one event", 1.0f, true, {1, 1, 1, 1, 1, 1, 1}, 1},
        {"float, two runs", 1.0f, true, {1, 1, 1, 0.5f, 1, 1, 1}, 2},
        {"int16, highest code", fHigh16, false, {fHigh16, fHigh16, fHigh16}, 1},
        {"int16, lowest code", fHigh16, false, {-1, -1, -1}, 1},
        {"int16, one above lowest", fHigh16, false, {-fHigh16, -fHigh16, -fHigh16}, 0},
        {"int16, one below highest", fHigh16, false, {32766 / 32768.f, 32766 / 32768.f, 32766 / 32768.f}, 0},
        {"int16, 2 high 1 low", fHigh16, false, {fHigh16, fHigh16, -1, 0}, 1},
        {"int24, highest code", fHigh24, false, {fHigh24, fHigh24, fHigh24}, 1},
        {"int24, 2", fHigh24, false, {fHigh24, fHigh24, 0, fHigh24}, 0},
    };
    for (const Row& r : rows) {
        // Whole, one sample per block, and every split into two blocks:
        // a run across blocks counts once.
        std::vector<std::vector<int32_t>> cutses = {{512}, {1}};
        for (int32_t n = 1; n < static_cast<int32_t>(r.samples.size()); ++n)
            cutses.push_back({n, 512});
        for (const auto& cuts : cutses) {
            CPeakMeter meter;
            meter.Configure(48000, 1, r.highCode, r.isFloat);
            Feed(meter, r.samples, cuts);
            EXPECT_EQ(meter.ClipCount(0), r.events) << r.name << ", first block " << cuts[0];
        }
    }
    // A run carried over blocks of silence' length counts once; Reset clears.
    CPeakMeter meter;
    meter.Configure(48000, 1, 1.0f, true);
    const Signal s = Concat({Silence(48000, 0.01), Signal(2000, 1.0f), Silence(48000, 0.01)});
    Feed(meter, s, {7, 512, 3});
    EXPECT_EQ(meter.ClipCount(0), 1);
    meter.Reset();
    EXPECT_EQ(meter.ClipCount(0), 0);
}

// ---- the falling readings

TEST(PeakMeter, ReadingsRiseAtOnceAndFallTwentyDbInOnePointSevenSeconds)
{
    for (int32_t nRate : {8000, 44100, 48000, 192000, 384000}) {
        CPeakMeter meter;
        meter.Configure(nRate, 1, 1.0f, true);
        // Rise: the block that brings a peak shows it.
        Signal burst = Silence(nRate, 0.02);
        burst.back() = 0.5f;
        Feed(meter, burst);
        EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsSamplePeak, 0), Db(0.5), 1e-9) << nRate;
        EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsTruePeak, 0), Db(0.5), 1e-9) << nRate;
        // Fall: 1.7 s later 20 dB down (within a group's hold).
        Feed(meter, Silence(nRate, 1.7));
        const double dGroupDb = 20.0 / 1.7 * qz::kPeakGroupFrames / nRate;
        for (int32_t nMode : {qz::kBallisticsSamplePeak, qz::kBallisticsTruePeak}) {
            const double dFallen = Db(0.5) - meter.Reading_dB(nMode, 0);
            EXPECT_GE(dFallen, 20 - dGroupDb - 1e-9) << nRate << " mode " << nMode;
            EXPECT_LE(dFallen, 20 + dGroupDb + 1e-9) << nRate << " mode " << nMode;
        }
    }
}

// ---- the skipping kernels against the plain path

TEST(PeakMeter, FastKernelsReadAsThePlainPath)
{
    for (int32_t nRate : {44100, 48000, 96000, 192000}) {
        const Signal s = Varied(nRate, 3.0, static_cast<uint32_t>(nRate));
        CPeakMeter plain;
        plain.Configure(nRate, 1, 1.0f, true);
        ASSERT_TRUE(plain.SelectKernel(SimdLevel::kPlain));
        std::vector<double> adTrue;
        std::vector<double> adMode2;
        Feed(plain, {s}, {480}, [&](size_t) {
            adTrue.push_back(plain.TruePeak(0));
            adMode2.push_back(plain.Reading_dB(qz::kBallisticsTruePeak, 0));
        });
        for (SimdLevel level : Kernels()) {
            if (level == SimdLevel::kPlain)
                continue;
            CPeakMeter fast;
            fast.Configure(nRate, 1, 1.0f, true);
            ASSERT_TRUE(fast.SelectKernel(level));
            size_t n = 0;
            Feed(fast, {s}, {480}, [&](size_t nDone) {
                ASSERT_NEAR(fast.TruePeak(0), adTrue[n], 1e-6 * adTrue[n]) << nRate << " at " << nDone;
                ASSERT_NEAR(fast.Reading_dB(qz::kBallisticsTruePeak, 0), adMode2[n], 1e-4)
                    << nRate << " at " << nDone;
                ++n;
            });
            // The bound served: quiet stretches after loud ones were skipped.
            EXPECT_LT(fast.InterpolatedSamples(), static_cast<int64_t>(s.size()) * 9 / 10)
                << nRate << ", " << KernelName(level);
            EXPECT_GT(fast.InterpolatedSamples(), 0) << nRate;
        }
        EXPECT_EQ(plain.InterpolatedSamples(), static_cast<int64_t>(s.size())) << nRate;
    }
}

// The AVX-512 kernel does the AVX2 kernel's operations on wider vectors:
// the same bits at every call, whatever the rate and the cuts.
TEST(PeakMeter, Avx512KernelGivesTheAvx2Bits)
{
    if (qz::BestSimdLevel() < SimdLevel::kAvx512) {
        std::printf("(no AVX-512 here: the AVX-512 kernel is not tested)\n");
        return;
    }
    for (int32_t nRate : {44100, 96000}) {
        const Signal s = Varied(nRate, 2.0, static_cast<uint32_t>(nRate) + 1);
        CPeakMeter avx2;
        CPeakMeter avx512;
        avx2.Configure(nRate, 1, 1.0f, true);
        avx512.Configure(nRate, 1, 1.0f, true);
        ASSERT_TRUE(avx2.SelectKernel(SimdLevel::kAvx2Fma));
        ASSERT_TRUE(avx512.SelectKernel(SimdLevel::kAvx512));
        std::vector<double> adTrue;
        std::vector<double> adMode2;
        const std::vector<int32_t> cuts = {31, 33, 1, 512, 64, 7};
        Feed(avx2, {s}, cuts, [&](size_t) {
            adTrue.push_back(avx2.TruePeak(0));
            adMode2.push_back(avx2.Level(qz::kBallisticsTruePeak, 0));
        });
        size_t n = 0;
        Feed(avx512, {s}, cuts, [&](size_t nDone) {
            ASSERT_EQ(avx512.TruePeak(0), adTrue[n]) << nRate << " at " << nDone;
            ASSERT_EQ(avx512.Level(qz::kBallisticsTruePeak, 0), adMode2[n]) << nRate << " at " << nDone;
            ++n;
        });
        EXPECT_EQ(avx512.InterpolatedSamples(), avx2.InterpolatedSamples()) << nRate;
    }
}

// ---- block cuts

const std::vector<std::vector<int32_t>> kCutPatterns = {{512},
                                                        {480},
                                                        {1},
                                                        {31, 33, 1, 512, 64, 7},
                                                        {100, 3, 250, 17}};

TEST(PeakMeter, ReadingsDependOnTheSamplesNotOnTheBlocks)
{
    for (int32_t nRate : {8000, 44100, 96000, 384000}) {
        const std::vector<Signal> channels = {Varied(nRate, 0.6, 1), Varied(nRate, 0.6, 2),
                                              Varied(nRate, 0.6, 3)};
        std::vector<double> adFirst;
        for (const auto& cuts : kCutPatterns) {
            CPeakMeter meter;
            meter.Configure(nRate, 3, 32767 / 32768.f, false);
            Feed(meter, channels, cuts, [](size_t) {});
            std::vector<double> ad;
            for (int32_t c = 0; c < 3; ++c) {
                ad.insert(ad.end(),
                          {meter.SamplePeak(c), meter.TruePeak(c), static_cast<double>(meter.ClipCount(c)),
                           meter.Reading_dB(qz::kBallisticsSamplePeak, c),
                           meter.Reading_dB(qz::kBallisticsTruePeak, c)});
            }
            if (adFirst.empty())
                adFirst = ad;
            for (size_t i = 0; i < ad.size(); ++i)
                EXPECT_EQ(ad[i], adFirst[i]) << nRate << " reading " << i << ", first block " << cuts[0];
        }
    }
}

TEST(Ballistics, ReadingsDependOnTheSamplesNotOnTheBlocks)
{
    for (int32_t nRate : {8000, 44100, 96000, 384000}) {
        const std::vector<Signal> channels = {Varied(nRate, 0.6, 4), Varied(nRate, 0.6, 5)};
        std::vector<double> adFirst;
        for (const auto& cuts : kCutPatterns) {
            CBallistics meter;
            meter.Configure(nRate, 2);
            Feed(meter, channels, cuts, [](size_t) {});
            std::vector<double> ad;
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t nMode = qz::kBallisticsPpmType1; nMode <= qz::kBallisticsRms; ++nMode)
                    ad.push_back(meter.Reading_dB(nMode, c));
            if (adFirst.empty())
                adFirst = ad;
            for (size_t i = 0; i < ad.size(); ++i)
                EXPECT_EQ(ad[i], adFirst[i]) << nRate << " reading " << i << ", first block " << cuts[0];
        }
    }
}

// ---- ballistics

// The highest reading of nMode while s plays, and after it until dTail
// seconds of silence.
double HighestReading(int32_t nRate, int32_t nMode, const Signal& s, double dTail = 0.5)
{
    CBallistics meter;
    meter.Configure(nRate, 1);
    double dMax = -HUGE_VAL;
    Feed(meter, {Concat({s, Silence(nRate, dTail)})}, {480},
         [&](size_t) { dMax = std::max(dMax, meter.Reading_dB(nMode, 0)); });
    return dMax;
}

// 997 Hz: a tone whose samples do not repeat every few periods, so that
// their rectified mean is the sine's (a 1 kHz tone at 8 kHz has 8 sample
// phases only and reads 0.46 dB low on the VU).
constexpr double kToneHz = 997;

TEST(Ballistics, FullScaleSineReadsZero)
{
    for (int32_t nRate : {8000, 44100, 48000, 96000, 384000}) {
        CBallistics meter;
        meter.Configure(nRate, 1);
        Feed(meter, Sine(nRate, kToneHz, 1.0, 1.0));
        // The PPMs rectify the samples, not the waveform between them: at
        // 8 kHz a tone of an eighth of the rate loses up to 0.15 dB.
        const double dPpmTolerance = nRate < 16000 ? 0.15 : 0.05;
        for (int32_t nMode : {qz::kBallisticsPpmType1, qz::kBallisticsPpmType2})
            EXPECT_NEAR(meter.Reading_dB(nMode, 0), 0.0, dPpmTolerance) << nRate << " mode " << nMode;
        EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsVu, 0), 0.0, 0.05) << nRate;
        EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsRms, 0), 0.0, 0.005) << nRate;
    }
}

TEST(Ballistics, PpmBurstsReadTheirFigures)
{
    // 5 kHz bursts against the steady reading, with IEC 60268-10's
    // tolerances (Type I's 5 ms figure held to +-0.5 dB).
    struct Row {
        int32_t mode;
        double burstMs;
        double reading_dB;
        double tolerance_dB;
    };
    const Row rows[] = {
        {qz::kBallisticsPpmType1, 5, -2, 0.5},  {qz::kBallisticsPpmType2, 10, -2, 0.5},
        {qz::kBallisticsPpmType2, 5, -4, 0.75}, {qz::kBallisticsPpmType2, 1.5, -9, 1},
        {qz::kBallisticsPpmType2, 0.5, -17, 2},
    };
    for (int32_t nRate : {16000, 44100, 48000, 96000, 384000}) {
        for (const Row& r : rows) {
            const double dSteady = HighestReading(nRate, r.mode, Sine(nRate, 5000, 0.5, 0.5));
            const double dBurst = HighestReading(nRate, r.mode, Sine(nRate, 5000, r.burstMs / 1000, 0.5));
            EXPECT_NEAR(dBurst - dSteady, r.reading_dB, r.tolerance_dB)
                << nRate << " mode " << r.mode << ", " << r.burstMs << " ms";
        }
    }
}

// Seconds after the end of a steady tone until nMode has fallen by dFall_dB.
double FallSeconds(int32_t nRate, int32_t nMode, double dFall_dB)
{
    CBallistics meter;
    meter.Configure(nRate, 1);
    Feed(meter, Sine(nRate, 1000, 1.0, 0.5));
    const double dSteady = meter.Reading_dB(nMode, 0);
    const int32_t nStep = std::max(1, nRate / 1000);
    const Signal step = Silence(nRate, static_cast<double>(nStep) / nRate);
    for (int32_t n = 1; n < 10 * nRate / nStep; ++n) {
        Feed(meter, step);
        if (meter.Reading_dB(nMode, 0) <= dSteady - dFall_dB)
            return static_cast<double>(n) * nStep / nRate;
    }
    return HUGE_VAL;
}

TEST(Ballistics, PpmReturnTimes)
{
    for (int32_t nRate : {8000, 48000, 384000}) {
        EXPECT_NEAR(FallSeconds(nRate, qz::kBallisticsPpmType1, 20), 1.7, 0.02) << nRate;
        EXPECT_NEAR(FallSeconds(nRate, qz::kBallisticsPpmType2, 24), 2.8, 0.05) << nRate;
    }
}

TEST(Ballistics, VuRisesToNinetyNinePercentInThreeHundredMsWithItsOvershoot)
{
    for (int32_t nRate : {8000, 44100, 48000, 384000}) {
        CBallistics meter;
        meter.Configure(nRate, 1);
        const double dAmplitude = 0.5;
        const int32_t nStep = std::max(1, nRate / 1000);
        double dRiseSeconds = 0;
        double dMax = 0;
        const Signal tone = Sine(nRate, kToneHz, 1.5, dAmplitude);
        Feed(meter, {tone}, {nStep}, [&](size_t nDone) {
            const double dLevel = std::pow(10.0, meter.Reading_dB(qz::kBallisticsVu, 0) / 20) / dAmplitude;
            if (dRiseSeconds == 0 && dLevel >= 0.99)
                dRiseSeconds = static_cast<double>(nDone) / nRate;
            dMax = std::max(dMax, dLevel);
        });
        const double dSteady = std::pow(10.0, meter.Reading_dB(qz::kBallisticsVu, 0) / 20) / dAmplitude;
        EXPECT_NEAR(dSteady, 1.0, 0.002) << nRate;
        EXPECT_NEAR(dRiseSeconds, 0.3, 0.03) << nRate;  // IEC 60268-17: 300 ms +-10 %
        EXPECT_GE(dMax / dSteady - 1, 0.01) << nRate;
        EXPECT_LE(dMax / dSteady - 1, 0.015) << nRate;
    }
}

TEST(Ballistics, RmsIsTheLastThreeHundredMilliseconds)
{
    // A 150 ms tone fills half the window, then leaves it 300 ms after its end.
    for (int32_t nRate : {8000, 44100, 96000}) {
        CBallistics meter;
        meter.Configure(nRate, 1);
        Feed(meter, Sine(nRate, 1000, 0.15, 1.0));
        EXPECT_NEAR(meter.Reading_dB(qz::kBallisticsRms, 0), Db(std::sqrt(0.5)), 0.05) << nRate;
        Feed(meter, Silence(nRate, 0.3 - 0.005));
        EXPECT_GT(meter.Reading_dB(qz::kBallisticsRms, 0), -40) << nRate;
        Feed(meter, Silence(nRate, 0.01));
        EXPECT_EQ(meter.Reading_dB(qz::kBallisticsRms, 0), -HUGE_VAL) << nRate;
    }
}

// The PPMs of several channels share vector lanes (pairs of channels, an
// odd one beside silence, whichever channels need a group sample by
// sample): each channel still reads exactly as a meter of its own would.
TEST(Ballistics, ChannelsReadAsIfAlone)
{
    for (int32_t nChannels : {2, 3, 5, 8}) {
        std::vector<Signal> channels;
        for (int32_t c = 0; c < nChannels; ++c)
            channels.push_back(Varied(48000, 1.5, 20 + static_cast<uint32_t>(c)));
        CBallistics together;
        together.Configure(48000, nChannels);
        std::vector<std::unique_ptr<CBallistics>> alone;
        for (int32_t c = 0; c < nChannels; ++c) {
            alone.push_back(std::make_unique<CBallistics>());
            alone.back()->Configure(48000, 1);
        }
        Feed(together, channels, {480}, [](size_t) {});
        for (int32_t c = 0; c < nChannels; ++c) {
            Feed(*alone[c], channels[c]);
            for (int32_t nMode = qz::kBallisticsPpmType1; nMode <= qz::kBallisticsRms; ++nMode)
                EXPECT_EQ(together.Reading_dB(nMode, c), alone[c]->Reading_dB(nMode, 0))
                    << nChannels << " channels, channel " << c << ", mode " << nMode;
        }
    }
}

TEST(Ballistics, OneStepPpmGroupsReadAsSampleBySample)
{
    for (int32_t nRate : {8000, 48000, 192000}) {
        const Signal s = Varied(nRate, 2.0, 7);
        CBallistics plain;
        CBallistics fast;
        plain.Configure(nRate, 1);
        fast.Configure(nRate, 1);
        plain.SetPlainPpm(true);
        Feed(plain, s);
        Feed(fast, s);
        for (int32_t nMode : {qz::kBallisticsPpmType1, qz::kBallisticsPpmType2})
            EXPECT_NEAR(fast.Reading_dB(nMode, 0), plain.Reading_dB(nMode, 0), 1e-9)
                << nRate << " mode " << nMode;
    }
}

}  // namespace
