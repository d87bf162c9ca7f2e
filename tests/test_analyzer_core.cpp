// The level analyzer's core without COM: the K-weighting design, the EBU
// loudness and loudness-range cases on synthesized signals at 48 and
// 44.1 kHz, sample decoding and channel weights, the non-finite rule, the
// same readings however the samples are cut into calls, the SSE2 filter
// against the plain one, and whole snapshots for readers while a writer runs.
#include "analyzer/Ballistics.h"
#include "analyzer/ChannelLayout.h"
#include "analyzer/KWeighting.h"
#include "analyzer/LevelAnalyzerCore.h"
#include "analyzer/LoudnessHistogram.h"
#include "analyzer/PeakMeter.h"
#include "analyzer/SampleDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using qz::AnalyzerFormat;
using qz::AnalyzerReadings;
using qz::CLevelAnalyzerCore;

constexpr double kPi = 3.14159265358979323846;
constexpr double kSilence = -HUGE_VAL;

// ---- Signals ----

// A piece of a 1 kHz (or other) sine, one level per channel in dBFS
// (kSilence for a silent channel), the phase running on across pieces.
struct Piece {
    double dSeconds;
    std::vector<double> adLevels;
};

class SineWriter {
public:
    SineWriter(int32_t nRate, double dFrequency) : m_nRate(nRate), m_dStep(2 * kPi * dFrequency / nRate) {}

    // Appends a piece as interleaved doubles.
    void Append(const Piece& piece, std::vector<double>* pOut)
    {
        std::vector<double> amplitudes;
        for (double d : piece.adLevels) {
            amplitudes.push_back(std::isinf(d) ? 0.0 : std::pow(10.0, d / 20));
        }
        const int64_t nFrames = std::llround(piece.dSeconds * m_nRate);
        for (int64_t i = 0; i < nFrames; ++i, ++m_nSample) {
            const double s = std::sin(m_dStep * static_cast<double>(m_nSample));
            for (double a : amplitudes) {
                pOut->push_back(a * s);
            }
        }
    }

private:
    int32_t m_nRate;
    double m_dStep;
    int64_t m_nSample = 0;
};

std::vector<double> Sines(int32_t nRate, const std::vector<Piece>& pieces, double dFrequency = 1000.0)
{
    SineWriter writer(nRate, dFrequency);
    std::vector<double> out;
    for (const Piece& p : pieces) {
        writer.Append(p, &out);
    }
    return out;
}

// Interleaved doubles as bytes of a sample type (integers rounded and
// clamped to their codes).
std::vector<uint8_t> Encode(const std::vector<double>& samples, int32_t nSampleType)
{
    std::vector<uint8_t> out;
    for (double x : samples) {
        uint8_t b[8];
        size_t n = 0;
        const auto integer = [&](double scale, double lo, double hi) {
            return static_cast<int64_t>(std::min(hi, std::max(lo, std::nearbyint(x * scale))));
        };
        switch (nSampleType) {
            case qz::kSampleInt16: {
                const int16_t v = static_cast<int16_t>(integer(32768.0, -32768.0, 32767.0));
                std::memcpy(b, &v, n = 2);
                break;
            }
            case qz::kSampleInt24: {
                const int32_t v = static_cast<int32_t>(integer(8388608.0, -8388608.0, 8388607.0));
                b[0] = static_cast<uint8_t>(v), b[1] = static_cast<uint8_t>(v >> 8);
                b[2] = static_cast<uint8_t>(v >> 16), n = 3;
                break;
            }
            case qz::kSampleInt32: {
                const int32_t v = static_cast<int32_t>(integer(2147483648.0, -2147483648.0, 2147483647.0));
                std::memcpy(b, &v, n = 4);
                break;
            }
            case qz::kSampleFloat32: {
                const float v = static_cast<float>(x);
                std::memcpy(b, &v, n = 4);
                break;
            }
            default:
                std::memcpy(b, &x, n = 8);
                break;
        }
        out.insert(out.end(), b, b + n);
    }
    return out;
}

std::unique_ptr<CLevelAnalyzerCore> MakeCore(const AnalyzerFormat& f)
{
    auto core = std::make_unique<CLevelAnalyzerCore>();
    EXPECT_TRUE(core->SetFormat(f));
    return core;
}

AnalyzerFormat Format(int32_t nRate, int32_t nChannels, int32_t nType = qz::kSampleFloat32, int32_t nMask = 0)
{
    AnalyzerFormat f;
    f.nSampleRate = nRate, f.nChannels = nChannels, f.nSampleType = nType, f.nChannelMask = nMask;
    return f;
}

// Feeds bytes in calls of nCallFrames frames; returns whether every call was
// all finite.
bool Feed(CLevelAnalyzerCore* core,
          const AnalyzerFormat& f,
          const std::vector<uint8_t>& bytes,
          int32_t nCallFrames)
{
    const size_t nFrameBytes = static_cast<size_t>(qz::AnalyzerFrameBytes(f));
    const int64_t nFrames = static_cast<int64_t>(bytes.size() / nFrameBytes);
    bool bFinite = true;
    for (int64_t i = 0; i < nFrames; i += nCallFrames) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(nCallFrames, nFrames - i));
        bFinite &= core->AddSamples(bytes.data() + i * nFrameBytes, n);
    }
    return bFinite;
}

AnalyzerReadings Read(const CLevelAnalyzerCore& core)
{
    AnalyzerReadings r;
    core.Read(&r);
    return r;
}

void ExpectSameReadings(const AnalyzerReadings& a, const AnalyzerReadings& b)
{
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    for (int32_t m = 0; m < qz::kLoudnessMeasures; ++m) {
        EXPECT_EQ(a.adLoudness[m], b.adLoudness[m]) << "measure " << m;
    }
}

// ---- K-weighting design ----

double ResponseDb(const qz::Biquad& q, double dFrequency, double dRate)
{
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * dFrequency / dRate);
    const std::complex<double> h = (q.b0 + q.b1 * z1 + q.b2 * z1 * z1) / (1.0 + q.a1 * z1 + q.a2 * z1 * z1);
    return 20 * std::log10(std::abs(h));
}

TEST(KWeighting, RedesignAt48kGivesThePublishedCoefficients)
{
    for (const qz::Biquad* q : {&qz::kKWeightingShelf48k, &qz::kKWeightingHighPass48k}) {
        const qz::Biquad r = qz::RedesignForRate(*q, 48000);
        EXPECT_NEAR(q->b0, r.b0, 1e-12);
        EXPECT_NEAR(q->b1, r.b1, 1e-12);
        EXPECT_NEAR(q->b2, r.b2, 1e-12);
        EXPECT_NEAR(q->a1, r.a1, 1e-12);
        EXPECT_NEAR(q->a2, r.a2, 1e-12);
    }
}

