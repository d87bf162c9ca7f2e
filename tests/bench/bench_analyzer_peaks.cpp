// Times the analyzer's peak and ballistics stages on their own, planar
// float blocks of 480 frames at 48 kHz: the benchmark's saw-and-noise signal
// (BenchSignal.h), a steady sine (every output interpolated) and music-like
// noise with level changes (where the bound skips most outputs); the true
// peak kernels beside each other, the plain one being the reference. Prints
// samples per second per channel and the share of samples interpolated; it
// never fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "BenchSignal.h"
#include "analyzer/Ballistics.h"
#include "analyzer/PeakMeter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kSeconds = 10;
constexpr int32_t kFrames = kBenchRate * kSeconds;

struct Planar {
    const char* szName;
    int32_t nChannels;
    std::vector<std::vector<float>> channels;
};

Planar SawAndNoise(int32_t nChannels)
{
    std::vector<int16_t> shorts(static_cast<size_t>(kFrames) * nChannels);
    BenchSignal(shorts.data(), kFrames, nChannels);
    Planar p{"saw+noise", nChannels, std::vector<std::vector<float>>(nChannels, std::vector<float>(kFrames))};
    for (int32_t i = 0; i < kFrames; ++i)
        for (int32_t c = 0; c < nChannels; ++c)
            p.channels[c][i] = shorts[static_cast<size_t>(i) * nChannels + c] / 32768.0f;
    return p;
}

Planar Sine(int32_t nChannels)
{
    Planar p{"sine 997 Hz", nChannels,
             std::vector<std::vector<float>>(nChannels, std::vector<float>(kFrames))};
    for (int32_t i = 0; i < kFrames; ++i)
        for (int32_t c = 0; c < nChannels; ++c)
            p.channels[c][i] =
                static_cast<float>(0.5 * std::sin(2 * 3.14159265358979 * 997 * i / kBenchRate + c));
    return p;
}

// Noise whose level follows a slow random walk, with rare louder hits.
Planar Programme(int32_t nChannels)
{
    Planar p{"programme", nChannels, std::vector<std::vector<float>>(nChannels, std::vector<float>(kFrames))};
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int32_t c = 0; c < nChannels; ++c) {
        float fLevel = 0.1f;
        float fLow = 0;
        for (int32_t i = 0; i < kFrames; ++i) {
            if (i % 480 == 0)
                fLevel = std::clamp(fLevel * std::exp(0.1f * noise(rng)), 0.01f, 0.2f);
            fLow += 0.05f * (noise(rng) - fLow);  // weighted towards the low end, as programme is
            p.channels[c][i] = std::clamp(fLevel * (fLow * 3 + 0.3f * noise(rng)), -1.0f, 1.0f);
        }
    }
    return p;
}

template <class Stage>
double Time(Stage& stage, const Planar& p)
{
    double dBest = 1e300;
    for (int round = 0; round < 3; ++round) {
        stage.Reset();
        const auto start = Clock::now();
        for (int32_t i = 0; i + kBenchCallFrames <= kFrames; i += kBenchCallFrames) {
            const float* ap[qz::kAnalyzerMaxChannels] = {};
            for (int32_t c = 0; c < p.nChannels; ++c)
                ap[c] = p.channels[c].data() + i;
            stage.Process(ap, kBenchCallFrames);
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        dBest = std::min(dBest, elapsed.count());
    }
    return static_cast<double>(kFrames) / dBest / 1e6;  // M samples/s per channel
}

}  // namespace

int main()
{
    const qz::SimdLevel best = qz::BestSimdLevel();
    std::printf("Peak stages at %d Hz, %d-frame blocks, M samples/s per channel (best of 3):\n", kBenchRate,
                kBenchCallFrames);
    for (int32_t nChannels : {2, 8}) {
        for (const Planar& p : {SawAndNoise(nChannels), Sine(nChannels), Programme(nChannels)}) {
            std::printf("  %d ch %-12s", nChannels, p.szName);
            auto peaks = std::make_unique<qz::CPeakMeter>();
            peaks->Configure(kBenchRate, nChannels, 1.0f, true);
            double dPlainTrue = 0;
            for (qz::SimdLevel level : {qz::SimdLevel::kPlain, qz::SimdLevel::kSse2, qz::SimdLevel::kAvx2Fma,
                                        qz::SimdLevel::kAvx512}) {
                if (level > best)
                    continue;
                peaks->SelectKernel(level);
                const double dRate = Time(*peaks, p);
                const double dShare = static_cast<double>(peaks->InterpolatedSamples()) / kFrames / nChannels;
                const char* const aszNames[] = {"plain", "sse2", "avx2", "avx512"};
                const char* szName = aszNames[static_cast<int32_t>(level)];
                std::printf("  peaks %s %7.1f (%3.0f%%)", szName, dRate, 100 * dShare);
                if (level == qz::SimdLevel::kPlain)
                    dPlainTrue = peaks->TruePeak(0);
                else if (peaks->TruePeak(0) != dPlainTrue)
                    std::printf(" [true peak %.7f vs plain %.7f]", peaks->TruePeak(0), dPlainTrue);
            }
            auto ballistics = std::make_unique<qz::CBallistics>();
            ballistics->Configure(kBenchRate, nChannels);
            std::printf("  ballistics %7.1f", Time(*ballistics, p));
            ballistics->SetPlainPpm(true);
            std::printf(" (sample by sample %7.1f)\n", Time(*ballistics, p));
        }
    }
    return 0;
}
