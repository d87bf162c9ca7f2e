#include "KWeighting.h"

#include "Magnitude.h"
#include "SimdLevel.h"

#include <immintrin.h>

#include <cmath>

namespace qz {

const Biquad kKWeightingShelf48k = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                    0.73248077421585};
const Biquad kKWeightingHighPass48k = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDesignRate = 48000.0;
constexpr double kStateFloor = 1e-20;

void Settle(double* pd) noexcept
{
    *pd = Magnitude(*pd) < kStateFloor ? 0.0 : *pd;
}

// The biquad's polynomials in p = (z - 1) / (z + 1) (times (z + 1)^2):
// p^2 (c0 - c1 + c2) + p 2 (c0 - c2) + (c0 + c1 + c2). With p = K s / w0
// these are the analog prototype's in s / w0.
struct Bilinear {
    double d2, d1, d0;
};

Bilinear ToP(double c0, double c1, double c2) noexcept
{
    return {c0 - c1 + c2, 2.0 * (c0 - c2), c0 + c1 + c2};
}

}  // namespace

Biquad RedesignForRate(const Biquad& at48k, int32_t nSampleRate) noexcept
{
    const Bilinear num = ToP(at48k.b0, at48k.b1, at48k.b2);
    const Bilinear den = ToP(1.0, at48k.a1, at48k.a2);
    const double k48 = std::sqrt(den.d0 / den.d2);
    const double f0 = kDesignRate / kPi * std::atan(k48);
    // r = K / K48: the prototype's s / w0 is p / K48 at 48 kHz and p' / K at
    // the new rate, so p = p' / r; multiplying through by r^2 keeps it finite.
    const double r = std::tan(kPi * f0 / nSampleRate) / k48;
    const Bilinear n = {num.d2, num.d1 * r, num.d0 * r * r};
    const Bilinear d = {den.d2, den.d1 * r, den.d0 * r * r};
    // Back from p to z: A p^2 + B p + C -> (A + B + C) + 2 (C - A) z^-1 + (A - B + C) z^-2.
    const double norm = d.d2 + d.d1 + d.d0;
    return {(n.d2 + n.d1 + n.d0) / norm, 2.0 * (n.d0 - n.d2) / norm, (n.d2 - n.d1 + n.d0) / norm,
            2.0 * (d.d0 - d.d2) / norm, (d.d2 - d.d1 + d.d0) / norm};
}

void CKWeighting::Configure(int32_t nSampleRate, int32_t nChannels) noexcept
{
    m_shelf = RedesignForRate(kKWeightingShelf48k, nSampleRate);
    m_highPass = RedesignForRate(kKWeightingHighPass48k, nSampleRate);
    m_nChannels = nChannels;
    SetPath(KWeightingPath::kFastest);
}

void CKWeighting::Reset() noexcept
{
    for (int32_t c = 0; c < kAnalyzerMaxChannels; ++c) {
        m_adX1[c] = m_adX2[c] = m_adU1[c] = m_adU2[c] = m_adV1[c] = m_adV2[c] = 0.0;
        m_afHeld[c] = 0.0f;
        m_adOddSum[c] = 0.0;
    }
    m_bHeld = false;
}

void CKWeighting::SetPath(KWeightingPath path) noexcept
{
    const bool bFma = BestSimdLevel() >= SimdLevel::kAvx2Fma;
    if (path == KWeightingPath::kFastest) {
        path = bFma ? KWeightingPath::kFma : KWeightingPath::kSse2;
    }
    // Asked for where the processor lacks it: the SSE2 path instead.
    m_path = path == KWeightingPath::kFma && !bFma ? KWeightingPath::kSse2 : path;
    m_bOctets = m_path == KWeightingPath::kFma && BestSimdLevel() >= SimdLevel::kAvx512;
    Reset();
}

void CKWeighting::SettleTail() noexcept
{
    for (int32_t c = 0; c < kAnalyzerMaxChannels; ++c) {
        Settle(m_adX1 + c), Settle(m_adX2 + c), Settle(m_adU1 + c), Settle(m_adU2 + c);
        Settle(m_adV1 + c), Settle(m_adV2 + c);
    }
}

void CKWeighting::ProcessPlain(const float* const* ppChannels, int32_t nFrames, double* pdSumSquares) noexcept
{
    const Biquad s = m_shelf;
    const Biquad h = m_highPass;
    for (int32_t c = 0; c < m_nChannels; ++c) {
        const float* x = ppChannels[c];
        double x1 = m_adX1[c], x2 = m_adX2[c], u1 = m_adU1[c], u2 = m_adU2[c], v1 = m_adV1[c], v2 = m_adV2[c];
        double sum = pdSumSquares[c];
        for (int32_t i = 0; i < nFrames; ++i) {
            const double x0 = x[i];
            const double u0 = s.b0 * x0 + s.b1 * x1 + s.b2 * x2 - s.a1 * u1 - s.a2 * u2;
            const double v0 = h.b0 * u0 + h.b1 * u1 + h.b2 * u2 - h.a1 * v1 - h.a2 * v2;
            sum += v0 * v0;
            x2 = x1, x1 = x0, u2 = u1, u1 = u0, v2 = v1, v1 = v0;
        }
        m_adX1[c] = x1, m_adX2[c] = x2, m_adU1[c] = u1, m_adU2[c] = u2, m_adV1[c] = v1, m_adV2[c] = v2;
        pdSumSquares[c] = sum;
    }
}

