// One meter used from several threads at once, as the free-threaded marshaler
// lets a host do: a painter thread paints frame after frame while the test thread
// changes size, orientation, label, limits, colours and placement in short
// bursts. After every burst, with the painter stopped, the meter paints byte
// for byte what a fresh meter with the final settings paints, so no
// interleaving has left a mix of old and new drawing state behind; and no
// getter ever sees half of a change.
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace qztest;

namespace {

constexpr int kCanvas = 300;  // holds the largest meter at its largest offset

// Lengths and the thickness that always goes with each, so a getter that
// returns a pair from two different SetSize calls shows.
const LONG kLengths[] = {120, 170, 200, 260};
LONG ThicknessFor(LONG nLength)
{
    return 20 + nLength / 10;
}

const LONG kLimitSets[][6] = {
    {-3, -12, -48, -60, -96, 0},
    {-6, -18, -30, -42, -70, -10},
    {-1, -9, -20, -40, -48, 6},
};
const wchar_t* const kLabels[] = {L"", L"Mix", L"L|R", L"Master bus"};
const LONG kMinLimits[] = {-96, -70, -60, -36};
const ULONG kColours[] = {0x00A0B0C0, 0x00203040, 0x00FFFFFF, 0x00102030};
const POINT kPositions[] = {{0, 0}, {13, 7}, {30, 21}};

// The settings a serial run of the burst's calls leaves; a fresh meter given
// them must paint the same frame.
struct Settings {
    LONG nLength = 200;
    LONG bVertical = 0;
    LONG bStereo = 1;
    LONG bLabels = 1;
    LONG limits[6] = {-3, -12, -48, -60, -96, 0};
    ULONG crBg = 0x00A0B0C0;
    ULONG crText = 0x00102030;
    int nLabel = 0;
    POINT pos = {0, 0};