// Other rates keep the 48 kHz response where both rates can carry it: the
// warping of the bilinear transform only shows near each rate's Nyquist.
TEST(KWeighting, OtherRatesKeepTheResponse)
{
    struct Row {
        int32_t nRate;
        double dHighestHz;
        double dToleranceDb;
    };
    for (const Row& row : {Row{44100, 8000, 0.02}, Row{32000, 6000, 0.05}, Row{96000, 12000, 0.02},
                           Row{384000, 12000, 0.02}, Row{16000, 2000, 0.05}, Row{8000, 500, 0.05}}) {
        SCOPED_TRACE("rate " + std::to_string(row.nRate));
        const qz::Biquad shelf = qz::RedesignForRate(qz::kKWeightingShelf48k, row.nRate);
        const qz::Biquad high = qz::RedesignForRate(qz::kKWeightingHighPass48k, row.nRate);
        for (double f : {10.0, 20.0, 38.0, 100.0, 500.0, 1000.0, 1500.0, 3000.0, 6000.0, 8000.0, 12000.0}) {
            if (f > row.dHighestHz) {
                continue;
            }
            const double want = ResponseDb(qz::kKWeightingShelf48k, f, 48000) +
                                ResponseDb(qz::kKWeightingHighPass48k, f, 48000);
            EXPECT_NEAR(want, ResponseDb(shelf, f, row.nRate) + ResponseDb(high, f, row.nRate),
                        row.dToleranceDb)
                << f << " Hz";
        }
    }
}

// ---- EBU Tech 3341 and 3342 on synthesized signals ----

struct Expectation {
    int32_t nMeasure;
    double dValue;
    double dTolerance;
};

struct LoudnessCase {
    const char* szName;
    int32_t nChannels;
    std::vector<Piece> pieces;
    std::vector<Expectation> expectations;
};

const double kTolLu = 0.1;
const double kTolRange = 1.0;

std::vector<double> Stereo(double d)
{
    return {d, d};
}

std::vector<Expectation> Msi(double d)
{
    return {{qz::kLoudnessMomentary, d, kTolLu},
            {qz::kLoudnessShortTerm, d, kTolLu},
            {qz::kLoudnessIntegrated, d, kTolLu}};
}

std::vector<Expectation> Integrated(double d)
{
    return {{qz::kLoudnessIntegrated, d, kTolLu}};
}

std::vector<Expectation> Range(double d)
{
    return {{qz::kLoudnessRange, d, kTolRange}};
}

const std::vector<LoudnessCase>& LoudnessCases()
{
    static const std::vector<LoudnessCase> cases = {
        {"3341 case 1: -23 dBFS", 2, {{20, Stereo(-23)}}, Msi(-23)},
        {"3341 case 2: -33 dBFS", 2, {{20, Stereo(-33)}}, Msi(-33)},
        {"3341 case 3: relative gate",
         2,
         {{10, Stereo(-36)}, {60, Stereo(-23)}, {10, Stereo(-36)}},
         Integrated(-23)},
        {"3341 case 4: both gates",
         2,
         {{10, Stereo(-72)}, {10, Stereo(-36)}, {60, Stereo(-23)}, {10, Stereo(-36)}, {10, Stereo(-72)}},
         Integrated(-23)},
        {"3341 case 5: -26/-20/-26",
         2,
         {{20, Stereo(-26)}, {20.1, Stereo(-20)}, {20, Stereo(-26)}},
         Integrated(-23)},
        {"3341 case 6: 5.0 channels", 5, {{20, {-28, -28, -24, -30, -30}}}, Integrated(-23)},
        {"3342 case 1: -20/-30", 2, {{20, Stereo(-20)}, {20, Stereo(-30)}}, Range(10)},
        {"3342 case 2: -20/-15", 2, {{20, Stereo(-20)}, {20, Stereo(-15)}}, Range(5)},
        {"3342 case 3: -40/-20", 2, {{20, Stereo(-40)}, {20, Stereo(-20)}}, Range(20)},
        {"3342 case 4: -50/-35/-20/-35/-50",
         2,
         {{20, Stereo(-50)}, {20, Stereo(-35)}, {20, Stereo(-20)}, {20, Stereo(-35)}, {20, Stereo(-50)}},
         Range(15)},
    };
    return cases;
}

// The fast paths take channel pairs, and with FMA two pairs at once (with
// AVX-512 four, the missing ones silent), in vector lanes: each pair's sums
// are the bits a filter of that pair alone gives, for every channel count
// and however the calls cut the frames (odd cuts hold a frame across calls).
TEST(KWeighting, PairsSumAsIfAlone)
{
    using qz::KWeightingPath;
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    constexpr int32_t nFrames = 4800;
    std::vector<std::vector<float>> channels(qz::kAnalyzerMaxChannels, std::vector<float>(nFrames));
    for (auto& ch : channels)
        for (float& x : ch)
            x = noise(rng);
    for (KWeightingPath path : {KWeightingPath::kSse2, KWeightingPath::kFma}) {
        for (int32_t nChannels = 3; nChannels <= qz::kAnalyzerMaxChannels; ++nChannels) {
            for (int32_t nCall : {480, 7}) {
                const std::string label = std::to_string(nChannels) + " channels in calls of " +
                                          std::to_string(nCall) +
                                          (path == KWeightingPath::kFma ? ", FMA" : ", SSE2");
                qz::CKWeighting together;
                together.Configure(48000, nChannels);
                together.SetPath(path);
                if (together.Path() != path)
                    continue;  // no FMA here
                double adTogether[qz::kAnalyzerMaxChannels] = {};
                double aadAlone[qz::kAnalyzerMaxChannels / 2][qz::kAnalyzerMaxChannels] = {};
                qz::CKWeighting alone[qz::kAnalyzerMaxChannels / 2];
                for (int32_t p = 0; 2 * p < nChannels; ++p) {
                    alone[p].Configure(48000, std::min(2, nChannels - 2 * p));
                    alone[p].SetPath(path);
                }
                for (int32_t i = 0; i < nFrames; i += nCall) {
                    const int32_t n = std::min(nCall, nFrames - i);
                    const bool bEnds = i + n == nFrames;
                    const float* ap[qz::kAnalyzerMaxChannels];
                    for (int32_t c = 0; c < nChannels; ++c)
                        ap[c] = channels[c].data() + i;
                    together.Process(ap, n, adTogether, bEnds);
                    for (int32_t p = 0; 2 * p < nChannels; ++p)
                        alone[p].Process(ap + 2 * p, n, aadAlone[p], bEnds);
                }
                for (int32_t c = 0; c < nChannels; ++c)
                    EXPECT_EQ(adTogether[c], aadAlone[c / 2][c % 2]) << label << ", channel " << c;
            }
        }
    }
}