namespace {

// One stage's coefficients in both lanes, with the second frame's.
struct PairStage {
    __m128d b0, b1, b2, a1, a2, e1, e2;  // e1 = a1^2 - a2, e2 = a1 a2
};

PairStage Broadcast(const Biquad& q) noexcept
{
    return {_mm_set1_pd(q.b0),       _mm_set1_pd(q.b1), _mm_set1_pd(q.b2),
            _mm_set1_pd(q.a1),       _mm_set1_pd(q.a2), _mm_set1_pd(q.a1 * q.a1 - q.a2),
            _mm_set1_pd(q.a1 * q.a2)};
}

// Two channels' state: input, shelf and high-pass histories, and the sums
// of squares: of the first frames of the pairs (and of a frame alone), and
// of the second frames. Two sums, so that neither waits on the other: with
// one, its chain of additions is longer than the recursion's.
struct PairState {
    __m128d x1, x2, u1, u2, v1, v2, sum, sumOdd;
};

__m128d Lanes(const float* p0, const float* p1, int32_t i) noexcept
{
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(p0 + i), _mm_load_ss(p1 + i)));
}

// One frame, as the plain filter computes it.
inline void Single(PairState& st, const PairStage& s, const PairStage& h, __m128d x0) noexcept
{
    const __m128d p =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(s.b0, x0), _mm_mul_pd(s.b1, st.x1)), _mm_mul_pd(s.b2, st.x2));
    const __m128d u0 = _mm_sub_pd(_mm_sub_pd(p, _mm_mul_pd(s.a1, st.u1)), _mm_mul_pd(s.a2, st.u2));
    const __m128d q =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(h.b0, u0), _mm_mul_pd(h.b1, st.u1)), _mm_mul_pd(h.b2, st.u2));
    const __m128d v0 = _mm_sub_pd(_mm_sub_pd(q, _mm_mul_pd(h.a1, st.v1)), _mm_mul_pd(h.a2, st.v2));
    st.sum = _mm_add_pd(st.sum, _mm_mul_pd(v0, v0));
    st.x2 = st.x1, st.x1 = x0, st.u2 = st.u1, st.u1 = u0, st.v2 = st.v1, st.v1 = v0;
}

// Two frames; both outputs hang on the histories by one multiply and adds.
inline void Pair(PairState& st, const PairStage& s, const PairStage& h, __m128d x0, __m128d xa) noexcept
{
    const __m128d p0 =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(s.b0, x0), _mm_mul_pd(s.b1, st.x1)), _mm_mul_pd(s.b2, st.x2));
    const __m128d pa =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(s.b0, xa), _mm_mul_pd(s.b1, x0)), _mm_mul_pd(s.b2, st.x1));
    const __m128d u0 = _mm_sub_pd(p0, _mm_add_pd(_mm_mul_pd(s.a1, st.u1), _mm_mul_pd(s.a2, st.u2)));
    const __m128d ua = _mm_add_pd(_mm_sub_pd(pa, _mm_mul_pd(s.a1, p0)),
                                  _mm_add_pd(_mm_mul_pd(s.e1, st.u1), _mm_mul_pd(s.e2, st.u2)));
    const __m128d q0 =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(h.b0, u0), _mm_mul_pd(h.b1, st.u1)), _mm_mul_pd(h.b2, st.u2));
    const __m128d qa =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(h.b0, ua), _mm_mul_pd(h.b1, u0)), _mm_mul_pd(h.b2, st.u1));
    const __m128d v0 = _mm_sub_pd(q0, _mm_add_pd(_mm_mul_pd(h.a1, st.v1), _mm_mul_pd(h.a2, st.v2)));
    const __m128d va = _mm_add_pd(_mm_sub_pd(qa, _mm_mul_pd(h.a1, q0)),
                                  _mm_add_pd(_mm_mul_pd(h.e1, st.v1), _mm_mul_pd(h.e2, st.v2)));
    st.sum = _mm_add_pd(st.sum, _mm_mul_pd(v0, v0));
    st.sumOdd = _mm_add_pd(st.sumOdd, _mm_mul_pd(va, va));
    st.x2 = x0, st.x1 = xa, st.u2 = u0, st.u1 = ua, st.v2 = v0, st.v1 = va;
}

// One frame with fused multiply-adds (a held frame, a step's odd frame):
// each output two of them after the histories, not a multiply and two adds.
QZ_TARGET_AVX2_FMA inline void SingleFma(PairState& st,
                                         const PairStage& s,
                                         const PairStage& h,
                                         __m128d x0) noexcept
{
    const __m128d p = _mm_fmadd_pd(s.b0, x0, _mm_fmadd_pd(s.b1, st.x1, _mm_mul_pd(s.b2, st.x2)));
    const __m128d u0 = _mm_fnmadd_pd(s.a1, st.u1, _mm_fnmadd_pd(s.a2, st.u2, p));
    const __m128d q = _mm_fmadd_pd(h.b0, u0, _mm_fmadd_pd(h.b1, st.u1, _mm_mul_pd(h.b2, st.u2)));
    const __m128d v0 = _mm_fnmadd_pd(h.a1, st.v1, _mm_fnmadd_pd(h.a2, st.v2, q));
    st.sum = _mm_fmadd_pd(v0, v0, st.sum);
    st.x2 = st.x1, st.x1 = x0, st.u2 = st.u1, st.u1 = u0, st.v2 = st.v1, st.v1 = v0;
}

