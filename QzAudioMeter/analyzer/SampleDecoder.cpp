#include "SampleDecoder.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Magnitude.h"

namespace qz {

namespace {

constexpr float kScale16 = 1.0f / 32768.0f;
constexpr float kScale24 = 1.0f / 8388608.0f;
constexpr float kScale32 = 1.0f / 2147483648.0f;

template <class T>
T Load(const uint8_t* p) noexcept
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Each decoder walks one channel's samples at a stride of a frame; the
// compiler keeps them branch-free.
void Decode16(const uint8_t* p, int32_t nStride, int32_t nFrames, float* pOut) noexcept
{
    for (int32_t i = 0; i < nFrames; ++i) {
        pOut[i] = static_cast<float>(Load<int16_t>(p + i * nStride)) * kScale16;
    }
}

void Decode24(const uint8_t* p, int32_t nStride, int32_t nFrames, float* pOut) noexcept
{
    for (int32_t i = 0; i < nFrames; ++i) {
        const uint8_t* s = p + i * nStride;
        const uint32_t u = (uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 24);
        pOut[i] = static_cast<float>(static_cast<int32_t>(u) >> 8) * kScale24;
    }
}

void Decode32(const uint8_t* p, int32_t nStride, int32_t nFrames, float* pOut) noexcept
{
    for (int32_t i = 0; i < nFrames; ++i) {
        pOut[i] = static_cast<float>(Load<int32_t>(p + i * nStride)) * kScale32;
    }
}

bool DecodeF32(const uint8_t* p, int32_t nStride, int32_t nFrames, float* pOut) noexcept
{
    bool bFinite = true;
    for (int32_t i = 0; i < nFrames; ++i) {
        const float x = Load<float>(p + i * nStride);
        const bool bOk = Magnitude(x) <= FLT_MAX;
        pOut[i] = bOk ? x : 0.0f;
        bFinite &= bOk;
    }
    return bFinite;
}

bool DecodeF64(const uint8_t* p, int32_t nStride, int32_t nFrames, float* pOut) noexcept
{
    bool bFinite = true;
    for (int32_t i = 0; i < nFrames; ++i) {
        const double x = Load<double>(p + i * nStride);
        const bool bOk = Magnitude(x) <= DBL_MAX;
        const double clamped = x > FLT_MAX ? FLT_MAX : (x < -FLT_MAX ? -FLT_MAX : x);
        pOut[i] = bOk ? static_cast<float>(clamped) : 0.0f;
        bFinite &= bOk;
    }
    return bFinite;
}

// ---- SSE2 ----

// Frames four at a time; the caller finishes the rest.
int32_t Stereo16(const uint8_t* p, int32_t nFrames, float* l, float* r) noexcept
{
    const __m128 scale = _mm_set1_ps(kScale16);
    int32_t i = 0;
    for (; i + 4 <= nFrames; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 4));
        _mm_storeu_ps(l + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(v, 16), 16)), scale));
        _mm_storeu_ps(r + i, _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(v, 16)), scale));
    }
    return i;
}

// The float paths' two guards against NaN and infinite samples. The fast
// one adds up x - x of every vector, which is 0 unless a sample is not
// finite (a NaN survives the sums), and looks once at the end: cheaper
// than zeroing, and on x86 it leaves registers for the transposes. A call
// it finds such a sample in goes through again with the zeroing one, which
// zeroes those lanes and remembers that it did.
class CheckingGuard {
public:
    void Take(__m128& a, __m128& b) noexcept
    {
        m_sum = _mm_add_ps(m_sum, _mm_add_ps(Unfinite(a), Unfinite(b)));
    }
    void Take(__m128& a, __m128& b, __m128& c, __m128& d) noexcept
    {
        m_sum = _mm_add_ps(
            m_sum, _mm_add_ps(_mm_add_ps(Unfinite(a), Unfinite(b)), _mm_add_ps(Unfinite(c), Unfinite(d))));
    }
    bool AllFinite() const noexcept { return _mm_movemask_ps(_mm_cmpunord_ps(m_sum, m_sum)) == 0; }

private:
    static __m128 Unfinite(__m128 x) noexcept { return _mm_sub_ps(x, x); }
    __m128 m_sum = _mm_setzero_ps();
};

class ZeroingGuard {
public:
    void Take(__m128& a, __m128& b) noexcept { a = Keep(a), b = Keep(b); }
    void Take(__m128& a, __m128& b, __m128& c, __m128& d) noexcept
    {
        a = Keep(a), b = Keep(b), c = Keep(c), d = Keep(d);
    }
    bool AllFinite() const noexcept { return _mm_movemask_ps(m_finite) == 0xF; }

private:
    // Zero where not finite, clearing m_finite's lanes there.
    __m128 Keep(__m128 x) noexcept
    {
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 ok = _mm_cmple_ps(_mm_and_ps(x, absMask), _mm_set1_ps(FLT_MAX));
        m_finite = _mm_and_ps(m_finite, ok);
        return _mm_and_ps(x, ok);
    }
    __m128 m_finite = _mm_castsi128_ps(_mm_set1_epi32(-1));
};