TEST(Loudness, EbuCasesAtBothRates)
{
    for (int32_t nRate : {48000, 44100}) {
        for (const LoudnessCase& c : LoudnessCases()) {
            SCOPED_TRACE(std::string(c.szName) + " at " + std::to_string(nRate));
            const AnalyzerFormat f = Format(nRate, c.nChannels);
            auto core = MakeCore(f);
            Feed(core.get(), f, Encode(Sines(nRate, c.pieces), qz::kSampleFloat32), 4800);
            const AnalyzerReadings r = Read(*core);
            for (const Expectation& e : c.expectations) {
                EXPECT_NEAR(e.dValue, r.adLoudness[e.nMeasure], e.dTolerance) << "measure " << e.nMeasure;
            }
        }
    }
}

// Tech 3341 cases 9 and 12: a tone switching between -20 and -30 dBFS with
// the window's own period, so that every full window holds the same mix and
// reads -23 LUFS; read after every 10 ms call. Their maxima read the same.
TEST(Loudness, WindowsHoldExactlyTheirLength)
{
    struct Row {
        const char* szName;
        double dLoud, dQuiet, dWindow;
        int32_t nRepeats, nMeasure, nMaxMeasure;
    };
    for (int32_t nRate : {48000, 44100}) {
        for (const Row& row : {Row{"3341 case 9: short-term", 1.34, 1.66, 3.0, 5, qz::kLoudnessShortTerm,
                                   qz::kLoudnessMaxShortTerm},
                               Row{"3341 case 12: momentary", 0.18, 0.22, 0.4, 25, qz::kLoudnessMomentary,
                                   qz::kLoudnessMaxMomentary}}) {
            SCOPED_TRACE(std::string(row.szName) + " at " + std::to_string(nRate));
            std::vector<Piece> pieces;
            for (int32_t i = 0; i < row.nRepeats; ++i) {
                pieces.push_back({row.dLoud, Stereo(-20)});
                pieces.push_back({row.dQuiet, Stereo(-30)});
            }
            const AnalyzerFormat f = Format(nRate, 2);
            const std::vector<uint8_t> bytes = Encode(Sines(nRate, pieces), qz::kSampleFloat32);
            auto core = MakeCore(f);
            const int32_t nCall = nRate / 100;
            const size_t nCallBytes = static_cast<size_t>(nCall) * qz::AnalyzerFrameBytes(f);
            double dLow = HUGE_VAL, dHigh = -HUGE_VAL;
            for (size_t i = 0; i + nCallBytes <= bytes.size(); i += nCallBytes) {
                core->AddSamples(bytes.data() + i, nCall);
                if (static_cast<double>(i + nCallBytes) >= row.dWindow * nRate * qz::AnalyzerFrameBytes(f)) {
                    const double d = Read(*core).adLoudness[row.nMeasure];
                    dLow = std::min(dLow, d), dHigh = std::max(dHigh, d);
                }
            }
            EXPECT_NEAR(-23, dLow, kTolLu);
            EXPECT_NEAR(-23, dHigh, kTolLu);
            EXPECT_NEAR(-23, Read(*core).adLoudness[row.nMaxMeasure], kTolLu);
        }
    }
}

// At any rate a stereo tone reads its level plus the 48 kHz K-weighting's
// gain at its frequency, less 0.691: the stage is designed for the rate it
// runs at.
TEST(Loudness, TonesAtOtherRates)
{
    struct Row {
        int32_t nRate;
        double dFrequency;
    };
    for (const Row& row :
         {Row{8000, 400}, Row{11025, 700}, Row{16000, 1000}, Row{22050, 3000}, Row{32000, 1000},
          Row{88200, 5000}, Row{96000, 10000}, Row{192000, 1000}, Row{384000, 6000}}) {
        SCOPED_TRACE("rate " + std::to_string(row.nRate) + " tone " + std::to_string(row.dFrequency));
        const AnalyzerFormat f = Format(row.nRate, 2);
        auto core = MakeCore(f);
        Feed(core.get(), f, Encode(Sines(row.nRate, {{4, Stereo(-20)}}, row.dFrequency), qz::kSampleFloat32),
             row.nRate / 10);
        const double gain = ResponseDb(qz::kKWeightingShelf48k, row.dFrequency, 48000) +
                            ResponseDb(qz::kKWeightingHighPass48k, row.dFrequency, 48000);
        EXPECT_NEAR(-20 + gain - 0.691, Read(*core).adLoudness[qz::kLoudnessIntegrated], 0.05);
    }
}

TEST(Loudness, NoValueReadings)
{
    const AnalyzerFormat f = Format(48000, 2);
    auto core = MakeCore(f);
    const auto expectNone = [&](const char* szWhen) {
        SCOPED_TRACE(szWhen);
        const AnalyzerReadings r = Read(*core);
        for (int32_t m = 0; m < qz::kLoudnessMeasures; ++m) {
            EXPECT_EQ(m == qz::kLoudnessRange ? 0.0 : -HUGE_VAL, r.adLoudness[m]) << "measure " << m;
        }
    };
    expectNone("nothing fed");
    Feed(core.get(), f, Encode(Sines(48000, {{5, Stereo(kSilence)}}), qz::kSampleFloat32), 480);
    expectNone("silence");
    // -80 dBFS: every block under the absolute gate.
    Feed(core.get(), f, Encode(Sines(48000, {{5, Stereo(-80)}}), qz::kSampleFloat32), 480);
    AnalyzerReadings r = Read(*core);
    EXPECT_NEAR(-80, r.adLoudness[qz::kLoudnessMomentary], kTolLu);
    EXPECT_EQ(-HUGE_VAL, r.adLoudness[qz::kLoudnessIntegrated]);
    EXPECT_EQ(0.0, r.adLoudness[qz::kLoudnessRange]);
    // After a tone, silence: the filter's tail dies away to nothing, the
    // silent blocks are gated away and the maxima stay.
    Feed(core.get(), f, Encode(Sines(48000, {{5, Stereo(-23)}, {3.5, Stereo(kSilence)}}), qz::kSampleFloat32),
         480);
    r = Read(*core);
    EXPECT_EQ(-HUGE_VAL, r.adLoudness[qz::kLoudnessMomentary]);
    EXPECT_EQ(-HUGE_VAL, r.adLoudness[qz::kLoudnessShortTerm]);
    EXPECT_NEAR(-23, r.adLoudness[qz::kLoudnessMaxMomentary], kTolLu);
    EXPECT_NEAR(-23, r.adLoudness[qz::kLoudnessMaxShortTerm], kTolLu);
    const double dIntegrated = r.adLoudness[qz::kLoudnessIntegrated];
    EXPECT_NEAR(-23, dIntegrated, 0.5);  // with the blocks that straddle the tone's ends
    Feed(core.get(), f, Encode(Sines(48000, {{2, Stereo(kSilence)}}), qz::kSampleFloat32), 480);
    EXPECT_EQ(dIntegrated, Read(*core).adLoudness[qz::kLoudnessIntegrated]);
    core->Reset();
    expectNone("after Reset");
}