// Two channels' frames: the held frame first (pHeld, or null), whole pairs,
// then the last odd frame held (into pHoldOut) or filtered alone.
void RunSse2(PairState& st,
             const PairStage& s,
             const PairStage& h,
             const float* x0,
             const float* x1,
             int32_t nFrames,
             const float* pHeld,
             float* pHoldOut) noexcept
{
    int32_t i = 0;
    if (pHeld) {
        const __m128d held = Lanes(pHeld, pHeld + 1, 0);
        if (nFrames > 0) {
            Pair(st, s, h, held, Lanes(x0, x1, 0));
            i = 1;
        } else {
            Single(st, s, h, held);
        }
    }
    for (; i + 1 < nFrames; i += 2) {
        Pair(st, s, h, Lanes(x0, x1, i), Lanes(x0, x1, i + 1));
    }
    if (i < nFrames) {
        if (pHoldOut) {
            pHoldOut[0] = x0[i], pHoldOut[1] = x1[i];
        } else {
            Single(st, s, h, Lanes(x0, x1, i));
        }
    }
}

// One stage's two frames in fused operations: inputs x0, xa after the
// histories in1, in2 (inputs) and out1, out2 (outputs); gives the two
// outputs and moves the histories on. On 2 lanes (a channel pair) or on 4
// (a pair's shelf and high-pass side by side): the same operations in the
// same order, so both widths give the same bits.
QZ_TARGET_AVX2_FMA inline void StagePair2(const PairStage& k,
                                          __m128d& in1,
                                          __m128d& in2,
                                          __m128d& out1,
                                          __m128d& out2,
                                          __m128d x0,
                                          __m128d xa,
                                          __m128d* pY0,
                                          __m128d* pYa) noexcept
{
    const __m128d p0 = _mm_fmadd_pd(k.b0, x0, _mm_fmadd_pd(k.b1, in1, _mm_mul_pd(k.b2, in2)));
    const __m128d pa = _mm_fmadd_pd(k.b0, xa, _mm_fmadd_pd(k.b1, x0, _mm_mul_pd(k.b2, in1)));
    const __m128d y0 = _mm_fnmadd_pd(k.a1, out1, _mm_fnmadd_pd(k.a2, out2, p0));
    const __m128d ya = _mm_fmadd_pd(k.e1, out1, _mm_fmadd_pd(k.e2, out2, _mm_fnmadd_pd(k.a1, p0, pa)));
    in2 = x0, in1 = xa, out2 = y0, out1 = ya;
    *pY0 = y0, *pYa = ya;
}

struct WideStage {
    __m256d b0, b1, b2, a1, a2, e1, e2;
};

QZ_TARGET_AVX2_FMA inline void StagePair4(const WideStage& k,
                                          __m256d& in1,
                                          __m256d& in2,
                                          __m256d& out1,
                                          __m256d& out2,
                                          __m256d x0,
                                          __m256d xa,
                                          __m256d* pY0,
                                          __m256d* pYa) noexcept
{
    const __m256d p0 = _mm256_fmadd_pd(k.b0, x0, _mm256_fmadd_pd(k.b1, in1, _mm256_mul_pd(k.b2, in2)));
    const __m256d pa = _mm256_fmadd_pd(k.b0, xa, _mm256_fmadd_pd(k.b1, x0, _mm256_mul_pd(k.b2, in1)));
    const __m256d y0 = _mm256_fnmadd_pd(k.a1, out1, _mm256_fnmadd_pd(k.a2, out2, p0));
    const __m256d ya =
        _mm256_fmadd_pd(k.e1, out1, _mm256_fmadd_pd(k.e2, out2, _mm256_fnmadd_pd(k.a1, p0, pa)));
    in2 = x0, in1 = xa, out2 = y0, out1 = ya;
    *pY0 = y0, *pYa = ya;
}

QZ_TARGET_AVX2_FMA inline __m256d Join(__m128d lo, __m128d hi) noexcept
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

QZ_TARGET_AVX2_FMA inline __m128d High(__m256d v) noexcept
{
    return _mm256_extractf128_pd(v, 1);
}

QZ_TARGET_AVX2_FMA WideStage Wide(const PairStage& s, const PairStage& h) noexcept
{
    return {Join(s.b0, h.b0), Join(s.b1, h.b1), Join(s.b2, h.b2), Join(s.a1, h.a1),
            Join(s.a2, h.a2), Join(s.e1, h.e1), Join(s.e2, h.e2)};
}