template <class Guard>
int32_t StereoF32(const uint8_t* p, int32_t nFrames, float* l, float* r, bool* pbFinite) noexcept
{
    Guard guard;
    int32_t i = 0;
    for (; i + 4 <= nFrames; i += 4) {
        __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(p + i * 8));
        __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(p + i * 8 + 16));
        guard.Take(a, b);
        _mm_storeu_ps(l + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(r + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    *pbFinite = guard.AllFinite();
    return i;
}

// Eight frames of eight 16-bit channels: an 8 x 8 transpose.
int32_t Eight16(const uint8_t* p, int32_t nFrames, float* const* ppOut) noexcept
{
    const __m128 scale = _mm_set1_ps(kScale16);
    int32_t i = 0;
    for (; i + 8 <= nFrames; i += 8) {
        __m128i v[8];
        for (int32_t k = 0; k < 8; ++k) {
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + (i + k) * 16));
        }
        // Pairs of frames, then quads, then all eight per channel.
        const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
        const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
        const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
        const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        const __m128i rows[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                                 _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                                 _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                 _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
        for (int32_t c = 0; c < 8; ++c) {
            const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(rows[c], rows[c]), 16);
            const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(rows[c], rows[c]), 16);
            _mm_storeu_ps(ppOut[c] + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
            _mm_storeu_ps(ppOut[c] + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
        }
    }
    return i;
}

// Four frames of eight float channels: two 4 x 4 transposes.
template <class Guard>
int32_t EightF32(const uint8_t* p, int32_t nFrames, float* const* ppOut, bool* pbFinite) noexcept
{
    Guard guard;
    int32_t i = 0;
    for (; i + 4 <= nFrames; i += 4) {
        for (int32_t half = 0; half < 2; ++half) {
            const float* q = reinterpret_cast<const float*>(p + i * 32) + half * 4;
            __m128 r0 = _mm_loadu_ps(q), r1 = _mm_loadu_ps(q + 8);
            __m128 r2 = _mm_loadu_ps(q + 16), r3 = _mm_loadu_ps(q + 24);
            guard.Take(r0, r1, r2, r3);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(ppOut[half * 4] + i, r0);
            _mm_storeu_ps(ppOut[half * 4 + 1] + i, r1);
            _mm_storeu_ps(ppOut[half * 4 + 2] + i, r2);
            _mm_storeu_ps(ppOut[half * 4 + 3] + i, r3);
        }
    }
    *pbFinite = guard.AllFinite();
    return i;
}

// The frames from nFirst on, sample by sample.
bool DecodeRest(const AnalyzerFormat& f,
                const uint8_t* p,
                int32_t nFirst,
                int32_t nFrames,
                float* const* ppOut) noexcept
{
    if (nFirst >= nFrames) {
        return true;
    }
    float* apRest[kAnalyzerMaxChannels];
    for (int32_t c = 0; c < f.nChannels; ++c) {
        apRest[c] = ppOut[c] + nFirst;
    }
    return DecodeFramesPlain(f, p + static_cast<size_t>(nFirst) * AnalyzerFrameBytes(f), nFrames - nFirst,
                             apRest);
}

}  // namespace

bool DecodeFrames(const AnalyzerFormat& f, const void* pFrames, int32_t nFrames, float* const* ppOut) noexcept
{
    const uint8_t* p = static_cast<const uint8_t*>(pFrames);
    bool bFinite = true;
    int32_t nDone = 0;
    if (f.nChannels == 2 && f.nSampleType == kSampleInt16) {
        nDone = Stereo16(p, nFrames, ppOut[0], ppOut[1]);
    } else if (f.nChannels == 2 && f.nSampleType == kSampleFloat32) {
        nDone = StereoF32<CheckingGuard>(p, nFrames, ppOut[0], ppOut[1], &bFinite);
        if (!bFinite) {
            nDone = StereoF32<ZeroingGuard>(p, nFrames, ppOut[0], ppOut[1], &bFinite);
        }
    } else if (f.nChannels == 8 && f.nSampleType == kSampleInt16) {
        nDone = Eight16(p, nFrames, ppOut);
    } else if (f.nChannels == 8 && f.nSampleType == kSampleFloat32) {
        nDone = EightF32<CheckingGuard>(p, nFrames, ppOut, &bFinite);
        if (!bFinite) {
            nDone = EightF32<ZeroingGuard>(p, nFrames, ppOut, &bFinite);
        }
    }
    return DecodeRest(f, p, nDone, nFrames, ppOut) && bFinite;
}

bool DecodeFramesPlain(const AnalyzerFormat& f,
                       const void* pFrames,
                       int32_t nFrames,
                       float* const* ppOut) noexcept
{
    const uint8_t* p = static_cast<const uint8_t*>(pFrames);
    const int32_t nStride = AnalyzerFrameBytes(f);
    const int32_t nSampleBytes = nStride / f.nChannels;
    bool bFinite = true;
    for (int32_t c = 0; c < f.nChannels; ++c) {
        const uint8_t* pChannel = p + c * nSampleBytes;
        switch (f.nSampleType) {
            case kSampleInt16:
                Decode16(pChannel, nStride, nFrames, ppOut[c]);
                break;
            case kSampleInt24:
                Decode24(pChannel, nStride, nFrames, ppOut[c]);
                break;
            case kSampleInt32:
                Decode32(pChannel, nStride, nFrames, ppOut[c]);
                break;
            case kSampleFloat32:
                bFinite &= DecodeF32(pChannel, nStride, nFrames, ppOut[c]);
                break;
            default:
                bFinite &= DecodeF64(pChannel, nStride, nFrames, ppOut[c]);
                break;
        }
    }
    return bFinite;
}

float HighestCode(int32_t nSampleType) noexcept
{
    switch (nSampleType) {
        case kSampleInt16:
            return 32767.0f * kScale16;
        case kSampleInt24:
            return 8388607.0f * kScale24;
        case kSampleInt32:
            return static_cast<float>(2147483647.0 / 2147483648.0);
        default:
            return 1.0f;
    }
}

}  // namespace qz