// Before 3 s of samples the short-term window is partly silence.
TEST(Loudness, ShortTermCountsEarlierSamplesAsSilence)
{
    const AnalyzerFormat f = Format(48000, 2);
    auto core = MakeCore(f);
    Feed(core.get(), f, Encode(Sines(48000, {{1.5, Stereo(-23)}}), qz::kSampleFloat32), 480);
    const AnalyzerReadings r = Read(*core);
    EXPECT_NEAR(-23 - 10 * std::log10(2.0), r.adLoudness[qz::kLoudnessShortTerm], kTolLu);
    EXPECT_NEAR(-23, r.adLoudness[qz::kLoudnessMomentary], kTolLu);
}

// ---- The histograms against sorted values ----

TEST(LoudnessHistogram, GatedSumsAndRanksMatchSortedValues)
{
    auto histogram = std::make_unique<qz::CLoudnessHistogram>();
    std::mt19937 random(25);
    std::uniform_real_distribution<double> loudness(-69.99, 10.0);
    std::vector<double> values;
    for (int i = 0; i < 5000; ++i) {
        // Clusters as real programmes have, and single values far apart.
        const double v = i % 3 == 0 ? loudness(random) : -23.0 + (i % 7) * 0.003;
        values.push_back(v);
        histogram->Add(v, std::pow(10.0, v / 10));
    }
    std::sort(values.begin(), values.end());
    ASSERT_EQ(values.size(), histogram->Count());
    for (double gate : {-70.0, -40.0, -23.004, -23.0, -22.99, 5.0, 11.0}) {
        SCOPED_TRACE("gate " + std::to_string(gate));
        const int32_t nBin = qz::CLoudnessHistogram::GateBin(gate);
        uint32_t nKept = 0;
        double dEnergy = 0.0;
        for (double v : values) {
            // Only values within half a bin of the gate may go either way.
            if (std::abs(v - gate) > qz::kHistogramBinLu / 2 + 1e-9) {
                nKept += v > gate;
                dEnergy += v > gate ? std::pow(10.0, v / 10) : 0.0;
            }
        }
        uint32_t nNear = 0;
        for (double v : values) {
            nNear += std::abs(v - gate) <= qz::kHistogramBinLu / 2 + 1e-9;
        }
        EXPECT_GE(histogram->CountFrom(nBin), nKept);
        EXPECT_LE(histogram->CountFrom(nBin), nKept + nNear);
        if (nNear == 0) {
            EXPECT_NEAR(dEnergy, histogram->EnergyFrom(nBin), 1e-9 * (dEnergy + 1));
        }
    }
    for (uint32_t nRank : {0u, 1u, 100u, 2499u, 4750u, 4998u, 4999u}) {
        EXPECT_NEAR(values[nRank], histogram->ValueAtRank(nRank), qz::kHistogramBinLu / 2 + 1e-9)
            << "rank " << nRank;
    }
}

// ---- Decoding and channels ----

TEST(SampleDecoder, CodesScaleToTheMostNegativeAsMinusOne)
{
    struct Row {
        int32_t nType;
        std::vector<uint8_t> bytes;
        float fExpected;
    };
    const float kHigh32 = static_cast<float>(2147483647.0 / 2147483648.0);
    const std::vector<Row> rows = {
        {qz::kSampleInt16, {0x00, 0x80}, -1.0f},
        {qz::kSampleInt16, {0xFF, 0x7F}, 32767.0f / 32768},
        {qz::kSampleInt16, {0x00, 0x40}, 0.5f},
        {qz::kSampleInt24, {0x00, 0x00, 0x80}, -1.0f},
        {qz::kSampleInt24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608},
        {qz::kSampleInt24, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608},
        {qz::kSampleInt24, {0x00, 0x00, 0x40}, 0.5f},
        {qz::kSampleInt32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
        {qz::kSampleInt32, {0xFF, 0xFF, 0xFF, 0x7F}, kHigh32},
        {qz::kSampleInt32, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        // 24 bits of a float: the 64 codes nearest the top read as 1.0, the
        // 65 nearest the bottom as -1.0.
        {qz::kSampleInt32, {0xC0, 0xFF, 0xFF, 0x7F}, 1.0f},
        {qz::kSampleInt32, {0xBF, 0xFF, 0xFF, 0x7F}, 1.0f - 1.0f / 16777216},
        {qz::kSampleInt32, {0x40, 0x00, 0x00, 0x80}, -1.0f},
        {qz::kSampleInt32, {0x41, 0x00, 0x00, 0x80}, -1.0f + 1.0f / 16777216},
        {qz::kSampleFloat32, {0x00, 0x00, 0x00, 0xC0}, -2.0f},
        {qz::kSampleFloat64, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, 0.5f},
        // Beyond the float range: the largest float, not infinity.
        {qz::kSampleFloat64, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F - 0x10}, std::numeric_limits<float>::max()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.nType) + " value " + std::to_string(row.fExpected));
        float out = 123.0f;
        float* pOut[1] = {&out};
        EXPECT_TRUE(qz::DecodeFrames(Format(48000, 1, row.nType), row.bytes.data(), 1, pOut));
        EXPECT_EQ(row.fExpected, out);
    }
    EXPECT_EQ(1.0f, kHigh32) << "a 32-bit integer's highest code decodes to 1.0";
    EXPECT_EQ(kHigh32, qz::HighestCode(qz::kSampleInt32));
}

TEST(SampleDecoder, EveryTypeReadsTheSameSignalAlike)
{
    // A sine on the 16-bit grid is exact in every type, so every reading is
    // the same to the bit.
    std::vector<double> samples = Sines(48000, {{3.5, {-6, -12, -20}}}, 997.0);
    for (double& x : samples) {
        x = std::nearbyint(x * 32768) / 32768;
    }
    AnalyzerReadings reference{};
    for (int32_t nType :
         {qz::kSampleInt16, qz::kSampleInt24, qz::kSampleInt32, qz::kSampleFloat32, qz::kSampleFloat64}) {
        SCOPED_TRACE("type " + std::to_string(nType));
        const AnalyzerFormat f = Format(48000, 3, nType);
        auto core = MakeCore(f);
        EXPECT_TRUE(Feed(core.get(), f, Encode(samples, nType), 1000));
        AnalyzerReadings r = Read(*core);
        // (10^-0.6 + 10^-1.2 + 10^-2) / 2 at 1 kHz, K-weighting's gain there offsetting the -0.691.
        EXPECT_NEAR(-7.9, r.adLoudness[qz::kLoudnessIntegrated], kTolLu);
        r.format = reference.format;
        if (nType == qz::kSampleInt16) {
            reference = r;
        } else {
            ExpectSameReadings(reference, r);
        }
    }
}