// Both stages of one pair on 2 lanes.
QZ_TARGET_AVX2_FMA inline void PairFma(PairState& st,
                                       const PairStage& s,
                                       const PairStage& h,
                                       __m128d x0,
                                       __m128d xa) noexcept
{
    __m128d hIn1 = st.u1, hIn2 = st.u2, u0, ua, v0, va;
    StagePair2(s, st.x1, st.x2, st.u1, st.u2, x0, xa, &u0, &ua);
    StagePair2(h, hIn1, hIn2, st.v1, st.v2, u0, ua, &v0, &va);
    st.sum = _mm_fmadd_pd(v0, v0, st.sum);
    st.sumOdd = _mm_fmadd_pd(va, va, st.sumOdd);
}

// The FMA paths' first and last frames, nPairs pairs: a frame held from the
// call before (apHeld[n], or none) pairs with frame 0, or goes alone when the
// call brings none; returns the first frame left. A last odd frame is held
// for the next call (apHoldOut[n]) or goes alone.
QZ_TARGET_AVX2_FMA int32_t TakeHeld(PairState* aSt,
                                    int32_t nPairs,
                                    const PairStage& s,
                                    const PairStage& h,
                                    const float* const* apX,
                                    int32_t nFrames,
                                    const float* const* apHeld) noexcept
{
    if (!apHeld[0])
        return 0;
    for (int32_t n = 0; n < nPairs; ++n) {
        const __m128d held = Lanes(apHeld[n], apHeld[n] + 1, 0);
        if (nFrames > 0)
            PairFma(aSt[n], s, h, held, Lanes(apX[2 * n], apX[2 * n + 1], 0));
        else
            SingleFma(aSt[n], s, h, held);
    }
    return nFrames > 0 ? 1 : 0;
}

QZ_TARGET_AVX2_FMA void EndOdd(PairState* aSt,
                               int32_t nPairs,
                               const PairStage& s,
                               const PairStage& h,
                               const float* const* apX,
                               int32_t i,
                               int32_t nFrames,
                               float* const* apHoldOut) noexcept
{
    if (i >= nFrames)
        return;
    for (int32_t n = 0; n < nPairs; ++n) {
        if (apHoldOut[n]) {
            apHoldOut[n][0] = apX[2 * n][i], apHoldOut[n][1] = apX[2 * n + 1][i];
        } else {
            SingleFma(aSt[n], s, h, Lanes(apX[2 * n], apX[2 * n + 1], i));
        }
    }
}

// The pairs with fused operations: the shelf of one pair and the high-pass
// of the pair kLag before it in one 4-lane register, one instruction stream
// for both stages. (One pair behind would chain each pair's high-pass input
// to the pair before's shelf output, longer than the recursion itself.) The
// first kLag pairs' shelf and the last kLag pairs' high-pass run on 2 lanes,
// so the state is whole at the end of each call.
//
// Only the recursion's outputs and the sums stay in registers: each shelf
// output waits for the high-pass in a ring in memory, and the inputs of the
// turn before are read back from one, so that x86's eight registers hold
// what the recursion waits on (carried in registers, the histories spilled
// the sums and the recursion's chains went through memory). The lag covers
// a value's trip through the ring.
constexpr int32_t kLag = 4;
constexpr int32_t kRingFrames = 16;  // a power of two, above 2 kLag + 2 frames
constexpr int32_t kRingMask = kRingFrames - 1;
static_assert((kRingFrames & kRingMask) == 0 && kRingFrames >= 2 * kLag + 2, "the ring holds the lag");