    void ApplyTo(IQzAudioMeter* m) const
    {
        m->SetSize(nLength, ThicknessFor(nLength));
        m->SetVertical(bVertical);
        m->SetStereo(bStereo);
        m->SetEnableLabels(bLabels);
        LONG copy[6];
        std::memcpy(copy, limits, sizeof copy);
        m->SetLimits_dB(6, copy);
        m->SetColor(eQzAMeterBgColor, crBg);
        m->SetColor(eQzAMeterTxtColor, crText);
        BSTR b = ::SysAllocString(kLabels[nLabel]);
        m->SetTextLabel(b);
        ::SysFreeString(b);
        m->SetPosition(pos.x, pos.y);
    }
};

// One random call that changes painting state, applied to the meter and to
// the model; returns its name for the failure message.
std::string RandomChange(IQzAudioMeter* m, Settings& s, std::mt19937& rng)
{
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    // Size, label and limits changes first: they move the bar start and the
    // zone bounds that a pass in progress also writes.
    static const int kWeighted[] = {0, 0, 0, 0, 2, 2, 2, 3, 3, 4, 4, 1, 1, 5, 6, 7, 8};
    switch (kWeighted[pick(sizeof kWeighted / sizeof kWeighted[0])]) {
        case 0:
            s.nLength = kLengths[pick(4)];
            m->SetSize(s.nLength, ThicknessFor(s.nLength));
            return "SetSize(" + std::to_string(s.nLength) + ")";
        case 1:
            s.bVertical = !s.bVertical;
            m->SetVertical(s.bVertical);
            return "SetVertical(" + std::to_string(s.bVertical) + ")";
        case 2: {
            s.nLabel = static_cast<int>(pick(4));
            BSTR b = ::SysAllocString(kLabels[s.nLabel]);
            m->SetTextLabel(b);
            ::SysFreeString(b);
            return "SetTextLabel(" + std::to_string(s.nLabel) + ")";
        }
        case 3:
            s.limits[4] = kMinLimits[pick(4)];
            m->SetMinLimit_dB(s.limits[4]);
            return "SetMinLimit_dB(" + std::to_string(s.limits[4]) + ")";
        case 4: {
            const size_t k = pick(3);
            std::memcpy(s.limits, kLimitSets[k], sizeof s.limits);
            LONG copy[6];
            std::memcpy(copy, kLimitSets[k], sizeof copy);
            m->SetLimits_dB(6, copy);
            return "SetLimits_dB(set " + std::to_string(k) + ")";
        }
        case 5:
            s.crBg = kColours[pick(4)];
            s.crText = kColours[pick(4)];
            m->SetColor(eQzAMeterBgColor, s.crBg);
            m->SetColor(eQzAMeterTxtColor, s.crText);
            return "SetColor";
        case 6:
            s.bStereo = !s.bStereo;
            m->SetStereo(s.bStereo);
            return "SetStereo(" + std::to_string(s.bStereo) + ")";
        case 7:
            s.bLabels = !s.bLabels;
            m->SetEnableLabels(s.bLabels);
            return "SetEnableLabels(" + std::to_string(s.bLabels) + ")";
        default:
            s.pos = kPositions[pick(3)];
            m->SetPosition(s.pos.x, s.pos.y);
            return "SetPosition";
    }
}

void SpinFor(std::chrono::nanoseconds d)
{
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Paints the meter continuously on its own thread until paused, and reads
// the getters between frames.
class Painter {
public:
    explicit Painter(IQzAudioMeter* m) : m_meter(m), m_thread([this] { Run(); }) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    ~Painter()
    {
        m_state = kQuit;
        m_thread.join();
    }
    // Returns once the painter has finished its frame and waits.
    void Pause()
    {
        m_state = kPause;
        while (!m_paused)
            std::this_thread::yield();
    }
    void Resume()
    {
        m_state = kRun;
        while (m_paused)
            std::this_thread::yield();
    }
    long Frames() const { return m_frames; }
    std::string GetterFault() const { return m_getterFault; }

private:
    enum State { kRun, kPause, kQuit };
    void Run()
    {
        Dib dib(kCanvas, kCanvas);
        while (m_state != kQuit) {
            if (m_state == kPause) {
                m_paused = true;
                while (m_state == kPause)
                    std::this_thread::yield();
                m_paused = false;
                continue;
            }
            // A short gap between frames, as a host's timer leaves one: a
            // setter that waits for the view lock gets it here rather than
            // losing every race for it to the next frame.
            SpinFor(std::chrono::microseconds(20));
            ++m_frames;  // counts the frame that begins now
            if (m_meter->Draw(dib.dcArg()) != S_OK && m_getterFault.empty())
                m_getterFault = "Draw did not return S_OK";
            CheckGetters();
        }
    }
    void CheckGetters()
    {
        if (!m_getterFault.empty())
            return;
        LONG nLength = 0, nThickness = 0;
        m_meter->GetSize(&nLength, &nThickness);
        if (nThickness != ThicknessFor(nLength))
            m_getterFault = "GetSize gave " + std::to_string(nLength) + " x " + std::to_string(nThickness);
        LONG limits[6] = {};
        m_meter->GetLimits_dB(6, limits);
        bool known = false;
        for (const auto& set : kLimitSets)
            known = known || (limits[0] == set[0] && limits[1] == set[1] && limits[2] == set[2] &&
                              limits[3] == set[3] && limits[5] == set[5]);
        if (!known)
            m_getterFault = "GetLimits_dB gave limits from two calls";
    }

    IQzAudioMeter* m_meter;
    std::atomic<int> m_state{kRun};
    std::atomic<bool> m_paused{false};
    std::atomic<long> m_frames{0};
    std::string m_getterFault;
    std::thread m_thread;
};

// Frames of the meter into a fresh canvas; the last one is compared.
void PaintFrames(IQzAudioMeter* m, Dib& dib, int frames)
{
    dib.Fill(0x00123456);
    for (int i = 0; i < frames; ++i)
        m->Draw(dib.dcArg());
    ::GdiFlush();
}

int CountDiffering(const Dib& a, const Dib& b)
{
    int n = 0;
    for (int i = 0; i < kCanvas * kCanvas; ++i)
        n += a.bits()[i] != b.bits()[i];
    return n;
}

class ThreadsTest : public ComTest {};

TEST_F(ThreadsTest, SettingsChangedWhileAnotherThreadPaintsLeaveNoMixedState)
{
    ComPtr<IQzAudioMeter> meter = CreateMeter();
    ASSERT_TRUE(meter);
    Settings model;
    model.ApplyTo(meter.get());
    // The painter paints lit bars and peak markers.
    ASSERT_EQ(meter->SetLevels(20000, 6000), S_OK);

    Dib shared(kCanvas, kCanvas);
    Dib fresh(kCanvas, kCanvas);
    std::mt19937 rng(20240901);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    int bursts = 0;
    {
        Painter painter(meter.get());
        while (std::chrono::steady_clock::now() < deadline) {
            // A burst lands early in a frame, in the stretch where the pass
            // measures the label and places the bars and zone bounds (with
            // the view lock, it waits for that frame to end).
            const long frame = painter.Frames();
            while (painter.Frames() == frame) {
            }
            SpinFor(std::chrono::nanoseconds(rng() % 12000));
            std::string calls;
            const int n = 2 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i)
                calls += RandomChange(meter.get(), model, rng) + " ";
            painter.Pause();
            ++bursts;

            // Compared disabled: a disabled meter paints its whole layout (bar
            // start, zone bounds, scale, label) but no lit part and no peak
            // marker, so its frame does not depend on the frames before it.
            // The first frame may still mend what a pass in progress measured
            // with the old settings; the second shows what stays.
            meter->SetEnable(0);
            PaintFrames(meter.get(), shared, 2);
            ComPtr<IQzAudioMeter> reference = CreateMeter();
            ASSERT_TRUE(reference);
            model.ApplyTo(reference.get());
            reference->SetLevels(20000, 6000);
            reference->SetEnable(0);
            PaintFrames(reference.get(), fresh, 1);
            const int differing = CountDiffering(shared, fresh);
            ASSERT_EQ(differing, 0) << "pixels that differ from a fresh meter after burst " << bursts << ": "
                                    << calls << "(" << painter.Frames() << " frames painted)";
            ASSERT_EQ(painter.GetterFault(), "") << "after burst " << bursts;
            meter->SetEnable(1);
            painter.Resume();
        }
    }
    std::printf("%d bursts, each in a frame in progress\n", bursts);
}

}  // namespace