// The SSE2 de-interleaving against the plain decoder: random bytes (floats
// among them NaNs, infinities and subnormals) and, for the float types,
// finite values alone, at frame counts around the vectors' widths.
TEST(SampleDecoder, FastMatchesPlain)
{
    std::mt19937 random(3341);
    for (int32_t nType = qz::kSampleInt16; nType <= qz::kSampleFloat64; ++nType) {
        for (int32_t nChannels = 1; nChannels <= qz::kAnalyzerMaxChannels; ++nChannels) {
            for (int32_t nFrames : {1, 3, 4, 5, 7, 8, 9, 17, qz::kAnalyzerBlockFrames}) {
                for (bool bFiniteOnly : {false, true}) {
                    SCOPED_TRACE("type " + std::to_string(nType) + " channels " + std::to_string(nChannels) +
                                 " frames " + std::to_string(nFrames) +
                                 (bFiniteOnly ? " finite" : " any bytes"));
                    const AnalyzerFormat f = Format(48000, nChannels, nType);
                    const size_t nBytes = static_cast<size_t>(nFrames) * qz::AnalyzerFrameBytes(f);
                    std::vector<uint8_t> bytes(nBytes);
                    for (uint8_t& b : bytes) {
                        b = static_cast<uint8_t>(random());
                    }
                    if (bFiniteOnly) {
                        std::uniform_real_distribution<double> value(-2.0, 2.0);
                        std::vector<double> samples(static_cast<size_t>(nFrames) * nChannels);
                        for (double& x : samples) {
                            x = value(random);
                        }
                        bytes = Encode(samples, nType);
                    }
                    std::vector<float> fast(static_cast<size_t>(nChannels) * nFrames, -7.0f);
                    std::vector<float> plain(fast.size(), -7.0f);
                    float* apFast[qz::kAnalyzerMaxChannels];
                    float* apPlain[qz::kAnalyzerMaxChannels];
                    for (int32_t c = 0; c < nChannels; ++c) {
                        apFast[c] = fast.data() + c * nFrames;
                        apPlain[c] = plain.data() + c * nFrames;
                    }
                    const bool bFast = qz::DecodeFrames(f, bytes.data(), nFrames, apFast);
                    const bool bPlain = qz::DecodeFramesPlain(f, bytes.data(), nFrames, apPlain);
                    EXPECT_EQ(bPlain, bFast);
                    EXPECT_TRUE(!bFiniteOnly || bFast);
                    EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(float)));
                }
            }
        }
    }
}

TEST(ChannelLayout, Weights)
{
    struct Row {
        int32_t nChannels;
        int32_t nMask;
        std::vector<double> adWeights;
    };
    const double s = 1.41;
    const std::vector<Row> rows = {
        {1, 0, {1}},
        {2, 0, {1, 1}},
        {3, 0, {1, 1, 1}},
        {4, 0, {1, 1, s, s}},              // FL FR BL BR: the back pair are the surrounds
        {5, 0, {1, 1, 1, s, s}},           // FL FR FC SL SR
        {6, 0, {1, 1, 1, 0, s, s}},        // 5.1 with BL BR
        {6, 0x60F, {1, 1, 1, 0, s, s}},    // 5.1 with SL SR
        {7, 0, {1, 1, 1, 0, 1, s, s}},     // FL FR FC LFE BC SL SR
        {8, 0, {1, 1, 1, 0, 1, 1, s, s}},  // 7.1: BL BR beside SL SR count 1.0
        {2, 0x30, {s, s}},                 // BL BR alone
        {3, 0x20B, {1, 1, 0, s}},          // FL FR LFE SL, in bit order
        {2, 0x1800, {1, 1}},               // top speakers
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("channels " + std::to_string(row.nChannels) + " mask " + std::to_string(row.nMask));
        double adWeights[qz::kAnalyzerMaxChannels] = {};
        qz::ChannelWeights(Format(48000, row.nChannels, qz::kSampleFloat32, row.nMask), adWeights);
        for (int32_t c = 0; c < row.nChannels; ++c) {
            EXPECT_EQ(row.adWeights[static_cast<size_t>(c)], adWeights[c]) << "channel " << c;
        }
    }
}

// The weights as the loudness sees them: a tone in one channel of 5.1.
TEST(ChannelLayout, OneChannelOfFivePointOne)
{
    const double kFront = -23.0;
    const double kSurround = kFront + 10 * std::log10(1.41);
    const struct {
        int32_t nChannel;
        int32_t nMask;
        double dExpected;
    } rows[] = {
        {0, 0, kFront},         // FL
        {3, 0, -HUGE_VAL},      // LFE: not counted
        {4, 0, kSurround},      // BL, the layout's surround
        {4, 0x60F, kSurround},  // SL
        {3, 0x61B, kFront},     // BL beside SL SR (FL FR LFE BL SL SR)
        {4, 0x61B, kSurround},  // SL there
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("channel " + std::to_string(row.nChannel) + " mask " + std::to_string(row.nMask));
        std::vector<double> levels(6, kSilence);
        levels[static_cast<size_t>(row.nChannel)] = kFront + 10 * std::log10(2.0);
        const AnalyzerFormat f = Format(48000, 6, qz::kSampleFloat32, row.nMask);
        auto core = MakeCore(f);
        Feed(core.get(), f, Encode(Sines(48000, {{5, levels}}), qz::kSampleFloat32), 480);
        const double d = Read(*core).adLoudness[qz::kLoudnessIntegrated];
        if (std::isinf(row.dExpected)) {
            EXPECT_EQ(row.dExpected, d);
        } else {
            EXPECT_NEAR(row.dExpected, d, 0.01);
        }
    }
}

// ---- Peaks, clips and ballistics as the core publishes them ----