QZ_TARGET_AVX2_FMA void RunFma(PairState& st,
                               const PairStage& s,
                               const PairStage& h,
                               const float* x0,
                               const float* x1,
                               int32_t nFrames,
                               const float* pHeld,
                               float* pHoldOut) noexcept
{
    const float* const apX[2] = {x0, x1};
    int32_t i = TakeHeld(&st, 1, s, h, apX, nFrames, &pHeld);
    if ((nFrames - i) / 2 > kLag) {
        // By frame (its index & kRingMask): the shelf's output pair, and the
        // joined input [input pair, high-pass input pair 2 kLag frames before].
        double aadShelf[kRingFrames][2];
        double aadJoined[kRingFrames][4];
        __m128d hIn1 = st.u1, hIn2 = st.u2;
        for (int32_t j = 0; j < kLag; ++j, i += 2) {
            __m128d u0, ua;
            StagePair2(s, st.x1, st.x2, st.u1, st.u2, Lanes(x0, x1, i), Lanes(x0, x1, i + 1), &u0, &ua);
            _mm_storeu_pd(aadShelf[i & kRingMask], u0);
            _mm_storeu_pd(aadShelf[(i + 1) & kRingMask], ua);
        }
        _mm256_storeu_pd(aadJoined[(i - 1) & kRingMask], Join(st.x1, hIn1));
        _mm256_storeu_pd(aadJoined[(i - 2) & kRingMask], Join(st.x2, hIn2));
        const WideStage k = Wide(s, h);
        __m256d out1 = Join(st.u1, st.v1), out2 = Join(st.u2, st.v2);
        // The sums side by side: the first frames' in the low lanes, the
        // second frames' in the high (the high-pass outputs of both, moved
        // together off the recursion's path).
        __m256d sums = Join(st.sum, st.sumOdd);
        for (; i + 1 < nFrames; i += 2) {
            const int32_t nLagged = i - 2 * kLag;
            const __m256d in0 = Join(Lanes(x0, x1, i), _mm_loadu_pd(aadShelf[nLagged & kRingMask]));
            const __m256d inA = Join(Lanes(x0, x1, i + 1), _mm_loadu_pd(aadShelf[(nLagged + 1) & kRingMask]));
            __m256d in1 = _mm256_loadu_pd(aadJoined[(i - 1) & kRingMask]);
            __m256d in2 = _mm256_loadu_pd(aadJoined[(i - 2) & kRingMask]);
            _mm256_storeu_pd(aadJoined[i & kRingMask], in0);
            _mm256_storeu_pd(aadJoined[(i + 1) & kRingMask], inA);
            __m256d y0, ya;
            StagePair4(k, in1, in2, out1, out2, in0, inA, &y0, &ya);
            _mm_storeu_pd(aadShelf[i & kRingMask], _mm256_castpd256_pd128(y0));
            _mm_storeu_pd(aadShelf[(i + 1) & kRingMask], _mm256_castpd256_pd128(ya));
            const __m256d outputs = _mm256_permute2f128_pd(y0, ya, 0x31);
            sums = _mm256_fmadd_pd(outputs, outputs, sums);
        }
        const __m256d in1 = _mm256_loadu_pd(aadJoined[(i - 1) & kRingMask]);
        const __m256d in2 = _mm256_loadu_pd(aadJoined[(i - 2) & kRingMask]);
        st.x1 = _mm256_castpd256_pd128(in1), st.x2 = _mm256_castpd256_pd128(in2);
        st.u1 = _mm256_castpd256_pd128(out1), st.u2 = _mm256_castpd256_pd128(out2);
        hIn1 = High(in1), hIn2 = High(in2);
        st.v1 = High(out1), st.v2 = High(out2);
        st.sum = _mm256_castpd256_pd128(sums);
        st.sumOdd = High(sums);
        for (int32_t nLagged = i - 2 * kLag; nLagged < i; nLagged += 2) {
            __m128d v0, va;
            StagePair2(h, hIn1, hIn2, st.v1, st.v2, _mm_loadu_pd(aadShelf[nLagged & kRingMask]),
                       _mm_loadu_pd(aadShelf[(nLagged + 1) & kRingMask]), &v0, &va);
            st.sum = _mm_fmadd_pd(v0, v0, st.sum);
            st.sumOdd = _mm_fmadd_pd(va, va, st.sumOdd);
        }
    }
    for (; i + 1 < nFrames; i += 2) {
        PairFma(st, s, h, Lanes(x0, x1, i), Lanes(x0, x1, i + 1));
    }
    EndOdd(&st, 1, s, h, apX, i, nFrames, &pHoldOut);
}

// With FMA: two channel pairs as four lanes of one register, channel by
// lane, both stages one after the other per two frames. Each lane does the
// 2-lane path's operations in its order, so the sums keep their bits; what
// it saves is latency: the two pairs' recursions run side by side instead of
// one pair after the other (on x86 too, though its eight registers spill
// some of the state). Held and odd frames go through the 2-lane path per
// pair.

QZ_TARGET_AVX2_FMA inline __m256d Lanes4(const float* const* apX, int32_t i) noexcept
{
    const __m128 lo = _mm_unpacklo_ps(_mm_load_ss(apX[0] + i), _mm_load_ss(apX[1] + i));
    const __m128 hi = _mm_unpacklo_ps(_mm_load_ss(apX[2] + i), _mm_load_ss(apX[3] + i));
    return _mm256_cvtps_pd(_mm_movelh_ps(lo, hi));
}

// Four frames of the four channels, a vector per frame: one 4 x 4
// transpose where Lanes4 would gather each frame's samples one by one.
QZ_TARGET_AVX2_FMA inline void Frames4(const float* const* apX, int32_t i, __m256d* avFrames) noexcept
{
    __m128 v0 = _mm_loadu_ps(apX[0] + i), v1 = _mm_loadu_ps(apX[1] + i);
    __m128 v2 = _mm_loadu_ps(apX[2] + i), v3 = _mm_loadu_ps(apX[3] + i);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    avFrames[0] = _mm256_cvtps_pd(v0), avFrames[1] = _mm256_cvtps_pd(v1);
    avFrames[2] = _mm256_cvtps_pd(v2), avFrames[3] = _mm256_cvtps_pd(v3);
}

QZ_TARGET_AVX2_FMA inline WideStage Quad(const PairStage& q) noexcept
{
    return {Join(q.b0, q.b0), Join(q.b1, q.b1), Join(q.b2, q.b2), Join(q.a1, q.a1),
            Join(q.a2, q.a2), Join(q.e1, q.e1), Join(q.e2, q.e2)};
}

