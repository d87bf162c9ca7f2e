// Times the pixel block converters against a row-by-row memcpy of the same
// source bytes: a 200 x 50 meter block written into a 641-pixel-wide host.
// Prints figures only; it never fails.
#include "view/PixelConvert.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Fills a source block with repeatable pseudo-random bytes, runs five copy routines on it in turn,
// and prints each one's median time. All routines share one signature, so Sample can time them
// through a function pointer. They write into two shared host buffers, one per pixel depth, which
// main sums at the end. The order of the candidate list matters: entry 0 is the reference for
// every ratio, and the parity of the later indexes picks the printed label.
constexpr int kWidth = 200;
constexpr int kHeight = 50;
constexpr int kSrcStride = kWidth * 4;
constexpr int kHostWidth = 641;
// Rounds each row up to a multiple of four bytes: 641 * 3 = 1923, plus 3 is 1926, and clearing the
// low two bits leaves 1924.
constexpr int kHostStride24 = (kHostWidth * 3 + 3) & ~3;  // 1924
constexpr int kHostStride32 = kHostWidth * 4;             // 2564
// The block sits away from the host's left edge, so 24-bit rows start unaligned.
constexpr int kHostColumn = 37;
constexpr int kRepeatsPerSample = 20;
constexpr int kSamples = 301;

using ConvertFn = void (*)(std::uint8_t*, const std::uint8_t*, int, int, int, int);

void MemcpyRows(std::uint8_t* pDst,
                const std::uint8_t* pSrc,
                int nWidth,
                int nHeight,
                int nDstStride,
                int nSrcStride)
{
    for (int y = 0; y < nHeight; ++y)
        std::memcpy(pDst + y * nDstStride, pSrc + y * nSrcStride, static_cast<std::size_t>(nWidth) * 4);
}

struct Candidate {
    const char* name;
    ConvertFn fn;
    std::uint8_t* pDst;
    int nDstStride;
    std::vector<double> samples;  // microseconds per call
};

// Samples the candidates in turn, round after round, so that a change in the
// machine's load skews all of them alike instead of one.
void Sample(std::vector<Candidate>& candidates, const std::uint8_t* pSrc)
{
    using Clock = std::chrono::steady_clock;
    // Ten untimed calls each bring code and buffers into the caches before the first sample.
    for (Candidate& c : candidates) {
        c.samples.reserve(kSamples);
        for (int i = 0; i < 10; ++i)
            c.fn(c.pDst, pSrc, kWidth, kHeight, c.nDstStride, kSrcStride);
    }
    for (int i = 0; i < kSamples; ++i) {
        for (Candidate& c : candidates) {
            const auto start = Clock::now();
            for (int r = 0; r < kRepeatsPerSample; ++r)
                c.fn(c.pDst, pSrc, kWidth, kHeight, c.nDstStride, kSrcStride);
            // The clock is read before push_back, so storing the sample is not timed.
            const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
            c.samples.push_back(elapsed.count() / kRepeatsPerSample);
        }
    }
}

// Takes a copy because nth_element reorders it; the list must not be empty. With 301 samples,
// index 150 has 150 values on either side.
double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    std::vector<std::uint8_t> src(static_cast<std::size_t>(kSrcStride) * kHeight);
    std::uint32_t seed = 12345;
    for (auto& b : src) {
        seed = seed * 1664525u + 1013904223u;
        // Uses the top byte because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> host24(static_cast<std::size_t>(kHostStride24) * kHeight);
    std::vector<std::uint8_t> host32(static_cast<std::size_t>(kHostStride32) * kHeight);
    // Starts 37 * 3 = 111 bytes in; the row's 600 bytes end at 711, well inside the 1924-byte
    // stride.
    std::uint8_t* dst24 = host24.data() + kHostColumn * 3;
    std::uint8_t* dst32 = host32.data() + kHostColumn * 4;

    std::vector<Candidate> candidates = {
        {"memcpy rows", MemcpyRows, dst32, kHostStride32, {}},
        {"plain 32-to-24", qz::Convert32To24_Plain, dst24, kHostStride24, {}},
        {"fast 32-to-24", qz::Convert32To24, dst24, kHostStride24, {}},
        {"plain 32-to-32", qz::Convert32To32_Plain, dst32, kHostStride32, {}},
        {"fast 32-to-32", qz::Convert32To32, dst32, kHostStride32, {}},
    };
    Sample(candidates, src.data());

    std::printf(
        "block %d x %d, host %d wide (strides 24-bit %d, 32-bit %d), median of %d samples x %d calls\n",
        kWidth, kHeight, kHostWidth, kHostStride24, kHostStride32, kSamples, kRepeatsPerSample);
    const double memcpyUs = Median(candidates[0].samples);
    std::printf("%-16s %8.2f us\n", candidates[0].name, memcpyUs);
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const double us = Median(candidates[i].samples);
        std::printf("%-16s %8.2f us  %s/memcpy %5.2f\n", candidates[i].name, us, i % 2 ? "plain" : "fast ",
                    us / memcpyUs);
    }

    // Keeps the writes observable.
    unsigned sum = 0;
    for (std::uint8_t b : host24)
        sum += b;
    for (std::uint8_t b : host32)
        sum += b;
    // The sum cannot wrap: 224,400 bytes of at most 255 give 57,222,000.
    std::printf("checksum %u\n", sum);
    return 0;
}