// Tech 3341 cases 15-19 end to end: sines at fractions of the rate with
// their peaks between the samples (19 with its samples at full scale), in
// dBTP per channel. The stage itself is tested on its own; this is the
// decoding, the dB conversion and the channel order around it.
TEST(CorePeaks, TruePeakCasesThroughTheCore)
{
    struct Row {
        const char* szName;
        double dFraction, dPhaseDeg, dAmplitudeDb;
    };
    const double kUp = -20 * std::log10(std::sin(kPi / 4));  // +3.01 dB
    const Row rows[] = {{"15", 0.25, 0, -6},
                        {"16", 0.25, 45, -6},
                        {"17", 1.0 / 6, 60, -6},
                        {"18", 0.125, 67.5, -6},
                        {"19", 0.25, 45, kUp}};
    for (int32_t nRate : {48000, 44100}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string("case ") + row.szName + " at " + std::to_string(nRate));
            const AnalyzerFormat f = Format(nRate, 2);
            std::vector<double> samples;
            double dSamplePeak = 0;
            const double a = std::pow(10.0, row.dAmplitudeDb / 20);
            const int32_t nFadeIn = nRate / 100;
            for (int32_t i = 0; i < nRate; ++i) {
                const double fade = i < nFadeIn ? 0.5 - 0.5 * std::cos(kPi * i / nFadeIn) : 1.0;
                const double x = fade * a * std::sin(2 * kPi * row.dFraction * i + row.dPhaseDeg * kPi / 180);
                dSamplePeak = std::max(dSamplePeak, std::abs(static_cast<double>(static_cast<float>(x))));
                samples.push_back(x);
                samples.push_back(-x);
            }
            auto core = MakeCore(f);
            Feed(core.get(), f, Encode(samples, f.nSampleType), 480);
            const AnalyzerReadings r = Read(*core);
            const double dExpected = row.dAmplitudeDb;
            for (int32_t c = 0; c < 2; ++c) {
                EXPECT_NEAR(20 * std::log10(dSamplePeak), r.adPeak[qz::kPeakSample][c], 1e-6)
                    << "channel " << c;
                EXPECT_LE(r.adPeak[qz::kPeakTrue][c], dExpected + 0.2) << "channel " << c;
                EXPECT_GE(r.adPeak[qz::kPeakTrue][c], dExpected - 0.4) << "channel " << c;
            }
        }
    }
}

// Each channel's peaks and readings in its own place; the channels past the
// format's count empty.
TEST(CorePeaks, ReadingsPerChannel)
{
    const AnalyzerFormat f = Format(48000, 3, qz::kSampleInt24);
    auto core = MakeCore(f);
    const double adLevels[3] = {-6, -12, -20};
    Feed(core.get(), f, Encode(Sines(48000, {{1, {adLevels[0], adLevels[1], adLevels[2]}}}), f.nSampleType),
         480);
    const AnalyzerReadings r = Read(*core);
    for (int32_t c = 0; c < qz::kAnalyzerMaxChannels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        if (c < 3) {
            EXPECT_NEAR(adLevels[c], r.adPeak[qz::kPeakSample][c], 0.01);
            EXPECT_NEAR(adLevels[c], r.adPeak[qz::kPeakTrue][c], 0.05);
            EXPECT_EQ(0, r.anClipCount[c]);
            for (int32_t nMode = qz::kBallisticsSamplePeak; nMode <= qz::kBallisticsRms; ++nMode) {
                // A steady sine: every meter within a few dB of its level
                // (0 dB being a full-scale sine's reading).
                EXPECT_NEAR(adLevels[c], r.adLevels[nMode - 1][c], 3.5) << "mode " << nMode;
            }
        } else {
            EXPECT_EQ(-HUGE_VAL, r.adPeak[qz::kPeakSample][c]);
            EXPECT_EQ(-HUGE_VAL, r.adPeak[qz::kPeakTrue][c]);
            EXPECT_EQ(0, r.anClipCount[c]);
            for (int32_t m = 0; m < qz::kBallisticsModes; ++m) {
                EXPECT_EQ(-HUGE_VAL, r.adLevels[m][c]) << "mode " << m + 1;
            }
        }
    }
}

// The core publishes levels linear and its readers convert them: every
// reading is the stages' own through a tone, a quieter one and a long
// silence in which every reading falls until it ends. Calls of 500 frames
// end at every place in the peak readings' 32-sample grid. Same to within
// 1e-12 dB: on x86 the x87 unit may round 20 log10(x) once or twice,
// depending on where the compiler keeps the logarithm.
TEST(CorePeaks, ReadingsAreTheStagesOwn)
{
    const auto same = [](double a, double b) { return a == b || std::fabs(a - b) <= 1e-12; };
    constexpr int32_t nRate = 48000;
    constexpr int32_t nCall = 500;
    const AnalyzerFormat f = Format(nRate, 2);
    const std::vector<double> samples =
        Sines(nRate, {{0.5, {-3, -20}}, {0.5, {-30, kSilence}}, {50, Stereo(kSilence)}});
    auto core = MakeCore(f);
    qz::CPeakMeter peaks;
    qz::CBallistics ballistics;
    peaks.Configure(nRate, 2, 1.0f, true);
    ballistics.Configure(nRate, 2);
    std::vector<float> planar[2] = {std::vector<float>(nCall), std::vector<float>(nCall)};
    const size_t nFrames = samples.size() / 2;
    int32_t nBad = 0;
    int32_t nNone = 0;
    for (size_t at = 0; at + nCall <= nFrames; at += nCall) {
        std::vector<float> interleaved(2 * nCall);
        for (int32_t i = 0; i < nCall; ++i) {
            for (int32_t c = 0; c < 2; ++c) {
                interleaved[2 * i + c] = static_cast<float>(samples[2 * (at + i) + c]);
                planar[c][i] = interleaved[2 * i + c];
            }
        }
        ASSERT_TRUE(core->AddSamples(interleaved.data(), nCall));
        const float* ap[2] = {planar[0].data(), planar[1].data()};
        peaks.Process(ap, nCall);
        ballistics.Process(ap, nCall);
        const AnalyzerReadings r = Read(*core);
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t nMode = qz::kBallisticsSamplePeak; nMode <= qz::kBallisticsRms; ++nMode) {
                const double dStage = nMode <= qz::kBallisticsTruePeak ? peaks.Reading_dB(nMode, c)
                                                                       : ballistics.Reading_dB(nMode, c);
                nNone += dStage == -HUGE_VAL;
                if (!same(r.adLevels[nMode - 1][c], dStage) && nBad++ == 0) {
                    ADD_FAILURE() << "frame " << at + nCall << ", channel " << c << ", mode " << nMode << ": "
                                  << r.adLevels[nMode - 1][c] << " against " << dStage;
                }
            }
            const double dSample = peaks.SamplePeak(c) > 0 ? 20 * std::log10(peaks.SamplePeak(c)) : -HUGE_VAL;
            const double dTrue = peaks.TruePeak(c) > 0 ? 20 * std::log10(peaks.TruePeak(c)) : -HUGE_VAL;
            nBad += !same(r.adPeak[qz::kPeakSample][c], dSample);
            nBad += !same(r.adPeak[qz::kPeakTrue][c], dTrue);
        }
    }
    EXPECT_EQ(0, nBad);
    EXPECT_GT(nNone, 0) << "the silence should end every reading";
    const AnalyzerReadings r = Read(*core);
    for (int32_t nMode = qz::kBallisticsSamplePeak; nMode <= qz::kBallisticsRms; ++nMode)
        EXPECT_EQ(-HUGE_VAL, r.adLevels[nMode - 1][0]) << "mode " << nMode;
}