// Two pairs' states aSt[0], aSt[1]; apX the four channels in lane order.
QZ_TARGET_AVX2_FMA void RunFmaQuad(PairState* aSt,
                                   const PairStage& s,
                                   const PairStage& h,
                                   const float* const* apX,
                                   int32_t nFrames,
                                   const float* const* apHeld,
                                   float* const* apHoldOut) noexcept
{
    constexpr int32_t kPairs = 2;
    int32_t i = TakeHeld(aSt, kPairs, s, h, apX, nFrames, apHeld);
    if (i + 1 < nFrames) {
        const WideStage ks = Quad(s);
        const WideStage kh = Quad(h);
        __m256d x1 = Join(aSt[0].x1, aSt[1].x1), x2 = Join(aSt[0].x2, aSt[1].x2);
        __m256d u1 = Join(aSt[0].u1, aSt[1].u1), u2 = Join(aSt[0].u2, aSt[1].u2);
        __m256d v1 = Join(aSt[0].v1, aSt[1].v1), v2 = Join(aSt[0].v2, aSt[1].v2);
        __m256d sum = Join(aSt[0].sum, aSt[1].sum);
        __m256d sumOdd = Join(aSt[0].sumOdd, aSt[1].sumOdd);
        const auto turn = [&](__m256d in0, __m256d inA) QZ_TARGET_AVX2_FMA {
            __m256d hIn1 = u1, hIn2 = u2, y0, ya, w0, wa;
            StagePair4(ks, x1, x2, u1, u2, in0, inA, &y0, &ya);
            StagePair4(kh, hIn1, hIn2, v1, v2, y0, ya, &w0, &wa);
            sum = _mm256_fmadd_pd(w0, w0, sum);
            sumOdd = _mm256_fmadd_pd(wa, wa, sumOdd);
        };
        for (; i + 3 < nFrames; i += 4) {
            __m256d avFrames[4];
            Frames4(apX, i, avFrames);
            turn(avFrames[0], avFrames[1]);
            turn(avFrames[2], avFrames[3]);
        }
        for (; i + 1 < nFrames; i += 2) {
            turn(Lanes4(apX, i), Lanes4(apX, i + 1));
        }
        aSt[0].x1 = _mm256_castpd256_pd128(x1), aSt[1].x1 = High(x1);
        aSt[0].x2 = _mm256_castpd256_pd128(x2), aSt[1].x2 = High(x2);
        aSt[0].u1 = _mm256_castpd256_pd128(u1), aSt[1].u1 = High(u1);
        aSt[0].u2 = _mm256_castpd256_pd128(u2), aSt[1].u2 = High(u2);
        aSt[0].v1 = _mm256_castpd256_pd128(v1), aSt[1].v1 = High(v1);
        aSt[0].v2 = _mm256_castpd256_pd128(v2), aSt[1].v2 = High(v2);
        aSt[0].sum = _mm256_castpd256_pd128(sum), aSt[1].sum = High(sum);
        aSt[0].sumOdd = _mm256_castpd256_pd128(sumOdd), aSt[1].sumOdd = High(sumOdd);
    }
    EndOdd(aSt, kPairs, s, h, apX, i, nFrames, apHoldOut);
}

// With AVX-512: four channel pairs as the eight lanes of one register, the
// quads' operations lane for lane (so the sums keep their bits), half the
// instructions for five to eight channels. Channel c in lane c; held and
// odd frames go through the 2-lane path per pair.

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics pass an undefined vector where a mask never
// reads it, and its own -Wmaybe-uninitialized reports that vector.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

QZ_TARGET_AVX512 inline __m512d Octet(__m128d a, __m128d b, __m128d c, __m128d d) noexcept
{
    return _mm512_insertf64x4(_mm512_castpd256_pd512(Join(a, b)), Join(c, d), 1);
}

QZ_TARGET_AVX512 inline void Unoctet(__m512d v, __m128d& a, __m128d& b, __m128d& c, __m128d& d) noexcept
{
    const __m256d lo = _mm512_castpd512_pd256(v);
    const __m256d hi = _mm512_extractf64x4_pd(v, 1);
    a = _mm256_castpd256_pd128(lo), b = High(lo), c = _mm256_castpd256_pd128(hi), d = High(hi);
}

struct OctetStage {
    __m512d b0, b1, b2, a1, a2, e1, e2;
};

QZ_TARGET_AVX512 inline OctetStage Octets(const PairStage& q) noexcept
{
    return {_mm512_broadcastsd_pd(q.b0), _mm512_broadcastsd_pd(q.b1), _mm512_broadcastsd_pd(q.b2),
            _mm512_broadcastsd_pd(q.a1), _mm512_broadcastsd_pd(q.a2), _mm512_broadcastsd_pd(q.e1),
            _mm512_broadcastsd_pd(q.e2)};
}

// StagePair4's operations on eight lanes.
QZ_TARGET_AVX512 inline void StagePair8(const OctetStage& k,
                                        __m512d& in1,
                                        __m512d& in2,
                                        __m512d& out1,
                                        __m512d& out2,
                                        __m512d x0,
                                        __m512d xa,
                                        __m512d* pY0,
                                        __m512d* pYa) noexcept
{
    const __m512d p0 = _mm512_fmadd_pd(k.b0, x0, _mm512_fmadd_pd(k.b1, in1, _mm512_mul_pd(k.b2, in2)));
    const __m512d pa = _mm512_fmadd_pd(k.b0, xa, _mm512_fmadd_pd(k.b1, x0, _mm512_mul_pd(k.b2, in1)));
    const __m512d y0 = _mm512_fnmadd_pd(k.a1, out1, _mm512_fnmadd_pd(k.a2, out2, p0));
    const __m512d ya =
        _mm512_fmadd_pd(k.e1, out1, _mm512_fmadd_pd(k.e2, out2, _mm512_fnmadd_pd(k.a1, p0, pa)));
    in2 = x0, in1 = xa, out2 = y0, out1 = ya;
    *pY0 = y0, *pYa = ya;
}

