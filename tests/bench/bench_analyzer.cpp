// Times CLevelAnalyzerCore::AddSamples with every measure on, beside the
// native libebur128 harness's figures for the same samples (ebur128_reference.c,
// run by scripts/bench.sh in the same run; its output is this program's
// argument), stereo and 8 channels, 32-bit float and 16-bit, 48 kHz,
// 480-frame calls. Then the time of one AddSamples call of 480 stereo frames
// while another thread paints a meter through the DLL at 60 frames per
// second and a third polls Read. Also the SSE2 K-weighting against the plain
// one. Prints figures only; it never fails.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSignal.h"
#include "BenchMeter.h"
#include "BenchSupport.h"
#include "QzAudioMeter_h.h"
#include "analyzer/LevelAnalyzerCore.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Config {
    const char* szName;
    int32_t nChannels;
    int32_t nSampleType;
};

const Config kConfigs[] = {
    {"stereo-float32", 2, qz::kSampleFloat32},
    {"stereo-int16", 2, qz::kSampleInt16},
    {"8ch-float32", 8, qz::kSampleFloat32},
    {"8ch-int16", 8, qz::kSampleInt16},
};

// The reference's line for a configuration: samples per second and readings.
struct Reference {
    double dSamplesPerSecond = 0;
    std::string readings;
};

Reference FindReference(const char* szFile, const char* szName)
{
    Reference ref;
    FILE* f = szFile ? std::fopen(szFile, "r") : nullptr;
    if (!f)
        return ref;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        char name[64];
        double rate = 0;
        int used = 0;
        if (std::sscanf(line, "%63s %lf %n", name, &rate, &used) >= 2 && std::strcmp(name, szName) == 0) {
            ref.dSamplesPerSecond = rate;
            ref.readings = line + used;
            while (!ref.readings.empty() && (ref.readings.back() == '\n' || ref.readings.back() == '\r'))
                ref.readings.pop_back();
        }
    }
    std::fclose(f);
    return ref;
}

std::vector<uint8_t> Bytes(const Config& c, int32_t nFrames)
{
    std::vector<int16_t> shorts(static_cast<size_t>(nFrames) * c.nChannels);
    BenchSignal(shorts.data(), nFrames, c.nChannels);
    std::vector<uint8_t> bytes;
    if (c.nSampleType == qz::kSampleInt16) {
        bytes.resize(shorts.size() * 2);
        std::memcpy(bytes.data(), shorts.data(), bytes.size());
    } else {
        bytes.resize(shorts.size() * 4);
        for (size_t i = 0; i < shorts.size(); ++i) {
            const float x = static_cast<float>(shorts[i]) / 32768.0f;
            std::memcpy(bytes.data() + i * 4, &x, 4);
        }
    }
    return bytes;
}

qz::AnalyzerFormat FormatOf(const Config& c)
{
    qz::AnalyzerFormat f;
    f.nSampleRate = kBenchRate;
    f.nChannels = c.nChannels;
    f.nSampleType = c.nSampleType;
    return f;
}