// What counts as full scale follows the sample type: integers' highest
// and lowest codes as decoded (a 32-bit integer's 64 top codes read as 1.0),
// floats' |x| >= 1.
TEST(CorePeaks, ClipEventsBySampleType)
{
    const double kTop32 = 2147483584.0 / 2147483648.0;  // 0x7FFFFFC0
    const double kBelowTop32 = 2147483583.0 / 2147483648.0;
    struct Row {
        const char* szName;
        int32_t nType;
        std::vector<double> samples;
        int32_t nClips;
    };
    const std::vector<Row> rows = {
        {"16-bit highest", qz::kSampleInt16, {0, 1, 1, 1, 0}, 1},
        {"16-bit lowest", qz::kSampleInt16, {-1, -1, -1}, 1},
        {"16-bit runs of two", qz::kSampleInt16, {1, 1, 0, -1, -1, 0, 1, 1}, 0},
        {"16-bit one below", qz::kSampleInt16, {32766.0 / 32768, 32766.0 / 32768, 32766.0 / 32768}, 0},
        {"24-bit highest, twice", qz::kSampleInt24, {1, 1, 1, 0, 1, 1, 1, 1}, 2},
        {"32-bit top codes", qz::kSampleInt32, {kTop32, 1, kTop32}, 1},
        {"32-bit below them", qz::kSampleInt32, {kBelowTop32, kBelowTop32, kBelowTop32}, 0},
        {"float at 1", qz::kSampleFloat32, {1, 1, 1}, 1},
        {"float over", qz::kSampleFloat32, {-1.5, 2, -1}, 1},
        {"float just under", qz::kSampleFloat32, {0.9999, 0.9999, 0.9999}, 0},
        {"double at -1", qz::kSampleFloat64, {-1, -1, -1, -1}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.szName);
        const AnalyzerFormat f = Format(48000, 1, row.nType);
        const std::vector<uint8_t> bytes = Encode(row.samples, row.nType);
        auto whole = MakeCore(f);
        auto single = MakeCore(f);
        Feed(whole.get(), f, bytes, 1 << 30);
        Feed(single.get(), f, bytes, 1);  // a run across calls counts once
        EXPECT_EQ(row.nClips, Read(*whole).anClipCount[0]);
        EXPECT_EQ(row.nClips, Read(*single).anClipCount[0]);
    }
}

// ---- The non-finite rule ----

TEST(AddSamples, NonFiniteSamplesCountAsZero)
{
    struct Row {
        const char* szName;
        int32_t nType;
        double dBad;
        bool bFinite;
    };
    const double kInf = std::numeric_limits<double>::infinity();
    const double kNan = std::numeric_limits<double>::quiet_NaN();
    for (const Row& row : {Row{"float NaN", qz::kSampleFloat32, kNan, false},
                           Row{"float +inf", qz::kSampleFloat32, kInf, false},
                           Row{"float -inf", qz::kSampleFloat32, -kInf, false},
                           Row{"double NaN", qz::kSampleFloat64, kNan, false},
                           Row{"double -inf", qz::kSampleFloat64, -kInf, false},
                           Row{"double 1e300 (finite)", qz::kSampleFloat64, 1e300, true}}) {
        SCOPED_TRACE(row.szName);
        const AnalyzerFormat f = Format(48000, 2, row.nType);
        std::vector<double> samples = Sines(48000, {{2, Stereo(-20)}});
        std::vector<double> zeroed = samples;
        const size_t nAt = 48000 + 1;  // right channel of frame 24000
        samples[nAt] = row.dBad;
        zeroed[nAt] = row.bFinite ? std::numeric_limits<float>::max() : 0.0;
        auto bad = MakeCore(f);
        auto good = MakeCore(f);
        EXPECT_EQ(row.bFinite, Feed(bad.get(), f, Encode(samples, row.nType), 96000));
        EXPECT_TRUE(Feed(good.get(), f, Encode(zeroed, row.nType), 96000));
        ExpectSameReadings(Read(*good), Read(*bad));
        // Nothing later is affected.
        const std::vector<uint8_t> more = Encode(Sines(48000, {{1, Stereo(-30)}}), row.nType);
        EXPECT_TRUE(Feed(bad.get(), f, more, 4800));
        EXPECT_TRUE(Feed(good.get(), f, more, 4800));
        ExpectSameReadings(Read(*good), Read(*bad));
    }
}

// ---- Cut into calls any way: the same readings ----

TEST(AddSamples, CallCutsChangeNothing)
{
    // Rates where 10 ms is and is not a whole number of samples.
    for (int32_t nRate : {48000, 44100, 22050, 11025, 8000, 12345, 384000}) {
        SCOPED_TRACE("rate " + std::to_string(nRate));
        const AnalyzerFormat f = Format(nRate, 3, qz::kSampleInt24);
        const std::vector<uint8_t> bytes = Encode(
            Sines(nRate, {{3.3, {-20, -25, -30}}, {1.1, {-10, -40, kSilence}}, {0.7, {-30, -20, -15}}}),
            f.nSampleType);
        auto whole = MakeCore(f);
        Feed(whole.get(), f, bytes, 1 << 30);
        std::mt19937 random(static_cast<uint32_t>(nRate));
        std::uniform_int_distribution<int32_t> cut(0, 1500);
        auto pieces = MakeCore(f);
        const size_t nFrameBytes = static_cast<size_t>(qz::AnalyzerFrameBytes(f));
        for (size_t i = 0; i < bytes.size();) {
            const size_t n =
                std::min<size_t>(static_cast<size_t>(cut(random)), (bytes.size() - i) / nFrameBytes);
            EXPECT_TRUE(pieces->AddSamples(bytes.data() + i, static_cast<int32_t>(n)));
            i += n * nFrameBytes;
        }
        ExpectSameReadings(Read(*whole), Read(*pieces));
    }
}