// Four samples of channels 0-3 and four of 4-7, as eight doubles.
QZ_TARGET_AVX512 inline __m512d Widen8(__m128 vLow, __m128 vHigh) noexcept
{
    return _mm512_cvtps_pd(_mm256_insertf128_ps(_mm256_castps128_ps256(vLow), vHigh, 1));
}

// Eight channels' frame i.
QZ_TARGET_AVX512 inline __m512d Lanes8(const float* const* apX, int32_t i) noexcept
{
    const __m128 a = _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(apX[0] + i), _mm_load_ss(apX[1] + i)),
                                   _mm_unpacklo_ps(_mm_load_ss(apX[2] + i), _mm_load_ss(apX[3] + i)));
    const __m128 b = _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(apX[4] + i), _mm_load_ss(apX[5] + i)),
                                   _mm_unpacklo_ps(_mm_load_ss(apX[6] + i), _mm_load_ss(apX[7] + i)));
    return Widen8(a, b);
}

// Four frames of the eight channels, a register per frame: two 4 x 4 transposes.
QZ_TARGET_AVX512 inline void Frames8(const float* const* apX, int32_t i, __m512d* avFrames) noexcept
{
    __m128 v0 = _mm_loadu_ps(apX[0] + i), v1 = _mm_loadu_ps(apX[1] + i);
    __m128 v2 = _mm_loadu_ps(apX[2] + i), v3 = _mm_loadu_ps(apX[3] + i);
    __m128 v4 = _mm_loadu_ps(apX[4] + i), v5 = _mm_loadu_ps(apX[5] + i);
    __m128 v6 = _mm_loadu_ps(apX[6] + i), v7 = _mm_loadu_ps(apX[7] + i);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    _MM_TRANSPOSE4_PS(v4, v5, v6, v7);
    avFrames[0] = Widen8(v0, v4), avFrames[1] = Widen8(v1, v5);
    avFrames[2] = Widen8(v2, v6), avFrames[3] = Widen8(v3, v7);
}

// One turn of both stages on eight lanes, as the quads' turn.
struct OctetState {
    __m512d x1, x2, u1, u2, v1, v2, sum, sumOdd;
};

QZ_TARGET_AVX512 inline void OctetTurn(OctetState& st,
                                       const OctetStage& ks,
                                       const OctetStage& kh,
                                       __m512d in0,
                                       __m512d inA) noexcept
{
    __m512d hIn1 = st.u1, hIn2 = st.u2, y0, ya, w0, wa;
    StagePair8(ks, st.x1, st.x2, st.u1, st.u2, in0, inA, &y0, &ya);
    StagePair8(kh, hIn1, hIn2, st.v1, st.v2, y0, ya, &w0, &wa);
    st.sum = _mm512_fmadd_pd(w0, w0, st.sum);
    st.sumOdd = _mm512_fmadd_pd(wa, wa, st.sumOdd);
}

// Four pairs' states aSt[0 .. 3]; apX the eight channels in lane order.
QZ_TARGET_AVX512 void RunOctet(PairState* aSt,
                               const PairStage& s,
                               const PairStage& h,
                               const float* const* apX,
                               int32_t nFrames,
                               const float* const* apHeld,
                               float* const* apHoldOut) noexcept
{
    constexpr int32_t kPairs = 4;
    int32_t i = TakeHeld(aSt, kPairs, s, h, apX, nFrames, apHeld);
    if (i + 1 < nFrames) {
        const OctetStage ks = Octets(s);
        const OctetStage kh = Octets(h);
        OctetState st;
        st.x1 = Octet(aSt[0].x1, aSt[1].x1, aSt[2].x1, aSt[3].x1);
        st.x2 = Octet(aSt[0].x2, aSt[1].x2, aSt[2].x2, aSt[3].x2);
        st.u1 = Octet(aSt[0].u1, aSt[1].u1, aSt[2].u1, aSt[3].u1);
        st.u2 = Octet(aSt[0].u2, aSt[1].u2, aSt[2].u2, aSt[3].u2);
        st.v1 = Octet(aSt[0].v1, aSt[1].v1, aSt[2].v1, aSt[3].v1);
        st.v2 = Octet(aSt[0].v2, aSt[1].v2, aSt[2].v2, aSt[3].v2);
        st.sum = Octet(aSt[0].sum, aSt[1].sum, aSt[2].sum, aSt[3].sum);
        st.sumOdd = Octet(aSt[0].sumOdd, aSt[1].sumOdd, aSt[2].sumOdd, aSt[3].sumOdd);
        for (; i + 3 < nFrames; i += 4) {
            __m512d avFrames[4];
            Frames8(apX, i, avFrames);
            OctetTurn(st, ks, kh, avFrames[0], avFrames[1]);
            OctetTurn(st, ks, kh, avFrames[2], avFrames[3]);
        }
        for (; i + 1 < nFrames; i += 2) {
            OctetTurn(st, ks, kh, Lanes8(apX, i), Lanes8(apX, i + 1));
        }
        Unoctet(st.x1, aSt[0].x1, aSt[1].x1, aSt[2].x1, aSt[3].x1);
        Unoctet(st.x2, aSt[0].x2, aSt[1].x2, aSt[2].x2, aSt[3].x2);
        Unoctet(st.u1, aSt[0].u1, aSt[1].u1, aSt[2].u1, aSt[3].u1);
        Unoctet(st.u2, aSt[0].u2, aSt[1].u2, aSt[2].u2, aSt[3].u2);
        Unoctet(st.v1, aSt[0].v1, aSt[1].v1, aSt[2].v1, aSt[3].v1);
        Unoctet(st.v2, aSt[0].v2, aSt[1].v2, aSt[2].v2, aSt[3].v2);
        Unoctet(st.sum, aSt[0].sum, aSt[1].sum, aSt[2].sum, aSt[3].sum);
        Unoctet(st.sumOdd, aSt[0].sumOdd, aSt[1].sumOdd, aSt[2].sumOdd, aSt[3].sumOdd);
    }
    EndOdd(aSt, kPairs, s, h, apX, i, nFrames, apHoldOut);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Stands in for the missing partner of an odd channel.
const float kSilentBlock[kAnalyzerBlockFrames] = {};

}  // namespace

