// What the benchmarks share: candidates timed in interleaved rounds, the
// median, and a 32-bit DIB section in its own memory DC.
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

struct Candidate {
    const char* name;
    std::function<void()> run;
    std::vector<double> samples;  // microseconds per run
};

// Runs the candidates in turn, round after round, so that a change in the
// machine's load skews all of them alike. GdiFlush makes batched GDI work
// count in the round that queued it.
inline void Sample(std::vector<Candidate>& candidates, int warmups, int samples, int repeatsPerSample)
{
    using Clock = std::chrono::steady_clock;
    for (Candidate& c : candidates) {
        c.samples.reserve(static_cast<size_t>(samples));
        for (int i = 0; i < warmups; ++i)
            c.run();
    }
    for (int i = 0; i < samples; ++i) {
        for (Candidate& c : candidates) {
            const auto start = Clock::now();
            for (int r = 0; r < repeatsPerSample; ++r)
                c.run();
            ::GdiFlush();
            const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
            c.samples.push_back(elapsed.count() / repeatsPerSample);
        }
    }
}

inline double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The median of a's time over b's, taken round by round: both ran in the
// same rounds, so a change in the machine's load cancels out.
inline double MedianRatio(const Candidate& a, const Candidate& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i)
        ratios.push_back(a.samples[i] / b.samples[i]);
    return Median(ratios);
}

// A top-down 32-bit DIB section selected into its own memory DC.
class DibDC {
public:
    DibDC(int width, int height)
    {
        BITMAPINFO bmi = {};
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = width;
        bmi.bmiHeader.biHeight = -height;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        m_hdc = ::CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        m_hbm = ::CreateDIBSection(m_hdc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_old = ::SelectObject(m_hdc, m_hbm);
    }
    DibDC(const DibDC&) = delete;
    DibDC& operator=(const DibDC&) = delete;
    ~DibDC()
    {
        ::SelectObject(m_hdc, m_old);
        ::DeleteObject(m_hbm);
        ::DeleteDC(m_hdc);
    }
    HDC dc() const { return m_hdc; }

private:
    HDC m_hdc = nullptr;
    HBITMAP m_hbm = nullptr;
    HGDIOBJ m_old = nullptr;
};

}  // namespace bench