// Best of the rounds, in seconds for the whole signal.
double TimeFeeding(qz::CLevelAnalyzerCore* core,
                   const qz::AnalyzerFormat& f,
                   const std::vector<uint8_t>& bytes,
                   qz::KWeightingPath path = qz::KWeightingPath::kFastest)
{
    const size_t nCallBytes = static_cast<size_t>(kBenchCallFrames) * qz::AnalyzerFrameBytes(f);
    double best = 1e300;
    for (int round = 0; round < kBenchRounds; ++round) {
        core->SetFormat(f);
        core->SetFilterPath(path);
        const auto start = Clock::now();
        for (size_t i = 0; i + nCallBytes <= bytes.size(); i += nCallBytes)
            core->AddSamples(bytes.data() + i, kBenchCallFrames);
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

void BenchThroughput(const char* szReferenceFile)
{
    const int32_t nFrames = kBenchRate * kBenchSeconds;
    auto core = std::make_unique<qz::CLevelAnalyzerCore>();
    core->SetFilterPath(qz::KWeightingPath::kFastest);
    std::printf(
        "AddSamples, every measure on, %d s at %d Hz in %d-frame calls (best of %d), K-weighting %s:\n",
        kBenchSeconds, kBenchRate, kBenchCallFrames, kBenchRounds,
        core->FilterPath() == qz::KWeightingPath::kFma ? "AVX2/FMA" : "SSE2");
    for (const Config& c : kConfigs) {
        const qz::AnalyzerFormat f = FormatOf(c);
        const std::vector<uint8_t> bytes = Bytes(c, nFrames);
        const double seconds = TimeFeeding(core.get(), f, bytes);
        const double rate = static_cast<double>(nFrames) * c.nChannels / seconds;
        qz::AnalyzerReadings r;
        core->Read(&r);
        const Reference ref = FindReference(szReferenceFile, c.szName);
        std::printf("  %-15s %7.1f M samples/s", c.szName, rate / 1e6);
        if (ref.dSamplesPerSecond > 0)
            std::printf("  libebur128 %6.1f M/s  ratio %5.1fx (target 10x)", ref.dSamplesPerSecond / 1e6,
                        rate / ref.dSamplesPerSecond);
        std::printf("\n    readings   M=%.2f S=%.2f I=%.2f LRA=%.2f peak0=%.4f truepeak0=%.4f\n",
                    r.adLoudness[qz::kLoudnessMomentary], r.adLoudness[qz::kLoudnessShortTerm],
                    r.adLoudness[qz::kLoudnessIntegrated], r.adLoudness[qz::kLoudnessRange],
                    std::pow(10.0, r.adPeak[qz::kPeakSample][0] / 20),
                    std::pow(10.0, r.adPeak[qz::kPeakTrue][0] / 20));
        if (!ref.readings.empty())
            std::printf("    libebur128 %s\n", ref.readings.c_str());
    }
}

// The K-weighting's paths beside each other, to show what each saves.
void BenchPaths()
{
    const int32_t nFrames = kBenchRate * kBenchSeconds;
    auto core = std::make_unique<qz::CLevelAnalyzerCore>();
    core->SetFilterPath(qz::KWeightingPath::kFastest);
    for (const Config& c : {kConfigs[0], kConfigs[2]}) {
        const qz::AnalyzerFormat f = FormatOf(c);
        const std::vector<uint8_t> bytes = Bytes(c, nFrames);
        const double plain = TimeFeeding(core.get(), f, bytes, qz::KWeightingPath::kPlain);
        const double sse2 = TimeFeeding(core.get(), f, bytes, qz::KWeightingPath::kSse2);
        const double fma = TimeFeeding(core.get(), f, bytes, qz::KWeightingPath::kFma);
        const auto rate = [&](double seconds) {
            return static_cast<double>(nFrames) * c.nChannels / seconds / 1e6;
        };
        std::printf("  %-15s K-weighting paths: plain %.1f, SSE2 %.1f, FMA %.1f M samples/s%s\n", c.szName,
                    rate(plain), rate(sse2), rate(fma),
                    core->FilterPath() == qz::KWeightingPath::kFma ? "" : " (no FMA here: SSE2)");
    }
}

using bench::CreateMeter;

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// The writer at its real pace (one call per 10 ms of samples would take
// minutes; one per 200 us keeps the painter and the reader overlapping
// thousands of calls) beside a painter at 60 fps and a reader polling.
void BenchLatency(HMODULE dll)
{
    constexpr double kSeconds = 3.0;
    constexpr double kCallGapUs = 200.0;
    constexpr int kFrameUs = 1000000 / 60;
    const Config c = kConfigs[0];
    const qz::AnalyzerFormat f = FormatOf(c);
    const int32_t nFrames = kBenchRate * 10;
    const std::vector<uint8_t> bytes = Bytes(c, nFrames);
    const size_t nCallBytes = static_cast<size_t>(kBenchCallFrames) * qz::AnalyzerFrameBytes(f);
    auto core = std::make_unique<qz::CLevelAnalyzerCore>();
    core->SetFormat(f);

    std::atomic<bool> bStop{false};
    std::atomic<int64_t> nReads{0}, nPaints{0};
    std::atomic<long> hrPaint{S_OK};
    std::thread painter([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IQzAudioMeter* meter = dll ? CreateMeter(dll) : nullptr;
        bench::DibDC dib(240, 60);
        if (!meter)
            hrPaint = E_NOINTERFACE;
        if (meter) {
            meter->SetSize(200, 40);
            qz::AnalyzerReadings r;
            while (!bStop.load()) {
                const auto start = Clock::now();
                core->Read(&r);
                const double left = std::max(-96.0, r.adLevels[qz::kBallisticsSamplePeak - 1][0]);
                const double right = std::max(-96.0, r.adLevels[qz::kBallisticsSamplePeak - 1][1]);
                meter->SetLevelsDouble(std::pow(10.0, left / 20), std::pow(10.0, right / 20));
                const HRESULT hr = meter->Draw(static_cast<LONG>(reinterpret_cast<LONG_PTR>(dib.dc())));
                if (FAILED(hr))
                    hrPaint = hr;
                ::GdiFlush();
                ++nPaints;
                std::this_thread::sleep_until(start + std::chrono::microseconds(kFrameUs));
            }
            meter->Release();
        }
        ::CoUninitialize();
    });
    std::thread reader([&] {
        qz::AnalyzerReadings r;
        while (!bStop.load()) {
            core->Read(&r);
            ++nReads;
        }
    });
    // The painter's first frame (COM, fonts) may take long in a fresh prefix:
    // the timed calls start once it paints.
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (nPaints.load() == 0 && SUCCEEDED(hrPaint.load()) && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> times;
    const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
    size_t at = 0;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        core->AddSamples(bytes.data() + at, kBenchCallFrames);
        const auto stop = Clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
        at = at + 2 * nCallBytes <= bytes.size() ? at + nCallBytes : 0;
        while (Clock::now() < stop + std::chrono::duration<double, std::micro>(kCallGapUs)) {
        }
    }
    bStop = true;
    painter.join();
    reader.join();
    std::printf(
        "AddSamples of %d stereo frames beside a 60 fps painter (%lld frames) and a polling reader "
        "(%lld reads):\n  %zu calls: median %.2f us, 99th percentile %.2f us (target under 20 us), "
        "max %.2f us\n",
        kBenchCallFrames, static_cast<long long>(nPaints.load()), static_cast<long long>(nReads.load()),
        times.size(), Percentile(times, 0.5), Percentile(times, 0.99), Percentile(times, 1.0));
    if (FAILED(hrPaint.load()))
        std::printf("  (the painter failed: 0x%08lX)\n", static_cast<unsigned long>(hrPaint.load()));
}

}  // namespace

// bench_analyzer [reference file [--throughput | --rest]]: everything, or
// only the throughput against the reference, or only the rest (the filter's
// paths and the latency beside a painter), so that a script can measure the
// reference and the throughput in turns close in time.
int main(int argc, char** argv)
{
    const char* szReference = argc > 1 ? argv[1] : nullptr;
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode != "--rest")
        BenchThroughput(szReference);
    if (mode == "--throughput")
        return 0;
    BenchPaths();
    HMODULE dll = ::LoadLibraryW(L"QzAudioMeter.dll");
    if (!dll)
        std::printf("QzAudioMeter.dll did not load (error %lu): no painter\n", ::GetLastError());
    BenchLatency(dll);
    return 0;
}