void CKWeighting::Process(const float* const* ppChannels,
                          int32_t nFrames,
                          double* pdSumSquares,
                          bool bStepEnds) noexcept
{
    if (m_path == KWeightingPath::kPlain) {
        ProcessPlain(ppChannels, nFrames, pdSumSquares);
        return;
    }
    const PairStage s = Broadcast(m_shelf);
    const PairStage h = Broadcast(m_highPass);
    const int32_t nAll = nFrames + (m_bHeld ? 1 : 0);
    const bool bHoldLast = (nAll % 2) != 0 && !bStepEnds;
    const bool bQuads = m_path == KWeightingPath::kFma;
    for (int32_t c = 0; c < m_nChannels;) {
        // Four pairs at once where there are more than two (the missing
        // ones silent: their state stays zero), else two, else one.
        const int32_t nLeft = m_nChannels - c;
        const int32_t nPairs = m_bOctets && nLeft > 4 ? 4 : (bQuads && nLeft > 2 ? 2 : 1);
        PairState aSt[4];
        const float* apX[8];
        const float* apHeld[4];
        float* apHoldOut[4];
        for (int32_t n = 0; n < nPairs; ++n) {
            const int32_t d = c + 2 * n;
            apX[2 * n] = d < m_nChannels ? ppChannels[d] : kSilentBlock;
            apX[2 * n + 1] = d + 1 < m_nChannels ? ppChannels[d + 1] : kSilentBlock;
            aSt[n] = {_mm_loadu_pd(m_adX1 + d),       _mm_loadu_pd(m_adX2 + d),    _mm_loadu_pd(m_adU1 + d),
                      _mm_loadu_pd(m_adU2 + d),       _mm_loadu_pd(m_adV1 + d),    _mm_loadu_pd(m_adV2 + d),
                      _mm_loadu_pd(pdSumSquares + d), _mm_loadu_pd(m_adOddSum + d)};
            apHeld[n] = m_bHeld ? m_afHeld + d : nullptr;
            apHoldOut[n] = bHoldLast ? m_afHeld + d : nullptr;
        }
        if (nPairs == 4) {
            RunOctet(aSt, s, h, apX, nFrames, apHeld, apHoldOut);
        } else if (nPairs == 2) {
            RunFmaQuad(aSt, s, h, apX, nFrames, apHeld, apHoldOut);
        } else if (m_path == KWeightingPath::kFma) {
            RunFma(aSt[0], s, h, apX[0], apX[1], nFrames, apHeld[0], apHoldOut[0]);
        } else {
            RunSse2(aSt[0], s, h, apX[0], apX[1], nFrames, apHeld[0], apHoldOut[0]);
        }
        for (int32_t n = 0; n < nPairs; ++n) {
            const int32_t d = c + 2 * n;
            const PairState& st = aSt[n];
            _mm_storeu_pd(m_adX1 + d, st.x1), _mm_storeu_pd(m_adX2 + d, st.x2);
            _mm_storeu_pd(m_adU1 + d, st.u1), _mm_storeu_pd(m_adU2 + d, st.u2);
            _mm_storeu_pd(m_adV1 + d, st.v1), _mm_storeu_pd(m_adV2 + d, st.v2);
            _mm_storeu_pd(pdSumSquares + d, st.sum);
            _mm_storeu_pd(m_adOddSum + d, st.sumOdd);
        }
        c += 2 * nPairs;
    }
    m_bHeld = bHoldLast;
    if (bStepEnds) {
        for (int32_t c = 0; c < m_nChannels; ++c) {
            pdSumSquares[c] += m_adOddSum[c];
            m_adOddSum[c] = 0.0;
        }
    }
}

}  // namespace qz