// The SSE2 and FMA filters against the plain one (the same filter, to
// rounding: pairs of frames and fused operations round differently), and
// each of them cut into calls any way reading the same to the bit.
TEST(AddSamples, FastFiltersMatchPlain)
{
    using qz::KWeightingPath;
    for (int32_t nChannels = 1; nChannels <= qz::kAnalyzerMaxChannels; ++nChannels) {
        const AnalyzerFormat f = Format(44100, nChannels);
        std::vector<double> levels;
        for (int32_t c = 0; c < nChannels; ++c) {
            levels.push_back(-10.0 - 3 * c);
        }
        const std::vector<uint8_t> bytes = Encode(
            Sines(44100, {{4, levels}, {2, std::vector<double>(levels.rbegin(), levels.rend())}}, 211.0),
            f.nSampleType);
        auto plain = MakeCore(f);
        plain->SetFilterPath(KWeightingPath::kPlain);
        Feed(plain.get(), f, bytes, 441);
        const AnalyzerReadings reference = Read(*plain);
        for (KWeightingPath path : {KWeightingPath::kSse2, KWeightingPath::kFma}) {
            SCOPED_TRACE("channels " + std::to_string(nChannels) +
                         (path == KWeightingPath::kFma ? " FMA" : " SSE2"));
            auto whole = MakeCore(f);
            whole->SetFilterPath(path);
            if (whole->FilterPath() != path) {
                std::printf("(no AVX2 and FMA here: the FMA path is not tested)\n");
                continue;
            }
            Feed(whole.get(), f, bytes, 1 << 30);
            const AnalyzerReadings r = Read(*whole);
            for (int32_t m = 0; m < qz::kLoudnessMeasures; ++m) {
                EXPECT_NEAR(reference.adLoudness[m], r.adLoudness[m], 1e-9) << "measure " << m;
            }
            // Calls too short for the paths' wide loops, and long ones.
            for (int32_t nCall : {3, 6, 333}) {
                auto cut = MakeCore(f);
                cut->SetFilterPath(path);
                Feed(cut.get(), f, bytes, nCall);
                ExpectSameReadings(r, Read(*cut));
            }
        }
    }
}

// ---- Readers while a writer runs ----

// Every word of a publication carries the same counter: a torn copy shows
// two.
TEST(ReadingsSnapshot, ReadersNeverSeeAMix)
{
    auto snapshot = std::make_unique<qz::CReadingsSnapshot>();
    std::atomic<bool> bStop{false};
    std::atomic<int64_t> nTorn{0}, nReads{0};
    const auto fill = [](AnalyzerReadings* r, int32_t k) {
        r->format = Format(k, k, k, k);
        for (double& d : r->adLoudness) {
            d = k;
        }
        for (int32_t c = 0; c < qz::kAnalyzerMaxChannels; ++c) {
            r->adPeak[0][c] = r->adPeak[1][c] = k;
            r->anClipCount[c] = k;
            for (int32_t m = 0; m < qz::kBallisticsModes; ++m) {
                r->adLevels[m][c] = k;
            }
        }
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            AnalyzerReadings r;
            AnalyzerReadings want;
            while (!bStop.load()) {
                snapshot->Read(&r);
                fill(&want, r.format.nSampleRate);
                nTorn += std::memcmp(&r, &want, sizeof r) != 0;
                ++nReads;
            }
        });
    }
    AnalyzerReadings r;
    for (int32_t k = 1; k <= 300000 || nReads.load() < 1000; ++k) {
        fill(&r, k);
        snapshot->Publish(r);
    }
    bStop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(0, nTorn.load()) << "of " << nReads.load() << " reads";
}

// The core's own snapshot while it measures and changes format: the
// per-channel copies of the loudness agree with it, and the channels past
// the format's count are empty.
TEST(ReadingsSnapshot, CoreReadsAreWholeCalls)
{
    auto core = std::make_unique<CLevelAnalyzerCore>();
    const AnalyzerFormat formats[2] = {Format(48000, 2), Format(48000, 6)};
    std::vector<std::vector<uint8_t>> signals;
    for (const AnalyzerFormat& f : formats) {
        std::vector<double> levels(static_cast<size_t>(f.nChannels), -20.0);
        signals.push_back(Encode(
            Sines(48000, {{0.5, levels}, {0.5, std::vector<double>(levels.size(), -40)}}), f.nSampleType));
    }
    std::atomic<bool> bStop{false};
    std::atomic<int64_t> nBad{0}, nReads{0};
    std::thread reader([&] {
        AnalyzerReadings r;
        while (!bStop.load()) {
            core->Read(&r);
            ++nReads;
            for (int32_t c = 0; c < qz::kAnalyzerMaxChannels; ++c) {
                const bool bPresent = c < r.format.nChannels;
                const double m = bPresent ? r.adLoudness[qz::kLoudnessMomentary] : -HUGE_VAL;
                const double s = bPresent ? r.adLoudness[qz::kLoudnessShortTerm] : -HUGE_VAL;
                nBad += r.adLevels[qz::kBallisticsMomentary - 1][c] != m;
                nBad += r.adLevels[qz::kBallisticsShortTerm - 1][c] != s;
            }
        }
    });
    for (int round = 0; round < 20 || nReads.load() < 1000; ++round) {
        const int which = round % 2;
        core->SetFormat(formats[which]);
        Feed(core.get(), formats[which], signals[static_cast<size_t>(which)], 480);
    }
    bStop = true;
    reader.join();
    EXPECT_EQ(0, nBad.load()) << "of " << nReads.load() << " reads";
}

TEST(Format, Validity)
{
    struct Row {
        AnalyzerFormat f;
        bool bValid;
        int32_t nFrameBytes;
    };
    const std::vector<Row> rows = {
        {Format(48000, 2), true, 8},
        {Format(8000, 1, qz::kSampleInt16), true, 2},
        {Format(384000, 8, qz::kSampleFloat64), true, 64},
        {Format(44100, 6, qz::kSampleInt24, 0x3F), true, 18},
        {Format(48000, 3, qz::kSampleInt32), true, 12},
        {Format(7999, 2), false, 0},
        {Format(384001, 2), false, 0},
        {Format(48000, 0), false, 0},
        {Format(48000, 9), false, 0},
        {Format(48000, 2, 0), false, 0},
        {Format(48000, 2, 6), false, 0},
        {Format(48000, 2, qz::kSampleFloat32, 0x7), false, 0},       // three bits for two channels
        {Format(48000, 1, qz::kSampleFloat32, INT32_MIN), true, 4},  // one bit, the top one
        {Format(48000, 8, qz::kSampleFloat32, -1), false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("rate " + std::to_string(row.f.nSampleRate) + " channels " +
                     std::to_string(row.f.nChannels) + " type " + std::to_string(row.f.nSampleType) +
                     " mask " + std::to_string(row.f.nChannelMask));
        EXPECT_EQ(row.bValid, qz::IsValidAnalyzerFormat(row.f));
        if (row.bValid) {
            EXPECT_EQ(row.nFrameBytes, qz::AnalyzerFrameBytes(row.f));
        }
    }
    // A refused format changes nothing.
    auto core = MakeCore(Format(44100, 3, qz::kSampleInt16));
    EXPECT_FALSE(core->SetFormat(Format(48000, 9)));
    const AnalyzerReadings r = Read(*core);
    EXPECT_EQ(44100, r.format.nSampleRate);
    EXPECT_EQ(3, r.format.nChannels);
    EXPECT_EQ(qz::kSampleInt16, r.format.nSampleType);
}

}  // namespace
